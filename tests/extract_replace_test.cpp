// What extraction may do to files that are already there: a file is replaced
// only by data that passed their checks, nothing is ever written under a name
// the system would read as something else (a stream, a device, a cut path),
// and an entry without a usable name touches nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "extract/extract.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "support/archive_bytes.h"
#include "support/extract_fixtures.h"

using archive_bytes::Bytes;
using archive_bytes::Entry;

namespace {

constexpr uint16_t kFolderBits = 0x00E0;
constexpr uint16_t kUnicodeName = 0x0200;

struct ReplaceCase {
  const char* label;
  std::function<Entry()> entry;  // always named "keep.txt"
  int expectedCode;
  const char* expectedContent;  // of keep.txt afterwards
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.label; }

class ExtractReplaceTest : public ExtractTest,
                           public ::testing::WithParamInterface<ReplaceCase> {};

// The user agreed to replace (-y); the existing file may only change when the new
// data are whole and correct, and no temporary file may be left either way.
TEST_P(ExtractReplaceTest, ExistingFileChangesOnlyForGoodData) {
  const ReplaceCase& c = GetParam();
  WriteDestinationFile("keep.txt", "precious");
  std::string path = WriteArchive("r.quz", Archive({archive_bytes::EntryBlock(c.entry())}));
  EXPECT_EQ(c.expectedCode, Run(path, [](ExtractOptions& o) { o.overwriteMode = kOverwriteAll; }))
      << ui.Transcript();
  EXPECT_EQ(c.expectedContent, ReadDestinationFile("keep.txt"));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"}, TreeUnderDestination());
}

std::vector<ReplaceCase> ReplaceCases() {
  return {
      {"GoodData", [] { return archive_bytes::StoredFile("keep.txt", "new"); }, kExitOk, "new"},
      {"CrcFailed",
       [] {
         Entry e = archive_bytes::StoredFile("keep.txt", "new");
         e.useDataCrc = false;
         e.dataCrc = 0x12345678;
         return e;
       },
       kExitBadCrc, "precious"},
      // The CRC of the 3 bytes present matches; the header claims 10,000.
      {"SizeOverstated",
       [] {
         Entry e = archive_bytes::StoredFile("keep.txt", "new");
         e.unpackedSize = 10000;
         return e;
       },
       kExitBadCrc, "precious"},
      // Packed data cut short: nothing to copy at all.
      {"DataMissing",
       [] {
         Entry e = archive_bytes::StoredFile("keep.txt", "");
         e.unpackedSize = 3;
         e.useDataCrc = false;
         e.dataCrc = 0x12345678;
         return e;
       },
       kExitBadCrc, "precious"},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractReplaceTest, ::testing::ValuesIn(ReplaceCases()),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                           return std::string(info.param.label);
                         });

// A broken entry kept on request is cut to what was decoded, not left at the
// length the header claimed.
TEST_F(ExtractTest, KeptBrokenFileHoldsOnlyTheDecodedBytes) {
  Entry e = archive_bytes::StoredFile("short.txt", "12345");
  e.unpackedSize = 10000;
  std::string path = WriteArchive("k.quz", Archive({archive_bytes::EntryBlock(e)}));
  EXPECT_EQ(kExitBadCrc, Run(path, [](ExtractOptions& o) { o.keepBroken = true; }));
  EXPECT_EQ("12345", ReadDestinationFile("short.txt"));
  EXPECT_TRUE(Logged("short.txt is damaged: its size differs from its header")) << ui.Transcript();
}

// Names that must not be created as they stand: each is refused on its own and
// the run goes on with the next entry.
TEST_F(ExtractTest, UnusableNamesAreRefusedAndTheRunGoesOn) {
  struct NameCase {
    std::string entry;
    int code;
    std::vector<std::string> tree;  // what the entry leaves below the destination
  };
  std::vector<NameCase> cases = {
      // A ':' past the drive: refused, then written under the repaired name.
      {"doc.txt:hidden", kExitCreateFailed, {"doc.txt_hidden"}},
      {"file.exe:Zone.Identifier", kExitCreateFailed, {"file.exe_Zone.Identifier"}},
      {"aa::$DATA", kExitCreateFailed, {"aa__$DATA"}},
      // Nothing left once made safe: the destination itself.
      {"..", kExitWarning, {}},
      {"\\..\\.\\", kExitWarning, {}},
      // Together with the destination longer than a path may be: never cut.
      {std::string(1000, 'n') + ".txt", kExitCreateFailed, {}},
  };
  if (OsHasDeviceNames()) {
    for (const char* device : {"nul.txt", "AUX", "com1.log", "Con .txt"})
      cases.push_back({device, kExitCreateFailed, {}});
  }
  for (const NameCase& c : cases) {
    for (bool folder : {false, true}) {
      if (folder && c.entry.find(':') != std::string::npos) continue;
      SCOPED_TRACE(c.entry + (folder ? " (folder)" : " (file)"));
      ClearDestination();
      ui.lines.clear();
      errorState.Reset();
      Entry entry = archive_bytes::StoredFile(c.entry, folder ? "" : "data");
      if (folder) entry.flags |= kFolderBits;
      std::string path = WriteArchive(
          "n.quz", Archive({Stored("a.txt", "A"), archive_bytes::EntryBlock(entry),
                            Stored("b.txt", "B")}));
      EXPECT_EQ(c.code, Run(path)) << ui.Transcript();
      std::vector<std::string> expected = {"a.txt", "b.txt"};
      for (const std::string& name : c.tree) expected.push_back(name);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, TreeUnderDestination());
      EXPECT_EQ("B", ReadDestinationFile("b.txt"));
    }
  }
}

