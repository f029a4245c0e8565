// The extraction loop end to end over hand-built archives: the failure table,
// safe output names, selection, versions and the blocks that end an archive.
#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/run_state.h"
#include "platform/os.h"
#include "support/fs_nodes.h"
#include "support/archive_bytes.h"
#include "support/extract_fixtures.h"
#include "support/password.h"

using archive_bytes::Bytes;
using archive_bytes::Entry;

namespace {

// Header flag values handed to the archive_bytes builders; the cases below also pass raw flag
// values of their own, which are used as they stand.
constexpr uint16_t kFolderBits = 0x00E0;
constexpr uint16_t kEncrypted = 0x0004;
constexpr uint16_t kSplitAfter = 0x0002;
constexpr uint16_t kLarge = 0x0100;

// Concatenates text the given number of times, so zero or a negative count gives an empty string.
// The encrypted cases use it to get 16- or 32-byte payloads, e.g. Repeat("0123456789abcdef", 2) is
// 32 bytes.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

// One row of the failure table. It names the archive file to build, optional setup, and the exit
// code, error-line prefixes and destination tree the run must leave. Rows with expectFatal go
// through a death test, because such a run ends the process instead of returning.
struct FailureCase {
  const char* label;
  const char* fileName;
  // Builds the archive bytes; null writes no archive at all.
  std::function<Bytes()> build;
  // Prepares the destination and the options (may be null).
  std::function<void(ExtractTest*, ExtractOptions&)> adjust;
  int expectedCode;
  std::vector<std::string> expectedErrorStarts;  // each must start an error line, in order
  std::vector<std::string> expectedTree;         // below the destination
  bool expectFatal;
};

// Makes gtest print only the label when a row fails, instead of the raw bytes of a struct that
// holds std::function members.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

// Re-exports fixture members as public so the table's lambdas can reach them. The lambdas get an
// ExtractTest* and cast it down, which holds because every row runs under this fixture and is
// handed its own this.
class ExtractFailureTest : public ExtractTest,
                           public ::testing::WithParamInterface<FailureCase> {
 public:
  // The fixture's helpers for the table's lambdas.
  using ExtractTest::WriteDestinationFile;
  using ExtractTest::destination;
  using ExtractTest::ui;
};

// Wraps an Entry that a case has already altered (method, CRC, sizes, flags) into a block.
Bytes StoredEntry(Entry entry) { return archive_bytes::EntryBlock(entry); }

// Lays out the signature, a main block with mainFlags, the given blocks in order, and an end
// block. With no blocks it gives an archive that holds nothing, which the empty-archive row relies
// on.
Bytes ArchiveOf(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0) {
  Bytes out = archive_bytes::Signature();
  archive_bytes::PutBytes(out, archive_bytes::MainBlock(mainFlags));
  for (const Bytes& block : blocks) archive_bytes::PutBytes(out, block);
  archive_bytes::PutBytes(out, archive_bytes::EndBlock());
  return out;
}

// Shorthand for a stored file entry built straight from a name, content and entry flags.
Bytes StoredBlock(const std::string& name, const std::string& content, uint16_t flags = 0) {
  return archive_bytes::EntryBlock(archive_bytes::StoredFile(name, content, flags));
}

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  // build is null, so nothing is written and the path under root names a file that does not exist.
  cases.push_back({"ArchiveCannotBeOpened", "missing.quz", nullptr, nullptr, kExitOpenFailed,
                   {"Cannot open "}, {}, false});
  // 300 repeated bytes with no signature in them.
  cases.push_back({"NotAnArchive", "junk.quz",
                   [] { return Bytes(300, 0x5A); }, nullptr, kExitWarning,
                   {"The archive is either in unknown format or damaged"}, {}, false});
  // A well-formed archive with no entries. The run returns the warning code but prints no error
  // line, which the empty prefix list enforces.
  cases.push_back({"NothingProcessedIsAWarningWithoutText", "empty.quz",
                   [] { return ArchiveOf({}); }, nullptr, kExitWarning, {}, {}, false});
  // The main and end blocks carry flag value 0x0001 while no further volume file exists. The run
  // fails when it looks for the next volume at the end block, but a.txt, met before that, is still
  // written.
  cases.push_back({"VolumeMissingAtEndBlock", "set.quz",
                   [] {
                     Bytes out = archive_bytes::Signature();
                     archive_bytes::PutBytes(out, archive_bytes::MainBlock(0x0001));
                     archive_bytes::PutBytes(out, StoredBlock("a.txt", "first"));
                     archive_bytes::PutBytes(out, archive_bytes::EndBlock(0x0001));
                     return out;
                   },
                   nullptr, kExitWarning, {"The required volume is absent"}, {"a.txt"}, false});
  // Method 0x33 with unpack version 20 gives a.bin a method the run does not accept, so it writes
  // nothing and returns a warning.
  cases.push_back({"UnknownMethod", "m.quz",
                   [] {
                     Entry entry = archive_bytes::StoredFile("a.bin", "data");
                     entry.method = 0x33;
                     entry.unpackVersion = 20;
                     return ArchiveOf({StoredEntry(entry)});
                   },
                   nullptr, kExitWarning, {"Unknown method in a.bin"}, {}, false});
  cases.push_back({"PasswordPromptCancelled", "p.quz",
                   [] { return ArchiveOf({StoredBlock("a.txt", Repeat("x", 16), kEncrypted)}); },
                   [](ExtractTest* test, ExtractOptions&) {
                     // Queues a cancel for the password dialog. The run still prints the
                     // wrong-password line for a.txt before returning the cancel code.
                     static_cast<ExtractFailureTest*>(test)->ui.passwordAnswers.push_back(
                         {DialogResult::kCancel, ""});
                   },
                   // The user's stop, not the warning of a run that found nothing.
                   kExitCancelled, {"Wrong password for a.txt"}, {}, false});
  cases.push_back({"OutputCannotBeCreated", "c.quz",
                   [] { return ArchiveOf({StoredBlock("a.txt", "new")}); },
                   [](ExtractTest* test, ExtractOptions& options) {
                     // A non-empty folder of that name cannot be replaced by a file.
                     static_cast<ExtractFailureTest*>(test)->WriteDestinationFile("a.txt/keep", "k");
                     // Overwrite-all takes the replace question out of the way, so the failure
                     // comes from creating the file itself. The folder and its file remain in the
                     // tree.
                     options.overwriteMode = kOverwriteAll;
                   },
                   kExitCreateFailed, {"Cannot create "}, {"a.txt", "a.txt/keep"}, false});
  // The row expects the pipe character to become an underscore, a_b.txt on disk, together with a
  // create-failure code and its line.
  cases.push_back({"InvalidNameIsSanitisedOnce", "i.quz",
                   [] { return ArchiveOf({StoredBlock("a|b.txt", "pipe")}); }, nullptr,
                   kExitCreateFailed, {"Cannot create "}, {"a_b.txt"}, false});
  // A folder entry named sub meets an existing plain file sub. The queued No keeps the file, and
  // the run reports that it cannot create the folder.
  cases.push_back({"FolderCannotBeCreated", "f.quz",
                   [] {
                     Entry entry = archive_bytes::StoredFile("sub", "", kFolderBits);
                     entry.attributes = 0x10;
                     return ArchiveOf({StoredEntry(entry)});
                   },
                   [](ExtractTest* test, ExtractOptions&) {
                     auto* self = static_cast<ExtractFailureTest*>(test);
                     self->WriteDestinationFile("sub", "a file in the way");
                     self->ui.replaceAnswers.push_back(ReplaceAnswer::kNo);
                   },
                   kExitCreateFailed, {"Cannot create folder "}, {"sub"}, false});
  // A pipe where the output should go: the run ends, and the pipe itself survives
  // the fatal stop's removal of the run's outputs.
  if (MakeNamedPipeNode(testing::TempDir() + "/quz_pipe_probe")) {
  // The probe only checks that named pipes can be made here, and it is deleted at once. The pipe
  // row is added only when the probe succeeds.
  remove((testing::TempDir() + "/quz_pipe_probe").c_str());
  // The output name already exists as a pipe, and overwrite-all sends the data into it. As a death
  // test, its stderr must contain the write-error line, and the pipe must still be there
  // afterwards.
  cases.push_back({"OutputIsAPipe", "d.quz",
                   [] { return ArchiveOf({StoredBlock("pipe", "to the pipe")}); },
                   [](ExtractTest* test, ExtractOptions& options) {
                     auto* self = static_cast<ExtractFailureTest*>(test);
                     MakeNamedPipeNode(self->destination + "/pipe");
                     options.overwriteMode = kOverwriteAll;
                   },
                   kExitWriteFailed, {"Write error in the file "}, {"pipe"}, true});
  }
  cases.push_back({"CrcMismatch", "crc.quz",
                   [] {
                     Entry entry = archive_bytes::StoredFile("a.txt", "payload");
                     // Turning off the computed CRC lets the entry carry a stored data CRC that
                     // does not match its payload.
                     entry.useDataCrc = false;
                     entry.dataCrc = 0x12345678;
                     return ArchiveOf({StoredEntry(entry)});
                   },
                   nullptr, kExitBadCrc, {"CRC failed in a.txt"}, {}, false});
  // 32 encrypted bytes with the password preset to "wrong". The data decrypt to other bytes, and
  // the CRC line names the password as the likely cause.
  cases.push_back({"CrcMismatchWithWrongPassword", "enc.quz",
                   [] { return ArchiveOf({StoredBlock("a.txt", Repeat("0123456789abcdef", 2), kEncrypted)}); },
                   [](ExtractTest*, ExtractOptions& options) {
                     // Copies the text into the fixed-size password buffer in the options.
                     SetPassword(options.password, kPasswordSize, "wrong");
                   },
                   kExitBadCrc, {"CRC failed in the encrypted file a.txt (wrong password ?)"}, {},
                   false});
  // The only entry is marked kSplitAfter, and no .part2 file exists. The row expects the
  // missing-volume line first and then the CRC line for the incomplete entry, in that order.
  cases.push_back({"NextVolumeMissingDuringData", "split.part1.quz",
                   [] {
                     return ArchiveOf({StoredBlock("a.txt", "first part only", kSplitAfter)},
                                      0x0001 | 0x0010 | 0x0100);
                   },
                   nullptr, kExitBadCrc, {"The required volume is absent", "CRC failed in a.txt"},
                   {}, false});
  // The payload is 400 bytes, and the last 250 bytes of the archive are cut off. The row expects
  // the CRC line for a.txt and then the early-end line.
  cases.push_back({"TruncatedArchive", "cut.quz",
                   [] {
                     Bytes whole = ArchiveOf({StoredBlock("a.txt", Repeat("data", 100))});
                     whole.resize(whole.size() - 250);
                     return whole;
                   },
                   nullptr, kExitBadCrc, {"CRC failed in a.txt", "Unexpected end of archive"}, {},
                   false});
  cases.push_back({"HeaderCrcFailureIsReportedAndTheEntryStillRead", "hcrc.quz",
                   [] {
                     Entry entry = archive_bytes::StoredFile("a.txt", "intact");
                     // Shifts the stored header CRC by one. The damaged header is reported as a
                     // warning and a.txt is still extracted intact.
                     entry.crcDelta = 1;
                     return ArchiveOf({StoredEntry(entry)});
                   },
                   nullptr, kExitWarning, {"The file \"a.txt\" header is corrupt"}, {"a.txt"},
                   false});
  cases.push_back({"SizesBeyondTheFile", "big.quz",
                   [] {
                     Entry entry = archive_bytes::StoredFile("a.txt", "short", kLarge);
                     // 2^33 bytes (8589934592) for both sizes, with kLarge set, while only five
                     // bytes are stored. Reading runs off the file, which gives a CRC failure
                     // followed by the early-end line.
                     entry.packedSize = 1ull << 33;
                     entry.unpackedSize = 1ull << 33;
                     return ArchiveOf({StoredEntry(entry)});
                   },
                   nullptr, kExitBadCrc, {"CRC failed in a.txt", "Unexpected end of archive"}, {},
                   false});
  return cases;
}

}  // namespace

