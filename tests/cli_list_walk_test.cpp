// `quz l` shows what `quz x` writes: hand-made archives with odd block sequences
// (volume labels with data, closing blocks with entries after them, unknown and
// service blocks, folders with a data area, entries split over volumes, names that
// leave their folder) are listed and extracted with the same members, and the
// names listed must be the files written.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal_ui.h"
#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/pump.h"
#include "runtime/run_state.h"
#include "support/archive_bytes.h"

namespace fs = std::filesystem;
using archive_bytes::Bytes;
using archive_bytes::Entry;

namespace {

// Flag bits for the entry blocks built below: the split pair marks the first piece of a split
// entry as continuing and the second as continued, the folder bits go on the folder entry, and the
// versioned bit goes on the entry named "a.txt;2".
constexpr uint16_t kSplitBefore = 0x0001;
constexpr uint16_t kSplitAfter = 0x0002;
constexpr uint16_t kFolderBits = 0x00E0;
constexpr uint16_t kVersioned = 0x0800;
// Used only in UnknownBlock, where the block body begins with the 32-bit size of a data area
// appended after the block.
constexpr uint16_t kLongBlock = 0x8000;
// Main header flags of a volume set with part numbers.
constexpr uint16_t kFirstVolume = 0x0001 | 0x0010 | 0x0100;
// The same bits as kFirstVolume without 0x0100, which the tables set only on each set's part 1.
constexpr uint16_t kLaterVolume = 0x0001 | 0x0010;
// Passed as extraMain, so splitSet ORs it into the main flags of both volumes of the solid case.
constexpr uint16_t kSolid = 0x0008;
// End flags of part 1 in both two-volume sets; the last volume keeps the default of 0.
constexpr uint16_t kNextVolume = 0x0001;

// A whole file stored in one entry block, with no entry flags unless given.
Bytes Stored(const std::string& name, const std::string& content, uint16_t flags = 0) {
  return archive_bytes::EntryBlock(archive_bytes::StoredFile(name, content, flags));
}

// `piece` is this volume's share of `whole`; the cases always pass half1 and half2, which join
// into `whole`.
Bytes Piece(const std::string& name, const std::string& piece, const std::string& whole,
            uint16_t flags) {
  return archive_bytes::StoredPiece(name, piece, whole, flags);
}

// The blocks are written in the given order; only part 1 of a set passes endFlags.
Bytes Volume(uint16_t mainFlags, const std::vector<Bytes>& blocks, uint16_t endFlags = 0) {
  return archive_bytes::SimpleArchive(blocks, mainFlags, endFlags);
}

// A volume label whose data area holds further blocks.
Bytes Label(const std::string& name, const Bytes& dataArea) {
  // An empty name-only entry gets the 0x08 attribute and the given data area; with an empty
  // dataArea it is the label that must show only as a note.
  Entry entry = archive_bytes::StoredFile(name, "");
  entry.attributes = 0x08;
  entry.data = dataArea;
  return archive_bytes::EntryBlock(entry);
}

// A block of a type the reader does not know, with a data area.
Bytes UnknownBlock(uint8_t type, const Bytes& dataArea) {
  Bytes body;
  // The body holds only the data-area size, and the data follows the block, so a reader must skip
  // that many bytes to pass the block: UnknownBlockDataIsSkipped expects inside.sh never to be
  // written.
  archive_bytes::PutU32(body, static_cast<uint32_t>(dataArea.size()));
  Bytes block = archive_bytes::Block(type, kLongBlock, body);
  archive_bytes::PutBytes(block, dataArea);
  return block;
}

// One row of the table; `label` becomes the test name and what PrintTo shows.
struct WalkCase {
  const char* label;
  // The archive's files: name and bytes; the first is the one opened.
  std::vector<std::pair<std::string, Bytes>> files;
  // Paths given to both the list and the extract run; where empty, every listed entry is expected
  // to be written.
  std::vector<std::string> members;
  std::vector<std::string> excludes;
  std::vector<std::string> written;  // files extraction writes, '/' between folders
  std::vector<std::string> notes;    // each must start a '!' line of the listing
};

// Lets gtest print a case by its label in failure messages instead of its bytes.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.label; }

std::vector<WalkCase> WalkCases() {
  // half1 + half2 equals whole, so the two pieces of big.txt join into its content.
  const std::string whole = "first half|second half";
  const std::string half1 = "first half|";
  const std::string half2 = "second half";
  // Two volumes: an entry split between them, with an entry after the first piece
  // that only a walk going on in the first volume meets.
  auto splitSet = [&](uint16_t extraMain) {
    // Part 1 holds the first piece of big.txt, then sneaky.txt; part 2 the second piece, then
    // c.txt. With no members only big.txt and c.txt are written; selecting sneaky.txt and c.txt
    // writes both; in the solid set, selecting c.txt alone writes c.txt.
    return std::vector<std::pair<std::string, Bytes>>{
        {"s.part1.quz", Volume(kFirstVolume | extraMain,
                               {Piece("big.txt", half1, whole, kSplitAfter), Stored("sneaky.txt", "s")},
                               kNextVolume)},
        {"s.part2.quz", Volume(kLaterVolume | extraMain,
                               {Piece("big.txt", half2, whole, kSplitBefore), Stored("c.txt", "c")})},
    };
  };
  // A folder entry with attribute 0x10 whose data area holds the entry "dir\inner.txt", expected
  // on disk as dir/inner.txt.
  Entry folder = archive_bytes::StoredFile("dir", "", kFolderBits);
  folder.attributes = 0x10;
  folder.data = Stored("dir\\inner.txt", "inside");

  return {
      {"VolumeLabelDataIsReadAsHeaders",
       {{"l.quz", Volume(0, {Label("LABEL", Stored("hidden.sh", "boo")), Stored("plain.txt", "p")})}},
       {}, {}, {"hidden.sh", "plain.txt"}, {"! LABEL: a volume label"}},
      {"EmptyVolumeLabelIsNotAFile",
       {{"l.quz", Volume(0, {Label("LABEL", {}), Stored("plain.txt", "p")})}},
       {}, {}, {"plain.txt"}, {"! LABEL: a volume label"}},
      {"Block76EndsTheEntriesOfItsVolume",
       {{"c.quz", Volume(0, {Stored("a.txt", "a"), archive_bytes::Block(0x76, 0, {}),
                             Stored("b.txt", "b")})}},
       {}, {}, {"a.txt"}, {"! entries after this point are not extracted: they follow a block 0x76"}},
      {"Block79EndsTheEntriesOfItsVolume",
       {{"c.quz", Volume(0, {Stored("a.txt", "a"), archive_bytes::Block(0x79, 0, {}),
                             Stored("b.txt", "b")})}},
       {}, {}, {"a.txt"}, {"! entries after this point are not extracted: they follow a block 0x79"}},
      {"ServiceBlockAvEndsTheEntriesOfItsVolume",
       {{"c.quz", Volume(0, {Stored("a.txt", "a"),
                             archive_bytes::EntryBlock(archive_bytes::Service("AV", "sig")),
                             Stored("b.txt", "b")})}},
       {}, {}, {"a.txt"},
       {"! entries after this point are not extracted: they follow a service block AV"}},
      {"ClosingMarkBeforeALabelStillEnds",
       {{"c.quz", Volume(0, {Stored("a.txt", "a"), archive_bytes::Block(0x76, 0, {}),
                             Label("LABEL", Stored("hidden.sh", "boo"))})}},
       {}, {}, {"a.txt"}, {"! entries after this point are not extracted"}},
      {"ClosingMarkEndsOnlyItsVolume",
       {{"v.part1.quz", Volume(kFirstVolume, {Stored("a.txt", "a"), archive_bytes::Block(0x76, 0, {})},
                               kNextVolume)},
        {"v.part2.quz", Volume(kLaterVolume, {Stored("b.txt", "b")})}},
       {}, {}, {"a.txt", "b.txt"}, {}},
      {"UnknownBlockDataIsSkipped",
       {{"u.quz", Volume(0, {UnknownBlock(0x77, Stored("inside.sh", "x")), Stored("a.txt", "a")})}},
       {}, {}, {"a.txt"}, {}},
      {"OtherServiceBlocksAreNotEntries",
       {{"u.quz", Volume(0, {Stored("a.txt", "a"),
                             archive_bytes::EntryBlock(archive_bytes::Service("XYZ", "data")),
                             Stored("b.txt", "b")})}},
       {}, {}, {"a.txt", "b.txt"}, {}},
      {"FolderDataAreaIsReadAsHeaders",
       {{"f.quz", Volume(0, {archive_bytes::EntryBlock(folder), Stored("after.txt", "a")})}},
       {}, {}, {"after.txt", "dir/inner.txt"}, {}},
      {"SplitEntryIsOneFileAndWhatFollowsItsPieceIsPassed",
       splitSet(0), {}, {}, {"big.txt", "c.txt"}, {}},
      {"SkippedSplitEntryLeavesTheWalkInItsVolume",
       splitSet(0), {"sneaky.txt", "c.txt"}, {}, {"c.txt", "sneaky.txt"}, {}},
      {"SolidSplitEntryIsReadEvenWhenNotSelected",
       splitSet(kSolid), {"c.txt"}, {}, {"c.txt"}, {}},
      {"MemberMatchesTheWrittenName",
       {{"n.quz", Volume(0, {Stored("doc\\..\\evil.sh", "e"), Stored("doc\\guide.txt", "g")})}},
       {"doc"}, {}, {"doc/guide.txt"}, {}},
      {"ExcludeMatchesTheWrittenName",
       {{"n.quz", Volume(0, {Stored("doc\\..\\evil.sh", "e"), Stored("doc\\guide.txt", "g")})}},
       {}, {"doc/*"}, {"evil.sh"}, {}},
      {"VersionedEntriesAreNotTaken",
       {{"v.quz", Volume(0, {Stored("a.txt;2", "old", kVersioned), Stored("b.txt", "b")})}},
       {}, {}, {"b.txt"}, {}},
  };
}

class ListWalkTest : public ::testing::TestWithParam<WalkCase> {
 protected:
  // Parameterized test names contain '/', which would nest folders, so each becomes '_'. Anything
  // left from an earlier run is removed first, since FilesBelow would count it; the error_code
  // overloads keep a failure from throwing.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder = archive_bytes::TempFolder() + "/list_walk/" + name;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder, error);
  }

