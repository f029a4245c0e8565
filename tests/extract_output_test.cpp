// Output files under the overwrite policy: ask (every answer of the prompt),
// overwrite all, skip all, rename automatically; and the solid-archive rule that
// refused entries are still decoded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "extract/output_file.h"
#include "platform/disk_file.h"
#include "support/archive_bytes.h"
#include "support/extract_fixtures.h"

using archive_bytes::Bytes;

namespace {

// One overwrite-policy row. answers feed the replace prompt in order, newNames feed the rename
// prompt, and expected lists the files whose content must match afterwards. Every run extracts
// a.txt as "new a" and b.txt as "new b".
struct PolicyCase {
  const char* label;
  int32_t mode;
  std::vector<ReplaceAnswer> answers;
  std::vector<std::string> newNames;   // for Rename
  std::vector<std::string> existing;   // files present before, content "old"
  std::vector<std::pair<std::string, std::string>> expected;  // file, content after
  size_t expectedQuestions;
  int expectedCode;
  bool expectFatal;
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.label; }

class OverwritePolicyTest : public ExtractTest, public ::testing::WithParamInterface<PolicyCase> {};

// With a.txt and a(1).txt taken, auto-rename goes to a(2).txt. An empty answer queue keeps the
// file as No would. Cancel ends the process before b.txt is written.
std::vector<PolicyCase> PolicyCases() {
  using R = ReplaceAnswer;
  return {
      {"SkipAllKeepsTheFileUnasked", kOverwriteSkipAll, {}, {}, {"a.txt"},
       {{"a.txt", "old"}, {"b.txt", "new b"}}, 0, kExitOk, false},
      {"OverwriteAllReplacesUnasked", kOverwriteAll, {}, {}, {"a.txt", "b.txt"},
       {{"a.txt", "new a"}, {"b.txt", "new b"}}, 0, kExitOk, false},
      {"RenameTakesTheFirstFreeNumber", kOverwriteRename, {}, {}, {"a.txt", "a(1).txt"},
       {{"a.txt", "old"}, {"a(1).txt", "old"}, {"a(2).txt", "new a"}, {"b.txt", "new b"}}, 0,
       kExitOk, false},
      {"AnswerYes", kOverwriteAsk, {R::kYes}, {}, {"a.txt"},
       {{"a.txt", "new a"}, {"b.txt", "new b"}}, 1, kExitOk, false},
      {"AnswerNo", kOverwriteAsk, {R::kNo}, {}, {"a.txt"}, {{"a.txt", "old"}, {"b.txt", "new b"}},
       1, kExitOk, false},
      {"AnswerAllStopsAsking", kOverwriteAsk, {R::kAll}, {}, {"a.txt", "b.txt"},
       {{"a.txt", "new a"}, {"b.txt", "new b"}}, 1, kExitOk, false},
      {"AnswerRenameKeepsTheFolder", kOverwriteAsk, {R::kRename}, {"c.txt"}, {"a.txt"},
       {{"a.txt", "old"}, {"c.txt", "new a"}, {"b.txt", "new b"}}, 1, kExitOk, false},
      // a.txt goes to b.txt after a second question; b.txt's own question gets no
      // answer, so the file keeps what a.txt put there.
      {"RenameToATakenNameAsksAgain", kOverwriteAsk, {R::kRename, R::kYes}, {"b.txt"},
       {"a.txt", "b.txt"}, {{"a.txt", "old"}, {"b.txt", "new a"}}, 3, kExitOk, false},
      {"NoAnswerAtAllKeepsTheFile", kOverwriteAsk, {}, {}, {"a.txt"},
       {{"a.txt", "old"}, {"b.txt", "new b"}}, 1, kExitOk, false},
      {"AnswerCancelEndsTheRun", kOverwriteAsk, {R::kCancel}, {}, {"a.txt"}, {{"a.txt", "old"}},
       1, kExitCancelled, true},
  };
}

}  // namespace

