// The rules around the prompts: ask once, honour the overwrite settings, cancel.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "runtime/prompts.h"
#include "runtime/run_state.h"
#include "platform/os.h"
#include "support/fake_ui.h"
#include "support/password.h"

namespace {

// Checks that a password already held in runState.passwordArg is copied out for both request kinds
// without the fake UI being asked. Copying stops one slot short of the buffer size, so "fromCmd"
// in a 4-slot buffer becomes "fro" plus the terminator.
TEST(AskPasswordTest, CommandLinePasswordIsUsedWithoutAsking) {
  ScopedFakeUi fake;
  SetPassword(runState.passwordArg, kPasswordSize, "fromCmd");
  WChar out[kPasswordSize];
  EXPECT_TRUE(AskPassword(1, "a.txt", out, kPasswordSize));
  EXPECT_EQ(PasswordText(out), "fromCmd");
  EXPECT_TRUE(AskPassword(2, "setup.exe", out, kPasswordSize));
  EXPECT_TRUE(fake.ui.passwordQuestions.empty());
  // A short buffer gets a cut copy, still terminated.
  WChar small[4];
  EXPECT_TRUE(AskPassword(1, "a.txt", small, 4));
  EXPECT_EQ(PasswordText(small), "fro");
}

// Only one dialog answer is queued, so the second call can succeed only by reusing the password
// stored in runState.passwordArg by the first call.
TEST(AskPasswordTest, TypedPasswordIsAskedOnceAndKeptForTheRestart) {
  ScopedFakeUi fake;
  fake.ui.passwordAnswers = {{DialogResult::kOk, "typed secret"}};
  WChar out[kPasswordSize];
  EXPECT_TRUE(AskPassword(1, "first.txt", out, kPasswordSize));
  EXPECT_EQ(PasswordText(out), "typed secret");
  // Clearing out first shows that the second call writes the kept password again, rather than the
  // buffer merely keeping the old text.
  memset(out, 0, sizeof(out));
  EXPECT_TRUE(AskPassword(1, "second.txt", out, kPasswordSize));
  EXPECT_EQ(PasswordText(out), "typed secret");
  ASSERT_EQ(fake.ui.passwordQuestions.size(), 1u);
  EXPECT_EQ(fake.ui.passwordQuestions[0], "first.txt");
  // passwordKinds records the kind argument given to AskPassword, here 1.
  EXPECT_EQ(fake.ui.passwordKinds[0], 1);
  // The elevated restart passes passwordArg on with -p.
  EXPECT_EQ(PasswordText(runState.passwordArg), "typed secret");
  EXPECT_EQ(runState.cancelState, kRunning);
  // Never shown in the log.
  EXPECT_TRUE(fake.ui.lines.empty());
}

// Covers three outcomes. Cancel returns false, clears out and marks the run cancelled. An
// unshowable prompt returns false and clears out but leaves the run going and stores nothing. OK
// with empty text returns false and keeps nothing, so the next request asks again.
TEST(AskPasswordTest, CancelStopsTheRunButAFailedPromptDoesNot) {
  {
    ScopedFakeUi fake;
    fake.ui.passwordAnswers = {{DialogResult::kCancel, ""}};
    // The buffer starts non-empty so that the test can see a failing call clear it.
    WChar out[kPasswordSize] = u"stale";
    EXPECT_FALSE(AskPassword(2, "setup.exe", out, kPasswordSize));
    EXPECT_EQ(PasswordText(out), "");
    EXPECT_EQ(runState.cancelState, kCancelled);
    EXPECT_EQ(fake.ui.passwordKinds[0], 2);
  }
  {
    ScopedFakeUi fake;  // empty queue: the prompt cannot be shown
    WChar out[kPasswordSize] = u"stale";
    EXPECT_FALSE(AskPassword(1, "a.txt", out, kPasswordSize));
    EXPECT_EQ(PasswordText(out), "");
    EXPECT_EQ(runState.cancelState, kRunning);
    // Nothing was stored for later requests after the failed prompt.
    EXPECT_EQ(PasswordText(runState.passwordArg), "");
  }
  {
    // OK with an empty field is no password, and the next request asks again.
    ScopedFakeUi fake;
    // The second answer is consumed only because the first, empty answer was not kept.
    fake.ui.passwordAnswers = {{DialogResult::kOk, ""}, {DialogResult::kOk, "second"}};
    WChar out[kPasswordSize];
    EXPECT_FALSE(AskPassword(1, "a.txt", out, kPasswordSize));
    EXPECT_TRUE(AskPassword(1, "b.txt", out, kPasswordSize));
    EXPECT_EQ(PasswordText(out), "second");
  }
}

// The first queued answer accepts with a path that replaces name in place. The second declines, so
// that AskNextVolume returns false.
TEST(AskNextVolumeTest, PassesTheUsersAnswerThrough) {
  ScopedFakeUi fake;
  fake.ui.volumeAnswers = {{true, "E:\\setup.part2.quz"}, {false, ""}};
  char name[kNameSize] = "setup.part2.quz";
  EXPECT_TRUE(AskNextVolume(name));
  EXPECT_STREQ(name, "E:\\setup.part2.quz");
  EXPECT_FALSE(AskNextVolume(name));
  // The question carries the name as it was before the answer overwrote it.
  EXPECT_EQ(fake.ui.volumeQuestions[0], "setup.part2.quz");
  // Cancel here only returns false; the volume code decides what follows.
  EXPECT_EQ(runState.cancelState, kRunning);
}

// One row of the AskReplace table. It holds the starting settings and the queued button and rename
// answers. It then holds the expected answer character, the number of replace questions, the
// settings and cancelState afterwards, and the name left in the buffer.
struct ReplaceCase {
  const char* label;
  bool overwriteAll;
  bool skipExisting;
  std::vector<ReplaceAnswer> buttons;
  std::vector<FakeUi::NameAnswer> renames;
  char expected;
  int questions;
  bool overwriteAllAfter;
  bool skipExistingAfter;
  int cancelAfter;
  const char* nameAfter;
};

class AskReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

// Sets both settings, queues the row's answers, calls AskReplace once and compares every outcome
// with the row.
TEST_P(AskReplaceTest, AnswersByButtonAndSettings) {
  const ReplaceCase& c = GetParam();
  ScopedFakeUi fake;
  runState.overwriteAll = c.overwriteAll;
  runState.skipExisting = c.skipExisting;
  fake.ui.replaceAnswers.assign(c.buttons.begin(), c.buttons.end());
  fake.ui.newNameAnswers.assign(c.renames.begin(), c.renames.end());
  char name[kNameSize] = "out\\readme.txt";
  char answer = 0;
  // 4400001234 is above 2^32 (4294967296), so a size squeezed through 32 bits would arrive changed
  // and fail the newSize check below.
  AskReplace(&answer, name, 4400001234ull, 0x5A215C00);
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(static_cast<int>(fake.ui.replaceQuestions.size()), c.questions);
  EXPECT_EQ(runState.overwriteAll, c.overwriteAllAfter);
  EXPECT_EQ(runState.skipExisting, c.skipExistingAfter);
  EXPECT_EQ(runState.cancelState, c.cancelAfter);
  EXPECT_STREQ(name, c.nameAfter);
  // Every question asked, including the repeat after a cancelled rename, must carry the original
  // name, size and time.
  for (const ReplaceQuestion& q : fake.ui.replaceQuestions) {
    EXPECT_EQ(q.name, "out\\readme.txt");
    EXPECT_EQ(q.newSize, 4400001234ull);  // all 64 bits
    EXPECT_EQ(q.newDosTime, 0x5A215C00u);
  }
}

using RA = ReplaceAnswer;
// Rows follow ReplaceCase's field order. Only the Cancel row expects cancelState to change, and
// only Rename leaves a different name.
const ReplaceCase kReplaceCases[] = {
    {"Yes", false, false, {RA::kYes}, {}, 'Y', 1, false, false, 0, "out\\readme.txt"},
    {"No", false, false, {RA::kNo}, {}, 'N', 1, false, false, 0, "out\\readme.txt"},
    {"YesToAll", false, false, {RA::kAll}, {}, 'Y', 1, true, false, 0, "out\\readme.txt"},
    {"NoToAll", false, false, {RA::kNoToAll}, {}, 'N', 1, false, true, 0, "out\\readme.txt"},
    {"Cancel", false, false, {RA::kCancel}, {}, 'C', 1, false, false, 1, "out\\readme.txt"},
    {"Rename", false, false, {RA::kRename}, {{true, "new.txt"}}, 'R', 1, false, false, 0,
     "new.txt"},
    // Cancel in the rename question asks about the same file again.
    {"RenameCancelled", false, false, {RA::kRename, RA::kNo}, {{false, ""}}, 'N', 2, false,
     false, 0, "out\\readme.txt"},
    // No way to ask: the existing file is kept rather than asking forever.
    {"NotShown", false, false, {}, {}, 'N', 1, false, false, 0, "out\\readme.txt"},
    // Settings answer without a question; overwriteAll is tested first.
    {"PresetAll", true, false, {}, {}, 'Y', 0, true, false, 0, "out\\readme.txt"},
    {"PresetSkip", false, true, {}, {}, 'N', 0, false, true, 0, "out\\readme.txt"},
    {"PresetBoth", true, true, {}, {}, 'Y', 0, true, true, 0, "out\\readme.txt"},
};

// The lambda names each generated test after its row's label, for example
// Buttons/AskReplaceTest.AnswersByButtonAndSettings/YesToAll. Labels therefore must be unique and
// contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Buttons, AskReplaceTest, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                           return std::string(info.param.label);
                         });