TEST_P(ExtractFailureTest, EndsWithTheSpecifiedCodeAndMessageAndNothingOutside) {
  const FailureCase& c = GetParam();
  // Default path used when the row has no builder: a file that was never written.
  std::string path = root + "/" + c.fileName;
  if (c.build) path = WriteArchive(c.fileName, c.build());
  std::function<void(ExtractOptions&)> adjust;
  // Adapts the row's two-argument setup to the one-argument callback Run takes by capturing this.
  // It stays empty when the row has no setup.
  if (c.adjust) adjust = [&](ExtractOptions& options) { c.adjust(this, options); };
  if (c.expectFatal) {
    // The run ends the process with the code; its log comes out on stderr.
    EXPECT_EXIT(Run(path, adjust), ::testing::ExitedWithCode(c.expectedCode),
                Literal(c.expectedErrorStarts.at(0)));
    // Runs in the parent after the child has exited, so the tree shows what the fatal stop left on
    // disk.
    EXPECT_EQ(c.expectedTree, TreeUnderDestination());
    return;
  }
  EXPECT_EQ(c.expectedCode, Run(path, adjust)) << ui.Transcript();
  std::vector<std::string> errors = ErrorLines();
  // Matches the expected prefixes as an ordered subsequence of the error lines. Each prefix scans
  // forward from just after the previous match, so extra lines in between are allowed but order is
  // not. Example: lines {"The required volume is absent…", "CRC failed in a.txt"} match the
  // prefixes {volume, CRC} at 0 and 1, but the reverse order would fail.
  size_t next = 0;
  for (const std::string& start : c.expectedErrorStarts) {
    while (next < errors.size() && errors[next].rfind(start, 0) != 0) next++;
    EXPECT_LT(next, errors.size()) << "missing error line starting with: " << start << "\n"
                                   << ui.Transcript();
    // Moves past the match. After a miss, next is already at the end, so every later prefix fails
    // too.
    next++;
  }
  // A row with no expected prefixes demands that no error line appears at all.
  if (c.expectedErrorStarts.empty()) EXPECT_TRUE(errors.empty()) << ui.Transcript();
  EXPECT_EQ(c.expectedTree, TreeUnderDestination()) << ui.Transcript();
  // Nothing appears beside the destination but the archive itself.
  for (const std::string& name : TreeUnderRoot())
    EXPECT_TRUE(name == c.fileName || name.rfind("dest", 0) == 0) << name;
}

