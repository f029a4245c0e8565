// PPMd blocks with the product coder: round trips through our block writer, the block
// parameters, continuation and restart of the model across blocks, and damaged or
// hostile data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "support/ppm_test_support.h"
#include "unpack/ppm_model.h"

namespace {

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct RoundTripCase {
  SampleKind kind;
  size_t size;
  int order;
  int memoryMb;
};

class PpmRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTripTest, EntryDecodesToItsBytes) {
  const RoundTripCase& c = GetParam();
  std::vector<uint8_t> data = MakePpmSample(c.kind, c.size, 3);
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), c.order, c.memoryMb);
  bool cleanEnd = false;
  std::vector<uint8_t> decoded = DecodePpmEntryForTest(packed, &cleanEnd);
  EXPECT_TRUE(cleanEnd);
  ASSERT_EQ(decoded.size(), data.size());
  EXPECT_TRUE(decoded == data);
  if (data.size() > 1000 && (c.kind == SampleKind::kText || c.kind == SampleKind::kRepetitive)) {
    EXPECT_LT(packed.size(), data.size() / 2);
  }
}

// Every order step of the header (2..16 and the steps of three above), every kind of
// data, and 1 MB heaps that force restarts.
const RoundTripCase kRoundTrips[] = {
    {SampleKind::kText, 100000, 2, 1},       {SampleKind::kText, 100000, 6, 8},
    {SampleKind::kText, 400000, 16, 1},      {SampleKind::kText, 100000, 19, 2},
    {SampleKind::kText, 100000, 64, 16},     {SampleKind::kBinary, 100000, 4, 1},
    {SampleKind::kBinary, 300000, 64, 1},    {SampleKind::kRandom, 300000, 8, 1},
    {SampleKind::kRandom, 20000, 40, 256},   {SampleKind::kRepetitive, 200000, 2, 1},
    {SampleKind::kRepetitive, 200000, 64, 1}, {SampleKind::kText, 0, 6, 1},
    {SampleKind::kRandom, 1, 6, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, PpmRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(SampleName(info.param.kind)) + "_" +
                                  std::to_string(info.param.size) + "_o" + std::to_string(info.param.order) + "_" +
                                  std::to_string(info.param.memoryMb) + "mb";
                         });

TEST(PpmBlockTest, EscapeByteInDataRoundTrips) {
  // Data full of the default escape 2 and of every other byte: the writer picks a
  // rarer escape, and escape bytes in the data go out as escape, 1.
  std::vector<uint8_t> data;
  for (int i = 0; i < 50000; i++) data.push_back(i % 3 == 0 ? 2 : static_cast<uint8_t>(i * 7));
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), 6, 1);
  ASSERT_GE(packed.size(), 3u);
  EXPECT_EQ(packed[0] & kPpmEscapeFlag, kPpmEscapeFlag);
  bool cleanEnd = false;
  EXPECT_TRUE(DecodePpmEntryForTest(packed, &cleanEnd) == data);
  EXPECT_TRUE(cleanEnd);

  // With the escape forced to a byte that occurs everywhere.
  PpmBlockEncoder encoder;
  std::vector<uint8_t> forced;
  ASSERT_TRUE(encoder.StartBlock(&forced, true, 6, 1, data[1]));
  encoder.Put(data.data(), data.size());
  encoder.EndEntry();
  EXPECT_TRUE(DecodePpmEntryForTest(forced, &cleanEnd) == data);
  EXPECT_TRUE(cleanEnd);
}

TEST(PpmBlockTest, MatchAndRunCommandsCopyFromTheOutput) {
  PpmBlockEncoder encoder;
  std::vector<uint8_t> packed;
  ASSERT_TRUE(encoder.StartBlock(&packed, true, 8, 1));
  std::vector<uint8_t> head = MakePpmSample(SampleKind::kText, 1000);
  encoder.Put(head.data(), head.size());
  ASSERT_TRUE(encoder.PutMatch(700, 287));
  ASSERT_TRUE(encoder.PutRun(259));
  EXPECT_FALSE(encoder.PutMatch(1, 40));
  EXPECT_FALSE(encoder.PutRun(3));
  encoder.EndEntry();

  std::vector<uint8_t> expected = head;
  for (int i = 0; i < 287; i++) expected.push_back(expected[expected.size() - 700]);
  expected.insert(expected.end(), 259, expected.back());
  bool cleanEnd = false;
  EXPECT_TRUE(DecodePpmEntryForTest(packed, &cleanEnd) == expected);
  EXPECT_TRUE(cleanEnd);
}