// Each half queues one button for two calls, so the second call succeeds only if the setting from
// the first answer is kept and consulted.
TEST(AskReplaceSettings, AllAndNoToAllAnswerEveryLaterFile) {
  ScopedFakeUi fake;
  fake.ui.replaceAnswers = {RA::kAll};
  char name[kNameSize] = "a.txt";
  char answer = 0;
  AskReplace(&answer, name, 1, 0);
  AskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(fake.ui.replaceQuestions.size(), 1u);

  ScopedFakeUi fake2;
  fake2.ui.replaceAnswers = {RA::kNoToAll};
  AskReplace(&answer, name, 1, 0);
  // Resetting answer shows that the second call writes 'N' itself, rather than the earlier value
  // remaining.
  answer = 0;
  AskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(fake2.ui.replaceQuestions.size(), 1u);
}

TEST(AskReplaceSettings, YesClearsTheReadOnlyAttribute) {
  ScopedFakeUi fake;
  std::string path = ::testing::TempDir() + "replace_readonly.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_TRUE(OsSetFileAttributesA(path.c_str(), kAttrReadOnly));
  // Guards against a platform that ignores the attribute call, which would let the final check
  // pass without AskReplace doing anything.
  ASSERT_NE(OsGetFileAttributesA(path.c_str()) & kAttrReadOnly, 0u);
  fake.ui.replaceAnswers = {RA::kYes};
  char name[kNameSize];
  snprintf(name, sizeof(name), "%s", path.c_str());
  char answer = 0;
  AskReplace(&answer, name, 0, 0);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(OsGetFileAttributesA(path.c_str()) & kAttrReadOnly, 0u);
  // Reached only when no ASSERT above failed, since a failing ASSERT returns from the test body.
  remove(path.c_str());
}

}  // namespace