// Each row becomes its own test named by its label, so labels must stay unique and consist only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ExtractFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.label);
                         });

// Names that try to leave the destination end up inside it.
TEST_F(ExtractTest, HostileNamesStayInsideTheDestination) {
  struct NameCase {
    const char* entry;
    const char* expected;
  };
  // Drive letters, server prefixes, dot parts and ".." are stripped from the names. A leading
  // slash without a drive keeps its folders, e.g. "/abs/x4" lands at abs/x4.
  const NameCase cases[] = {
      {"..\\..\\x1", "x1"},        {"C:\\x2", "x2"},          {"\\\\srv\\s\\x3", "x3"},
      {"/abs/x4", "abs/x4"},       {"a\\..\\..\\x5", "x5"},   {"../../../x6", "x6"},
      {"sub/./../../x7", "x7"},    {".\\x8", "x8"},           {"C:..\\x9", "x9"},
  };
  std::vector<Bytes> blocks;
  // Each entry stores its expected path as its content. Reading that path back therefore proves
  // both where the file landed and which entry wrote it.
  for (const NameCase& c : cases) blocks.push_back(Stored(c.entry, c.expected));
  std::string path = WriteArchive("names.quz", Archive(blocks));
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  for (const NameCase& c : cases) EXPECT_EQ(c.expected, ReadDestinationFile(c.expected)) << c.entry;
  for (const std::string& name : TreeUnderRoot())
    EXPECT_TRUE(name == "names.quz" || name.rfind("dest", 0) == 0) << name;
}