// A name whose stored UTF-8 is invalid keeps every byte: two entries that differ
// only after the bad byte stay two files.
TEST_F(ExtractTest, InvalidUtf8NamesStayDistinct) {
  Entry first = archive_bytes::StoredFile("bad\x80one.txt", "1", kUnicodeName);
  Entry second = archive_bytes::StoredFile("bad\x80two.txt", "2", kUnicodeName);
  std::string path = WriteArchive(
      "u.quz", Archive({archive_bytes::EntryBlock(first), archive_bytes::EntryBlock(second)}));
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  std::vector<std::string> tree = TreeUnderDestination();
  ASSERT_EQ(2u, tree.size());
  EXPECT_NE(tree[0], tree[1]);
  EXPECT_NE(std::string::npos, tree[0].find("one.txt"));
  EXPECT_NE(std::string::npos, tree[1].find("two.txt"));
}

}  // namespace

namespace {

// A folder that was there before keeps its attributes; one the archive creates
// gets them.
TEST_F(ExtractTest, ExistingFolderIsNotHiddenByTheArchive) {
  constexpr uint32_t kHiddenSystem = 0x06;
  Entry existing = archive_bytes::StoredFile("docs", "", kFolderBits);
  existing.attributes = 0x10 | kHiddenSystem;
  Entry fresh = archive_bytes::StoredFile("fresh", "", kFolderBits);
  fresh.attributes = 0x10 | kHiddenSystem;
  std::string path = WriteArchive(
      "f.quz", Archive({archive_bytes::EntryBlock(existing), archive_bytes::EntryBlock(fresh)}));
  WriteDestinationFile("docs/mine.txt", "mine");
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  uint32_t attributes = ReadAttributes((destination + "/docs").c_str(), nullptr);
  ASSERT_NE(kInvalidAttributes, attributes);
  EXPECT_EQ(0u, attributes & kHiddenSystem);
  EXPECT_EQ("mine", ReadDestinationFile("docs/mine.txt"));
  if (OsHasDeviceNames()) {  // Windows: folders carry these attributes
    EXPECT_EQ(kHiddenSystem,
              ReadAttributes((destination + "/fresh").c_str(), nullptr) & kHiddenSystem);
  }
}

}  // namespace
