// The start and the end of a run: switches and environment for child programs,
// and the exit code a run ends with.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "runtime/error_state.h"
#include "installer/session.h"
#include "runtime/run_state.h"
#include "installer/startup.h"
#include "platform/os.h"
#include "support/fake_ui.h"
#include "support/password.h"

namespace {

std::string Env(const char* name) {
  char value[2048] = {};
  uint32_t length = OsGetEnvironmentVariableA(name, value, sizeof(value));
  return length > 0 && length < sizeof(value) ? std::string(value) : std::string();
}

TEST(StartUpTest, ParsesTheCommandLineAndPublishesItToChildPrograms) {
  ScopedFakeUi fake;
  char arg0[] = "setup.exe";
  char arg1[] = "-s2";
  char arg2[] = "-dC:\\My Folder";
  char arg3[] = "-psecret";
  char* argv[] = {arg0, arg1, arg2, arg3};
  OsSetCommandLine(4, argv);
  std::string commandLine = OsGetCommandLineA();
  StartUp();
  // Windows keeps the process's real command line; there only the publishing
  // can be checked.
  if (commandLine.find("-s2") != std::string::npos) {
    EXPECT_EQ(session.script.silentMode, 2);
    EXPECT_STREQ(session.destinationArg, "C:\\My Folder");
    EXPECT_EQ(PasswordText(runState.passwordArg), "secret");
  }
  // The line without the password; the module's own path.
  char expected[1024];
  CommandLineForChildren(commandLine.c_str(), expected, sizeof(expected));
  EXPECT_EQ(Env("sfxcmd"), expected);
  EXPECT_EQ(Env("sfxcmd").find("secret"), std::string::npos);
  EXPECT_NE(session.ownPath[0], 0);
  EXPECT_EQ(Env("sfxname"), session.ownPath);
}

// Child programs inherit "sfxcmd": the password switch must not be in it, in any
// of the forms the switch parser accepts; everything else stays as typed.
TEST(StartUpTest, PublishedCommandLineLeavesOutThePassword) {
  struct Case {
    const char* line;
    const char* published;
  };
  const Case cases[] = {
      {"setup.exe -s2 -psecret -dC:\\x", "setup.exe -s2 -dC:\\x"},
      {"setup.exe \"-pmy secret\" -s", "setup.exe -s"},
      {"setup.exe /Psecret", "setup.exe"},
      {"setup.exe -sp\"a b\" -d\"C:\\My Folder\"", "setup.exe -sp\"a b\" -d\"C:\\My Folder\""},
      {"\"C:\\p dir\\-p.exe\" -s1", "\"C:\\p dir\\-p.exe\" -s1"},
      {"setup.exe\t-pX\t-el", "setup.exe\t-el"},
  };
  for (const Case& c : cases) {
    char out[256];
    CommandLineForChildren(c.line, out, sizeof(out));
    EXPECT_STREQ(out, c.published) << c.line;
  }
}

struct FinishCase {
  const char* label;
  int32_t recorded;
  int32_t cancelState;
  int32_t exitCode;
};

class FinishRunTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishRunTest, EndsWithTheRecordedCodeOr255WhenCancelled) {
  const FinishCase& c = GetParam();
  ScopedFakeUi fake;
  errorState.SetCode(c.recorded);
  runState.cancelState = c.cancelState;
  SetPassword(runState.dialogPassword, kPasswordSize, "typed");
  SetPassword(runState.passwordArg, kPasswordSize, "typed");
  EXPECT_EQ(FinishRun(), c.exitCode);
  EXPECT_EQ(runState.cancelState, kDialogClosed);
  // Passwords do not outlive the run.
  for (size_t i = 0; i < kPasswordSize; i++) {
    ASSERT_EQ(runState.dialogPassword[i], 0);
    ASSERT_EQ(runState.passwordArg[i], 0);
  }
}

const FinishCase kFinishCases[] = {
    {"Clean", 0, kRunning, 0},
    {"OnlyWarnings", 1, kRunning, 1},
    {"CancelledNothingElse", 0, kCancelled, 255},
    {"ClosedNothingElse", 0, kDialogClosed, 255},
    // Another code survives the cancel.
    {"CancelledAfterCrcError", 3, kCancelled, 3},
    {"CancelledAfterWarning", 1, kCancelled, 1},
};

INSTANTIATE_TEST_SUITE_P(Runs, FinishRunTest, ::testing::ValuesIn(kFinishCases),
                         [](const ::testing::TestParamInfo<FinishCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