// A Unicode (UTF-8) name gets the same treatment in its wide form.
TEST_F(ExtractTest, HostileUnicodeNamesStayInsideTheDestination) {
  // Entry flag 0x0200 with a UTF-8 name behind two "..\" parts. Only the base name may remain,
  // directly under the destination.
  Entry entry = archive_bytes::StoredFile("..\\..\\\xC3\xA9t\xC3\xA9.txt", "wide", 0x0200);
  std::string path = WriteArchive("u.quz", Archive({archive_bytes::EntryBlock(entry)}));
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  std::vector<std::string> tree = TreeUnderDestination();
  // Asserted first so that tree[0] below is in range.
  ASSERT_EQ(1u, tree.size());
  EXPECT_EQ("\xC3\xA9t\xC3\xA9.txt", tree[0]);
  for (const std::string& name : TreeUnderRoot())
    EXPECT_TRUE(name == "u.quz" || name.rfind("dest", 0) == 0) << name;
}

// A destination and an entry name that together pass 1023 characters: written
// through the wide long form where the system takes it (Windows), refused with
// a message elsewhere, never cut into another file's name.
TEST_F(ExtractTest, PathsPastTheNameBuffersAreWrittenOrRefusedWhole) {
  std::string entry;
  // Five folders of 200 letters, each followed by a backslash, make 1005 characters, and "f.txt"
  // brings the total to 1010. Adding the destination and a slash pushes the full path past 1023.
  for (char letter : {'a', 'b', 'c', 'd', 'e'}) entry += std::string(200, letter) + "\\";
  entry += "f.txt";  // 1010 characters, plus the destination
  // The archive name keeps backslashes, while the fixture's reader is given forward slashes.
  std::string relative = entry;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  std::string path = WriteArchive("long.quz", Archive({Stored(entry, "deep")}));
  if (OsHasLongPaths()) {
    EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
    EXPECT_EQ("deep", ReadDestinationFile(relative));
    // The fixture's clean-up walks with calls limited to short paths: the deep
    // part goes here, through the same long-form calls that made it.
    std::u16string full = FromUtf8(destination + "/" + relative);
    for (char16_t& c : full) {
      if (c == u'/') c = u'\\';
    }
    EXPECT_TRUE(OsDeleteFileW(full.c_str()));
    // Removes the folders from the deepest up. Each pass cuts full at its last backslash and
    // removes that folder, stopping once what remains is no longer than the destination. The five
    // lettered folders are removed this way, and failed removals are not checked.
    for (size_t cut = full.rfind(u'\\'); cut != std::u16string::npos && full.size() > destination.size() + 1;
         cut = full.rfind(u'\\')) {
      full.resize(cut);
      if (full.size() <= destination.size()) break;
      OsRemoveDirectoryW(full.c_str());
    }
  } else {
    // Without long paths the name is refused with a create failure, and not even a shortened path
    // is written.
    EXPECT_EQ(kExitCreateFailed, Run(path));
    // (The line names the path, cut to the message buffer.)
    EXPECT_FALSE(ErrorLines().empty()) << ui.Transcript();
    EXPECT_TRUE(TreeUnderDestination().empty());
  }
}

