// The module's command line, token by token.
#include <gtest/gtest.h>

#include <string>

#include "installer/session.h"
#include "runtime/run_state.h"
#include "installer/switches.h"

namespace {

struct SwitchCase {
  const char* line;
  const char* destination;
  const char* password;
  const char* setupArgs;
  int silentMode;
  bool silentFromCommandLine;
  bool elevated;
};

class SwitchesTest : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void SetUp() override { ResetSession(); }
  void TearDown() override { ResetSession(); }
};

TEST_P(SwitchesTest, FillsTheSessionFields) {
  const SwitchCase& c = GetParam();
  ParseSwitches(c.line);
  EXPECT_STREQ(session.destinationArg, c.destination);
  EXPECT_STREQ(runState.passwordArg, c.password);
  EXPECT_STREQ(session.setupArgs, c.setupArgs);
  EXPECT_EQ(session.script.silentMode, c.silentMode);
  EXPECT_EQ(session.silentFromCommandLine, c.silentFromCommandLine);
  EXPECT_EQ(session.elevatedRestart, c.elevated);
}

const SwitchCase kSwitchCases[] = {
    // line, destination, password, setup, silent, silentFromLine, elevated
    {"setup.exe", "", "", "", 0, false, false},
    {"", "", "", "", 0, false, false},
    {"   \t ", "", "", "", 0, false, false},
    // The program path is never a switch, even when it looks like one.
    {"-s2", "", "", "", 0, false, false},
    {"\"C:\\Program Files\\setup.exe\" -S2 \"-dC:\\My Folder\"", "C:\\My Folder", "", "", 2,
     true, false},
    {"setup.exe -pSecret", "", "Secret", "", 0, false, false},
    {"setup.exe \"-pmy secret\"", "", "my secret", "", 0, false, false},
    // Quotes toggle anywhere inside a token and are dropped.
    {"setup.exe -d\"C:\\a b\"\\c", "C:\\a b\\c", "", "", 0, false, false},
    {"setup.exe \"-d C:\\x\"", " C:\\x", "", "", 0, false, false},
    {"setup.exe /dD:\\out", "D:\\out", "", "", 0, false, false},
    {"setup.exe -el", "", "", "", 0, false, true},
    {"setup.exe /EL", "", "", "", 0, false, true},
    {"setup.exe -elx", "", "", "", 0, false, false},
    {"setup.exe -e", "", "", "", 0, false, false},
    {"setup.exe -s", "", "", "", 1, true, false},
    {"setup.exe -s1", "", "", "", 1, true, false},
    {"setup.exe -s2", "", "", "", 2, true, false},
    {"setup.exe -S2x", "", "", "", 2, true, false},
    {"setup.exe -s1junk", "", "", "", 1, true, false},
    {"setup.exe -sx", "", "", "", 0, false, false},
    {"setup.exe -s3", "", "", "", 0, false, false},
    {"setup.exe -sp", "", "", "", 0, false, false},
    {"setup.exe \"-sp/quiet /norestart\"", "", "", "/quiet /norestart", 0, false, false},
    {"setup.exe -SPx", "", "", "x", 0, false, false},
    // Later switches of the same kind win; -s2 then -s gives 1.
    {"setup.exe -s2 -s -da -db", "b", "", "", 1, true, false},
    // Tokens that are not switches, and unknown letters, are ignored.
    {"setup.exe file.txt -x -z1 - / -dOut", "Out", "", "", 0, false, false},
    // Tabs separate like spaces; an unterminated quote runs to the end.
    {"setup.exe\t-dA\t\"-pa b\tc", "A", "a b\tc", "", 0, false, false},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, SwitchesTest, ::testing::ValuesIn(kSwitchCases));

TEST(SwitchesLimits, NullLineSetsNothing) {
  ResetSession();
  ParseSwitches(nullptr);
  EXPECT_EQ(session.destinationArg[0], 0);
  EXPECT_EQ(session.script.silentMode, 0);
}

TEST(SwitchesLimits, LongTokensAreCutAndTheRestStillParses) {
  ResetSession();
  // A 3000-character destination is cut to 1021 characters (1023 kept in the
  // token, minus "-d"); the password after it still counts.
  std::string line = "setup.exe -d" + std::string(3000, 'a') + " -pxyz";
  ParseSwitches(line.c_str());
  EXPECT_EQ(std::string(session.destinationArg), std::string(1021, 'a'));
  EXPECT_STREQ(runState.passwordArg, "xyz");

  ResetSession();
  std::string password(500, 'p');
  line = "setup.exe -p" + password;
  ParseSwitches(line.c_str());
  EXPECT_EQ(std::string(runState.passwordArg), std::string(127, 'p'));
  ResetSession();
}

}  // namespace