TEST_P(OverwritePolicyTest, AppliesTheModeAndTheAnswers) {
  const PolicyCase& c = GetParam();
  for (const std::string& name : c.existing) WriteDestinationFile(name, "old");
  for (ReplaceAnswer answer : c.answers) ui.replaceAnswers.push_back(answer);
  // Each queued rename answer is accepted (true) with the given name.
  for (const std::string& name : c.newNames) ui.newNameAnswers.push_back({true, name});
  std::string path =
      WriteArchive("o.quz", Archive({Stored("a.txt", "new a"), Stored("b.txt", "new b")}));
  auto adjust = [&](ExtractOptions& o) { o.overwriteMode = c.mode; };
  if (c.expectFatal) {
    // The empty pattern accepts any stderr; only the exit code and the files left behind are
    // checked.
    EXPECT_EXIT(Run(path, adjust), ::testing::ExitedWithCode(c.expectedCode), "");
    for (const auto& file : c.expected) EXPECT_EQ(file.second, ReadDestinationFile(file.first));
    return;
  }
  EXPECT_EQ(c.expectedCode, Run(path, adjust)) << ui.Transcript();
  for (const auto& file : c.expected) EXPECT_EQ(file.second, ReadDestinationFile(file.first)) << file.first;
  EXPECT_EQ(c.expectedQuestions, ui.replaceQuestions.size());
  if (!ui.replaceQuestions.empty()) {
    // The first question always concerns a.txt by its full path, with newSize 5, the length of
    // "new a".
    EXPECT_EQ(destination + "/a.txt", ui.replaceQuestions[0].name);
    EXPECT_EQ(5u, ui.replaceQuestions[0].newSize);
  }
  // No stray outputs: every file below the destination is an expected one.
  for (const std::string& name : TreeUnderDestination()) {
    bool known = false;
    for (const auto& file : c.expected) known = known || file.first == name;
    for (const std::string& old : c.existing) known = known || old == name;
    EXPECT_TRUE(known) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OverwritePolicyTest, ::testing::ValuesIn(PolicyCases()),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(ExtractTest, ReadOnlyFileIsReplacedAndMissingFoldersCreated) {
  WriteDestinationFile("ro.txt", "old");
  // Mode 0444 clears every write bit. Overwrite-all must still replace the file, and the backslash
  // name must create new/deep on the way.
  chmod((destination + "/ro.txt").c_str(), 0444);
  std::string path =
      WriteArchive("r.quz", Archive({Stored("ro.txt", "fresh"), Stored("new\\deep\\f.txt", "deep")}));
  EXPECT_EQ(kExitOk, Run(path, [](ExtractOptions& o) { o.overwriteMode = kOverwriteAll; }))
      << ui.Transcript();
  EXPECT_EQ("fresh", ReadDestinationFile("ro.txt"));
  EXPECT_EQ("deep", ReadDestinationFile("new/deep/f.txt"));
}

TEST_F(ExtractTest, RenameWithAFolderReplacesTheWholeName) {
  WriteDestinationFile("dir/a.txt", "old");
  // Missing folders are created along '\' separators, as the system writes paths.
  std::string target = destination + "\\elsewhere\\b.txt";
  ui.replaceAnswers.push_back(ReplaceAnswer::kRename);
  ui.newNameAnswers.push_back({true, target});
  char name[kNameSize];
  // name is both input and output: CreateOutput writes the final chosen path back into it.
  snprintf(name, sizeof(name), "%s/dir/a.txt", destination.c_str());
  ExtractOptions options;
  DiskFile file;
  // Starts at true, so the check below sees CreateOutput clear it.
  bool skipped = true;
  ASSERT_TRUE(CreateOutput(options, &file, name, 0, 3, &skipped, kOverwriteAsk, nullptr));
  EXPECT_FALSE(skipped);
  EXPECT_EQ(target, std::string(name));
  file.Write("new", 3);
  file.Close();
  EXPECT_EQ("new", ReadDestinationFile("elsewhere/b.txt"));
  EXPECT_EQ("old", ReadDestinationFile("dir/a.txt"));
}

TEST_F(ExtractTest, AutoRenameNumbersBeforeTheExtension) {
  WriteDestinationFile("data", "x");
  WriteDestinationFile("report.txt", "x");
  struct RenameCase {
    std::string name;
    std::string expected;
  };
  // A name with an extension gets "(1)" before the dot; a name without one gets it appended.
  const RenameCase cases[] = {{"report.txt", "report(1).txt"}, {"data", "data(1)"}};
  for (const RenameCase& c : cases) {
    char name[kNameSize];
    snprintf(name, sizeof(name), "%s/%s", destination.c_str(), c.name.c_str());
    ASSERT_TRUE(AutoRename(name));
    EXPECT_EQ(destination + "/" + c.expected, std::string(name));
  }
  // No room for "(n)" in the 1024-byte buffer: the caller falls back to asking.
  char longName[kNameSize];
  // A name of 1015 characters is refused, and strlen shows it is left unchanged.
  memset(longName, 'n', 1015);
  longName[1015] = 0;
  EXPECT_FALSE(AutoRename(longName));
  EXPECT_EQ(1015u, strlen(longName));
}

TEST_F(ExtractTest, SolidArchiveDecodesRefusedAndUnselectedEntries) {
  // In this solid archive, a.txt is refused by the queued No and skip.bin is unselected. Both are
  // still logged, but only b.txt reaches the disk with new content.
  constexpr uint16_t kSolidArchive = 0x0008;
  WriteDestinationFile("a.txt", "old");
  ui.replaceAnswers.push_back(ReplaceAnswer::kNo);
  std::string path = WriteArchive(
      "s.quz", Archive({Stored("a.txt", "first"), Stored("skip.bin", "unselected", 0x0010),
                        Stored("b.txt", "second", 0x0010)},
                       kSolidArchive));
  masks = {"*.txt"};
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  EXPECT_EQ("old", ReadDestinationFile("a.txt"));
  EXPECT_EQ("second", ReadDestinationFile("b.txt"));
  EXPECT_TRUE(Logged("Extracting a.txt"));
  EXPECT_TRUE(Logged("Skipping skip.bin"));
  EXPECT_FALSE(DestinationHas("skip.bin"));
}