TEST_F(ExtractTest, TestModeChecksEverythingAndWritesNothing) {
  Entry bad = archive_bytes::StoredFile("bad.txt", "payload");
  bad.useDataCrc = false;
  bad.dataCrc = 1;
  std::string path = WriteArchive(
      "t.quz", Archive({Stored("good.txt", "fine"), archive_bytes::EntryBlock(bad)}));
  // Command 'T' reads both entries: good.txt is logged as extracting, and bad.txt's stored CRC of
  // 1 gives the single error line. processed counts both entries even though the destination stays
  // empty.
  EXPECT_EQ(kExitBadCrc, Run(path, [](ExtractOptions& o) { o.command = 'T'; }));
  EXPECT_TRUE(TreeUnderDestination().empty());
  EXPECT_TRUE(Logged("Extracting good.txt"));
  EXPECT_EQ(std::vector<std::string>{"CRC failed in bad.txt"}, ErrorLines());
  EXPECT_EQ(2u, processed);
}

TEST_F(ExtractTest, MasksSelectEntriesAndNonSolidSkipsAreSilent) {
  std::string path = WriteArchive(
      "m.quz", Archive({Stored("a.txt", "A"), Stored("b.dat", "B"), Stored("dir\\c.txt", "C"),
                        Stored("dir\\__quz_hidden", "H")}));
  // Only *.txt is selected, and the exclude list then removes dir\c.txt. dir\__quz_hidden has no
  // .txt ending, so a.txt alone comes out. In this non-solid archive, unselected b.dat leaves no
  // log line at all.
  masks = {"*.txt"};
  EXPECT_EQ(kExitOk, Run(path, [](ExtractOptions& o) { o.excludeMasks.AddString("dir\\c.txt"); }));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, TreeUnderDestination());
  EXPECT_FALSE(Logged("Skipping b.dat"));
  EXPECT_FALSE(Logged("Extracting b.dat"));
}