TEST(PpmBlockTest, OrderCodesMapToOrders) {
  struct {
    uint8_t code;
    int order;
  } cases[] = {{1, 2}, {5, 6}, {14, 15}, {15, 16}, {16, 19}, {17, 22}, {30, 61}, {31, 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(PpmOrderFromCode(c.code), c.order);
    std::vector<uint8_t> block = {static_cast<uint8_t>(0xA0 | c.code), 0, 0, 0, 0, 0};
    MemoryPpmSource source(block);
    PpmModel model;
    int escape = 2;
    ASSERT_TRUE(model.StartPpmBlock(source, &escape)) << int(c.code);
    EXPECT_EQ(model.MaxOrder(), c.order);
    EXPECT_EQ(model.HeapSize(), 1u << 20);
    EXPECT_EQ(source.pos, 6u);  // parameter, memory, four coder bytes
    EXPECT_EQ(escape, 2);
  }
  for (int order = 1; order <= 70; order++) {
    EXPECT_EQ(IsValidPpmOrder(order), order >= 2 && (order <= 16 || (order <= 64 && (order - 16) % 3 == 0)));
  }
  EXPECT_EQ(NearestPpmOrder(20), 19);
  EXPECT_EQ(NearestPpmOrder(100), 64);
  EXPECT_EQ(NearestPpmOrder(1), 2);
}

TEST(PpmBlockTest, OrderOneFailsAndFreesTheHeap) {
  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> good = {0xA5, 1, 0, 0, 0, 0};
  MemoryPpmSource goodSource(good);
  ASSERT_TRUE(model.StartPpmBlock(goodSource, &escape));
  EXPECT_EQ(model.HeapSize(), 2u << 20);

  std::vector<uint8_t> orderOne = {0xA0, 0, 0, 0, 0, 0};
  MemoryPpmSource source(orderOne);
  EXPECT_FALSE(model.StartPpmBlock(source, &escape));
  EXPECT_EQ(model.HeapSize(), 0u);
  EXPECT_EQ(model.DecodePpmByte(), -1);

  // Now no model exists: a block that continues one fails after its parameter byte.
  std::vector<uint8_t> continuation = {0x80, 0, 0, 0, 0};
  MemoryPpmSource contSource(continuation);
  EXPECT_FALSE(model.StartPpmBlock(contSource, &escape));
  EXPECT_EQ(contSource.pos, 1u);
}

TEST(PpmBlockTest, EscapeFlagReplacesTheEscapeByte) {
  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> block = {0xE5, 0, 0x7F, 0, 0, 0, 0};
  MemoryPpmSource source(block);
  ASSERT_TRUE(model.StartPpmBlock(source, &escape));
  EXPECT_EQ(escape, 0x7F);
  EXPECT_EQ(source.pos, block.size());
  // A continuation block with only the escape flag: parameter, escape, coder bytes.
  std::vector<uint8_t> next = {0xC0, 0x11, 0, 0, 0, 0};
  MemoryPpmSource nextSource(next);
  ASSERT_TRUE(model.StartPpmBlock(nextSource, &escape));
  EXPECT_EQ(escape, 0x11);
  EXPECT_EQ(nextSource.pos, next.size());
}

// A block that continues the model (no 0x20) keeps the statistics and only restarts
// the range coder; its bytes end exactly where the writer flushed, so the next block
// header is read from the right place.
TEST(PpmBlockTest, ContinuedBlockKeepsStatisticsAndEndsAtItsLastByte) {
  std::vector<uint8_t> first = MakePpmSample(SampleKind::kText, 60000, 1);
  std::vector<uint8_t> second = MakePpmSample(SampleKind::kText, 60000, 2);
  PpmBlockEncoder encoder;
  std::vector<uint8_t> packed;
  ASSERT_TRUE(encoder.StartBlock(&packed, true, 8, 1));
  encoder.Put(first.data(), first.size());
  encoder.EndBlock();
  size_t firstBlockEnd = packed.size();
  ASSERT_TRUE(encoder.StartBlock(&packed, false, 0, 0));
  encoder.Put(second.data(), second.size());
  encoder.EndEntry();

  bool cleanEnd = false;
  EXPECT_TRUE(DecodePpmEntryForTest(packed, &cleanEnd) == Concat(first, second));
  EXPECT_TRUE(cleanEnd);

  // The decoder stands exactly on the second block's parameter byte after escape, 0.
  PpmModel model;
  MemoryPpmSource source(packed);
  int escape = 2;
  ASSERT_TRUE(model.StartPpmBlock(source, &escape));
  for (uint8_t b : first) ASSERT_EQ(model.DecodePpmByte(), b);
  EXPECT_EQ(model.DecodePpmByte(), escape);
  EXPECT_EQ(model.DecodePpmByte(), 0);
  EXPECT_EQ(source.pos, firstBlockEnd);

  // The continued statistics carry the second half: coding it afresh costs more.
  std::vector<uint8_t> fresh = EncodePpmEntry(second.data(), second.size(), 8, 1);
  EXPECT_LT(packed.size() - firstBlockEnd, fresh.size());
}

TEST(PpmBlockTest, NewModelBlockRestartsWithSameOrOtherHeapSize) {
  std::vector<uint8_t> first = MakePpmSample(SampleKind::kBinary, 30000, 1);
  std::vector<uint8_t> second = MakePpmSample(SampleKind::kText, 30000, 2);
  for (int secondMemory : {1, 3}) {
    PpmBlockEncoder encoder;
    std::vector<uint8_t> packed;
    ASSERT_TRUE(encoder.StartBlock(&packed, true, 5, 1));
    encoder.Put(first.data(), first.size());
    encoder.EndBlock();
    ASSERT_TRUE(encoder.StartBlock(&packed, true, 12, secondMemory));
    encoder.Put(second.data(), second.size());
    encoder.EndEntry();
    bool cleanEnd = false;
    EXPECT_TRUE(DecodePpmEntryForTest(packed, &cleanEnd) == Concat(first, second)) << secondMemory;
    EXPECT_TRUE(cleanEnd);
  }
}

TEST(PpmBlockTest, ResetAfterErrorLeavesAnOrderTwoModel) {
  PpmModel model;
  EXPECT_EQ(model.DecodePpmByte(), -1);  // no block was ever started
  model.ResetPpmAfterError();
  EXPECT_EQ(model.HeapSize(), 1u << 20);
  EXPECT_EQ(model.MaxOrder(), 2);
  // A continuation block now decodes against the fresh order-2 model, exactly as a
  // writer's fresh 1 MB order-2 model encoded it.
  std::vector<uint8_t> data = MakePpmSample(SampleKind::kText, 5000);
  PpmBlockEncoder encoder;
  std::vector<uint8_t> packed;
  ASSERT_TRUE(encoder.StartBlock(&packed, true, 2, 1));
  encoder.Put(data.data(), data.size());
  encoder.EndEntry();
  std::vector<uint8_t> continuation = packed;
  // Same data behind a header without a model of its own: drop the memory byte.
  continuation.erase(continuation.begin() + 1);
  continuation[0] = 0x80;
  MemoryPpmSource source(continuation);
  int escape = 2;
  ASSERT_TRUE(model.StartPpmBlock(source, &escape));
  for (uint8_t b : data) ASSERT_EQ(model.DecodePpmByte(), b);
}

// Damaged data gives wrong bytes or -1, never a crash, a hang or a read past the
// model's heap (the sanitizer builds check the last).
TEST(PpmDamageTest, TruncatedStreamsEndWithoutFault) {
  std::vector<uint8_t> data = MakePpmSample(SampleKind::kText, 20000);
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), 16, 1);
  for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 8) {
    std::vector<uint8_t> part(packed.begin(), packed.begin() + cut);
    bool cleanEnd = false;
    std::vector<uint8_t> decoded = DecodePpmEntryForTest(part, &cleanEnd, data.size() + 1000);
    EXPECT_FALSE(cleanEnd) << cut;
    // Bytes decoded before the cut are right: the coder runs ahead by four bytes.
    size_t same = 0;
    while (same < decoded.size() && same < data.size() && decoded[same] == data[same]) same++;
    if (cut > 16) {
      EXPECT_GT(same, 0u) << cut;
    }
  }
}