  // Runs a command of the tool as main does, with no terminal: returns its exit
  // code and what it printed on standard output.
  int RunTool(CommandLine& line, std::string& printed) {
    // List and extract run in one process, so global run, error, log and pump state is reset
    // before each run.
    ResetRunState();
    errorState.Reset();
    ResetLogState();
    ResetPumpClock();
    FILE* in = tmpfile();
    FILE* messages = tmpfile();
    int code;
    {
      // From the terminal UI tests: with the third argument false no question waits for or reads
      // input; each declines.
      TerminalUi ui(in, messages, false, false);
      SetUserInterface(&ui);
      ::testing::internal::CaptureStdout();
      if (line.command == Command::kList) {
        // Normal lines are hidden during the listing, while error lines still print, as the
        // terminal UI tests show.
        ui.SetShowNormalLines(false);
        code = RunList(line, ui);
      } else {
        code = RunExtract(line, ui);
      }
      // Captured output is taken and the interface pointer cleared while `ui` still exists, so no
      // global pointer outlives it.
      printed = ::testing::internal::GetCapturedStdout();
      SetUserInterface(nullptr);
    }
    // The streams are closed only after `ui` has gone out of scope.
    fclose(in);
    fclose(messages);
    return code;
  }

  std::string folder;
};

// Files below `base`, relative, '/' between folders, sorted.
std::vector<std::string> FilesBelow(const std::string& base) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a missing folder, for example when nothing was extracted, yields
  // an empty list instead of an exception; empty folders are not counted.
  for (auto& entry : fs::recursive_directory_iterator(base, error)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), base).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Listing {
  std::vector<std::string> files;  // entries that are neither folders nor later pieces
  std::vector<std::string> notes;
};