TEST_F(ExtractTest, StarNeverSelectsReservedNames) {
  // The test sets no mask. keep.txt comes out, while the entry whose name begins with __QUZ_ does
  // not.
  std::string path =
      WriteArchive("r.quz", Archive({Stored("__QUZ_setup.ini", "x"), Stored("keep.txt", "k")}));
  EXPECT_EQ(kExitOk, Run(path));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"}, TreeUnderDestination());
}

TEST_F(ExtractTest, VersionedEntriesFollowTheVersionOption) {
  constexpr uint16_t kVersioned = 0x0800;
  // Both versioned entries are a.txt with a ";n" suffix under kVersioned. The expected trees show
  // the suffix removed and the plain b.txt kept only at version 0.
  Bytes archive = Archive({Stored("a.txt;2", "second", kVersioned),
                           Stored("a.txt;1", "first", kVersioned), Stored("b.txt", "plain")});
  std::string path = WriteArchive("v.quz", archive);
  struct VersionCase {
    int version;
    std::vector<std::string> tree;
    std::string aContent;
  };
  const VersionCase cases[] = {
      {0, {"b.txt"}, ""},             // versioned entries ignored
      {2, {"a.txt"}, "first"},        // only version 1, suffix cut; plain files dropped
      {3, {"a.txt"}, "second"},
  };
  for (const VersionCase& c : cases) {
    // Emptied before each case so that trees from earlier versions do not pile up.
    ClearDestination();
    Run(path, [&](ExtractOptions& o) { o.version = c.version; });
    EXPECT_EQ(c.tree, TreeUnderDestination()) << "version " << c.version;
    // An empty aContent marks the case in which a.txt must not exist.
    if (!c.aContent.empty()) EXPECT_EQ(c.aContent, ReadDestinationFile("a.txt"));
  }
}

TEST_F(ExtractTest, ClosingBlocksEndTheFileHeadersOfTheVolume) {
  // Two different closers: a bare block of type 0x76, and a service entry named "AV". After either
  // one, after.txt is never reached, yet the run still succeeds.
  const Bytes closers[] = {archive_bytes::Block(0x76, 0, {}),
                           archive_bytes::EntryBlock(archive_bytes::Service("AV", "sig"))};
  for (const Bytes& closer : closers) {
    ClearDestination();
    std::string path =
        WriteArchive("c.quz", Archive({Stored("before.txt", "1"), closer, Stored("after.txt", "2")}));
    EXPECT_EQ(kExitOk, Run(path));
    EXPECT_EQ(std::vector<std::string>{"before.txt"}, TreeUnderDestination());
  }
}

// Whether a split entry's data are read or its output is refused (here: an
// existing file kept), the walk goes on after the entry's last piece in the next
// volume; what follows the first piece in its own volume is never met, so a user's
// answer cannot change which other entries come out.
TEST_F(ExtractTest, SplitEntryIsPassedWhetherWrittenOrNot) {
  const std::string whole = "first half|second half";
  const uint16_t firstVolume = 0x0001 | 0x0010 | 0x0100;
  const uint16_t laterVolume = 0x0001 | 0x0010;
  // Each piece gets its own part of the data plus the whole content. sneaky.txt sits after the
  // first piece in part1, and c.txt sits after the last piece in part2.
  WriteArchive("s.part1.quz",
               archive_bytes::SimpleArchive(
                   {archive_bytes::StoredPiece("big.txt", "first half|", whole, kSplitAfter),
                    Stored("sneaky.txt", "s")},
                   firstVolume, 0x0001));
  WriteArchive("s.part2.quz", archive_bytes::SimpleArchive(
                                  {archive_bytes::StoredPiece("big.txt", "second half", whole, 0x0001),
                                   Stored("c.txt", "c")},
                                  laterVolume));
  // Only the first volume is named. c.txt in the expected tree shows the run goes on into
  // s.part2.quz.
  const std::string path = root + "/s.part1.quz";
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  EXPECT_EQ((std::vector<std::string>{"big.txt", "c.txt"}), TreeUnderDestination());
  EXPECT_EQ(whole, ReadDestinationFile("big.txt"));

  ClearDestination();
  WriteDestinationFile("big.txt", "mine");
  // Skip-all keeps the user's big.txt, but the walk still resumes after the second piece, so c.txt
  // appears and sneaky.txt does not.
  EXPECT_EQ(kExitOk, Run(path, [](ExtractOptions& o) { o.overwriteMode = kOverwriteSkipAll; }))
      << ui.Transcript();
  EXPECT_EQ((std::vector<std::string>{"big.txt", "c.txt"}), TreeUnderDestination());
  EXPECT_EQ("mine", ReadDestinationFile("big.txt"));
}