TEST(PpmDamageTest, GarbageAfterValidHeadersEndsWithoutFault) {
  uint32_t state = 12345;
  int failures = 0;
  for (int trial = 0; trial < 200; trial++) {
    std::vector<uint8_t> stream;
    // Random orders and memory sizes, with and without a new escape byte.
    uint8_t parameters = static_cast<uint8_t>(0xA0 | (trial % 31 + 1) | (trial % 3 == 0 ? 0x40 : 0));
    stream.push_back(parameters);
    stream.push_back(static_cast<uint8_t>(trial % 4));
    if (parameters & 0x40) stream.push_back(static_cast<uint8_t>(trial));
    for (int i = 0; i < 4000; i++) {
      state = state * 1103515245u + 12345u;
      stream.push_back(static_cast<uint8_t>(trial % 2 ? state >> 24 : (state >> 28) * 17));
    }
    PpmModel model;
    MemoryPpmSource source(stream);
    int escape = 2;
    ASSERT_TRUE(model.StartPpmBlock(source, &escape));
    // Decode until -1 or long after the input ran out: damage must not loop forever.
    for (int i = 0; i < 200000; i++) {
      int c = model.DecodePpmByte();
      ASSERT_GE(c, -1);
      ASSERT_LE(c, 255);
      if (c < 0) {
        failures++;
        model.ResetPpmAfterError();
        break;
      }
    }
  }
  // Garbage is found out in most trials; the rest decode as wrong bytes.
  EXPECT_GT(failures, 0);
}

TEST(PpmDamageTest, FlippedBytesInAValidStream) {
  std::vector<uint8_t> data = MakePpmSample(SampleKind::kBinary, 30000);
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), 6, 1);
  // The last flushed bytes may lie below the precision the final symbols need, so a
  // change there can go unnoticed; everything before must be noticed.
  for (size_t at = 2; at + 4 < packed.size(); at += packed.size() / 97 + 1) {
    std::vector<uint8_t> damaged = packed;
    damaged[at] ^= 0x5A;
    bool cleanEnd = false;
    std::vector<uint8_t> decoded = DecodePpmEntryForTest(damaged, &cleanEnd, data.size() * 2);
    EXPECT_FALSE(cleanEnd && decoded == data) << at;
  }
}

}  // namespace