// Only rows between the first and second ruler lines are read. The name starts where "Name" sits
// in the "Attr." header, and the four characters ending one column before it are read as flags:
// with "Name" at column 60 they are columns 55 to 58.
Listing ParseListing(const std::string& text) {
  Listing listing;
  std::istringstream lines(text);
  std::string line;
  size_t nameColumn = std::string::npos;
  int rulers = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("Attr.", 0) == 0) nameColumn = line.find("Name");
    if (line.rfind("----------", 0) == 0) {
      rulers++;
      continue;
    }
    // Lines above the first ruler and from the second ruler on are headers or totals.
    if (rulers != 1) continue;
    if (line.rfind("! ", 0) == 0) {
      listing.notes.push_back(line);
      continue;
    }
    // Rows seen before any header, or too short to reach the name column, are skipped.
    if (nameColumn == std::string::npos || line.size() <= nameColumn) continue;
    std::string flags = line.substr(nameColumn - 5, 4);
    std::string name = line.substr(nameColumn);
    // Stored names use '\', so they are changed to '/' to compare with FilesBelow.
    std::replace(name.begin(), name.end(), '\\', '/');
    // A 'D' in the first flag marks a folder; a '<' in the third marks a later piece.
    if (flags[0] == 'D' || flags[2] == '<') continue;
    listing.files.push_back(name);
  }
  // Sorted like FilesBelow, so the comparison ignores order.
  std::sort(listing.files.begin(), listing.files.end());
  return listing;
}

}  // namespace