TEST_F(ExtractTest, ExistingFolderGetsAttributesAndNoMessage) {
  // The folder entry meets a folder that already exists, made by writing sub/old.txt. There is no
  // question and no error line, and old.txt stays beside the new in.txt.
  Entry folder = archive_bytes::StoredFile("sub", "", kFolderBits);
  folder.attributes = 0x10;
  std::string path = WriteArchive(
      "f.quz", Archive({archive_bytes::EntryBlock(folder), Stored("sub\\in.txt", "inside")}));
  WriteDestinationFile("sub/old.txt", "old");
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ((std::vector<std::string>{"sub", "sub/in.txt", "sub/old.txt"}), TreeUnderDestination());
}

TEST_F(ExtractTest, SplitBeforeEntryOfALaterVolumeIsNotWritten) {
  constexpr uint16_t kSplitBefore = 0x0001;
  // tail.txt is marked as continuing from an earlier volume this archive does not have. It is
  // passed over without an error, and b.txt is still written.
  std::string path = WriteArchive(
      "late.quz", Archive({Stored("tail.txt", "rest of it", kSplitBefore), Stored("b.txt", "B")}));
  EXPECT_EQ(kExitOk, Run(path));
  EXPECT_EQ(std::vector<std::string>{"b.txt"}, TreeUnderDestination());
}

TEST_F(ExtractTest, PasswordAskedOnceAndUsedForEveryEncryptedEntry) {
  std::string path = WriteArchive("e.quz", Archive({Stored("x.txt", Repeat("z", 16), kEncrypted),
                                                    Stored("y.txt", Repeat("z", 16), kEncrypted)}));
  // One answer is queued. passwordKinds and passwordQuestions record each dialog shown, so a
  // single entry naming x.txt shows that y.txt reused "pw".
  ui.passwordAnswers.push_back({DialogResult::kOk, "pw"});
  Run(path);
  EXPECT_EQ(std::vector<int>{1}, ui.passwordKinds);
  EXPECT_EQ(std::vector<std::string>{"x.txt"}, ui.passwordQuestions);
  // Wrong data for "pw": both are checked and both fail, without a second question;
  // the wrong password is said once, not for every file.
  EXPECT_EQ(1u, ErrorLines().size()) << ui.Transcript();
  EXPECT_NE(ui.Transcript().find("Extracting y.txt"), std::string::npos);
  // Run's return value is ignored here, so the code is read from the shared error state.
  EXPECT_EQ(kExitBadCrc, errorState.code);
}

// Wide twins belong to the strings they were added with, also when only some
// strings have one; rewinding replays the same pairs.
TEST(StringListTest, TwinsStayWithTheirStrings) {
  StringList list;
  list.AddString("one");
  list.AddString("two", u"zwei");
  list.AddString("three", u"");  // an empty twin is no twin
  list.AddString("four", u"vier");
  EXPECT_EQ(4u, list.Count());
  for (int pass = 0; pass < 2; pass++) {
    list.RewindList();
    std::vector<std::pair<std::string, std::u16string>> seen;
    char narrow[kNameSize];
    WChar wide[kWideNameSize];
    while (list.CopyNextString(narrow, wide, kNameSize)) seen.push_back({narrow, wide});
    const std::vector<std::pair<std::string, std::u16string>> expected = {
        {"one", u""}, {"two", u"zwei"}, {"three", u""}, {"four", u"vier"}};
    EXPECT_EQ(expected, seen);
  }
  // A 3-byte buffer takes two characters and the terminator. "one" comes back cut to "on" and
  // still counts as copied, with no wide buffer passed.
  char small[3];
  list.RewindList();
  ASSERT_TRUE(list.CopyNextString(small, nullptr, sizeof(small)));
  EXPECT_STREQ("on", small);
}
