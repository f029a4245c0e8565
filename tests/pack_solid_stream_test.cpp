// Solid archives of level 5 in which LZ and PPMd entries alternate, written by the
// archive writer and read back by the engine's extractor: text, an executable
// through the x86 filter, text again (continuing the first text's model), an empty
// entry, and entries large enough to wrap the decoder's 4 MiB window.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "pack/archive_writer.h"
#include "pack/ppm_compressor.h"
#include "support/extract_fixtures.h"
#include "support/memory_entry_source.h"
#include "support/ppm_test_support.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A PE header, then code-like bytes with CALLs to a few repeated targets: what the
// LZ compressor sends through the x86 filter.
Bytes FakeExecutable(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng() % 5 == 0 ? 0x8B : rng() % 64);
  out[0] = 'M';
  out[1] = 'Z';
  uint32_t peOffset = 128;
  memcpy(out.data() + 60, &peOffset, 4);
  memcpy(out.data() + peOffset, "PE\0\0", 4);
  const int32_t targets[] = {0x1000, 0x23456, 0x40000, 0x7F00};
  for (size_t i = 256; i + 5 < size; i += 5 + rng() % 30) {
    out[i] = 0xE8;
    int32_t t = int32_t(uint32_t(targets[rng() % 4]) - uint32_t(i));
    memcpy(out.data() + i + 1, &t, 4);
  }
  return out;
}

struct Entry {
  std::string name;
  Bytes data;
};

class SolidStreamTest : public ExtractTest {
 protected:
  // Writes the entries into one solid archive of level 5 and extracts it.
  void RoundTrip(const std::vector<Entry>& entries, std::vector<bool>* ppm) {
    BestEntryCompressor best(true);
    // An empty entry is stored without reaching the coder: no choice to record.
    RoundTrip(entries, best, [&](const Entry& entry) {
      if (!entry.data.empty()) ppm->push_back(best.LastWasPpm());
    });
  }

  // The same with any compressor; `afterEach` runs after each entry is added.
  template <typename AfterEach>
  void RoundTrip(const std::vector<Entry>& entries, EntryCompressor& compressor,
                 AfterEach afterEach) {
    ClearDestination();
    std::string path = root + "/mixed.quz";
    PackOptions options;
    options.solid = true;
    ArchiveWriter writer(std::filesystem::path(path).u16string(), options);
    ASSERT_EQ(writer.Create(), PackStatus::kOk);
    for (const Entry& entry : entries) {
      EntryInfo info;
      info.name = std::u16string(entry.name.begin(), entry.name.end());
      info.size = entry.data.size();
      info.attributes = 0x20;
      info.modified = {2024, 5, 6, 7, 8, 9, 0};
      MemorySource source(entry.data);
      ASSERT_EQ(writer.AddFile(info, source, compressor, nullptr), PackStatus::kOk) << entry.name;
      afterEach(entry);
    }
    ASSERT_EQ(writer.Finish(), PackStatus::kOk);
    EXPECT_EQ(Run(path), kExitOk) << ui.Transcript();
    for (const Entry& entry : entries) {
      ASSERT_TRUE(DestinationHas(entry.name)) << entry.name;
      std::string got = ReadDestinationFile(entry.name);
      EXPECT_TRUE(got == std::string(entry.data.begin(), entry.data.end())) << entry.name;
    }
  }
};

TEST_F(SolidStreamTest, LzAndPpmEntriesAlternateAcrossTheWindow) {
  Bytes text = MakePpmSample(SampleKind::kText, 300000, 1);
  Bytes program = FakeExecutable(200000, 2);
  Bytes moreText = MakePpmSample(SampleKind::kText, 250000, 3);
  // 6 MiB of text: the window wraps inside a PPMd entry.
  Bytes bigText = MakePpmSample(SampleKind::kText, 6u << 20, 4);
  // 5 MiB of binary whose second half repeats its first: LZ matches across the
  // window's end, with every earlier entry's bytes counted in the distances.
  Bytes bigBinary = MakePpmSample(SampleKind::kBinary, 5u << 20, 5);
  std::copy(bigBinary.begin(), bigBinary.begin() + (2u << 20), bigBinary.begin() + (3u << 20));
  // Matches into the PPMd entry just before it.
  Bytes tail = FakeExecutable(60000, 6);
  tail.insert(tail.end(), moreText.begin(), moreText.begin() + 40000);

  std::vector<bool> ppm;
  RoundTrip({{"a.txt", text},
             {"setup.exe", program},
             {"b.txt", moreText},
             {"empty", {}},
             {"big.txt", bigText},
             {"big.bin", bigBinary},
             {"again.txt", moreText},
             {"tail.exe", tail}},
            &ppm);
  EXPECT_EQ(ppm, (std::vector<bool>{true, false, true, true, false, true, false}));
}

// Stored entries inside a solid stream: the decoder copies them past its window,
// so the compressed entries around them must neither match into them nor count
// them in their distances. The first entry stored makes the first compressed one
// start the stream.
TEST_F(SolidStreamTest, StoredEntriesLeaveTheSolidStreamAlone) {
  std::mt19937 rng(11);
  Bytes noise(700000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  Bytes text = MakePpmSample(SampleKind::kText, 200000, 12);
  Bytes program = FakeExecutable(150000, 13);
  // Repeats the text across the stored entry: long matches that must reach back
  // past it.
  Bytes echo(text.begin() + 1000, text.begin() + 120000);
  std::vector<Entry> entries = {{"noise1", noise}, {"a.txt", text},   {"noise2", noise},
                                {"b.exe", program}, {"echo.txt", echo}, {"noise3", noise},
                                {"empty", {}},      {"echo2.txt", echo}};
  LzEntryCompressor lz(3, true);
  RoundTrip(entries, lz, [](const Entry&) {});
  BestEntryCompressor best(true);
  std::vector<bool> ppm;
  RoundTrip(entries, best, [&](const Entry&) { ppm.push_back(best.LastWasPpm()); });
  EXPECT_EQ(ppm[1], true);
  EXPECT_EQ(ppm[3], false);
}

}  // namespace
