// The model checked against the python3-ppmd reference implementation of PPMd var.H.
// The reference pairs the same model with a range coder with carry; our model drives
// that coder here (support/ppm_oracle_coder.h), so agreement in both directions
// means the statistics, the allocator sizes and the restart points match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ppm_test_support.h"

namespace {

struct ReferenceCase {
  SampleKind kind;
  size_t size;
  int order;
  uint32_t memoryMb;
  bool exhaustsHeap;  // the case must restart the model and glue free blocks
};

std::string CaseName(const ReferenceCase& c) {
  return std::string(SampleName(c.kind)) + "_" + std::to_string(c.size) + "_o" + std::to_string(c.order) + "_" +
         std::to_string(c.memoryMb) + "mb";
}

// Orders 2, 6, 16 and 64 over every kind of data; the 1 MB cases with large random
// or text inputs exhaust the heap and restart the model several times.
const ReferenceCase kCases[] = {
    {SampleKind::kText, 200000, 2, 1, false},         {SampleKind::kText, 200000, 6, 16, false},
    {SampleKind::kText, 300000, 16, 4, true},         {SampleKind::kText, 300000, 64, 8, false},
    {SampleKind::kBinary, 200000, 2, 2, false},       {SampleKind::kBinary, 200000, 6, 1, true},
    {SampleKind::kBinary, 200000, 16, 16, false},     {SampleKind::kBinary, 200000, 64, 3, false},
    {SampleKind::kRandom, 100000, 2, 1, true},        {SampleKind::kRandom, 100000, 6, 8, false},
    {SampleKind::kRandom, 100000, 16, 2, true},       {SampleKind::kRandom, 100000, 64, 1, true},
    {SampleKind::kRepetitive, 300000, 2, 1, false},   {SampleKind::kRepetitive, 300000, 6, 1, false},
    {SampleKind::kRepetitive, 300000, 16, 32, false}, {SampleKind::kRepetitive, 300000, 64, 1, false},
    // Restart-heavy: far more new contexts than 1 MB can hold, many restarts.
    {SampleKind::kRandom, 500000, 64, 1, true},       {SampleKind::kText, 1000000, 16, 1, true},
    {SampleKind::kBinary, 600000, 6, 1, true},        {SampleKind::kRandom, 300000, 2, 1, true},
};

class PpmReferenceTest : public ::testing::TestWithParam<ReferenceCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!ReferencePpmAvailable(&why)) GTEST_SKIP() << why;
  }
};

TEST_P(PpmReferenceTest, ReferenceDecodesWhatOurModelEncodes) {
  const ReferenceCase& c = GetParam();
  std::vector<uint8_t> data = MakePpmSample(c.kind, c.size);
  PpmRunStats stats;
  std::vector<uint8_t> packed = EncodeWithReferenceCoder(data, c.order, c.memoryMb, &stats);
  if (c.exhaustsHeap) {
    EXPECT_GT(stats.restarts, 0u);
    EXPECT_GT(stats.glueRuns, 0u);
    EXPECT_GT(stats.textBorrows, 0u);
  }
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(ReferenceDecode(packed, data.size(), c.order, c.memoryMb << 20, &decoded));
  ASSERT_EQ(decoded.size(), data.size());
  size_t firstDiff = 0;
  while (firstDiff < data.size() && decoded[firstDiff] == data[firstDiff]) firstDiff++;
  EXPECT_EQ(firstDiff, data.size()) << "first difference at byte " << firstDiff;
}

TEST_P(PpmReferenceTest, OurModelDecodesWhatTheReferenceEncodes) {
  const ReferenceCase& c = GetParam();
  std::vector<uint8_t> data = MakePpmSample(c.kind, c.size, 7);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(ReferenceEncode(data, c.order, c.memoryMb << 20, &packed));
  // The same bytes as our model with that coder: the model is the whole difference.
  EXPECT_TRUE(packed == EncodeWithReferenceCoder(data, c.order, c.memoryMb));
  std::vector<uint8_t> decoded = DecodeWithReferenceCoder(packed, data.size(), c.order, c.memoryMb);
  ASSERT_EQ(decoded.size(), data.size());
  size_t firstDiff = 0;
  while (firstDiff < data.size() && decoded[firstDiff] == data[firstDiff]) firstDiff++;
  EXPECT_EQ(firstDiff, data.size()) << "first difference at byte " << firstDiff;
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmReferenceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return CaseName(info.param); });

}  // namespace