TEST_P(ListWalkTest, ListingShowsWhatExtractionWrites) {
  const WalkCase& c = GetParam();
  for (const auto& file : c.files) {
    // Every volume is written into the same folder, so later parts are found beside the opened
    // one.
    std::ofstream out(folder + "/" + file.first, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.second.data()),
              static_cast<std::streamsize>(file.second.size()));
  }
  const std::string archive = folder + "/" + c.files.front().first;

  CommandLine list;
  list.command = Command::kList;
  list.archive = archive;
  list.paths = c.members;
  list.excludes = c.excludes;
  std::string printed;
  EXPECT_EQ(kExitOk, RunTool(list, printed)) << printed;
  Listing listing = ParseListing(printed);

  CommandLine extract;
  extract.command = Command::kExtract;
  extract.archive = archive;
  // Extraction goes to a subfolder, so FilesBelow counts only written files, not the archive
  // files.
  extract.destination = folder + "/out";
  extract.overwriteMode = 1;
  extract.paths = c.members;
  extract.excludes = c.excludes;
  std::string ignored;
  EXPECT_EQ(kExitOk, RunTool(extract, ignored));
  std::vector<std::string> written = FilesBelow(folder + "/out");

  // The first check pins extraction to the table; the second requires the listing to name exactly
  // those files.
  EXPECT_EQ(c.written, written);
  EXPECT_EQ(written, listing.files) << printed;
  for (const std::string& note : c.notes) {
    bool found = false;
    // A note matches by prefix, so a case may give only the start of the line.
    for (const std::string& line : listing.notes) found = found || line.rfind(note, 0) == 0;
    EXPECT_TRUE(found) << "no line starting with: " << note << "\n" << printed;
  }
  // A case without notes fails on any '!' line in the listing.
  if (c.notes.empty()) EXPECT_TRUE(listing.notes.empty()) << printed;
}

// Labels become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(OddBlocks, ListWalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.label);
                         });
