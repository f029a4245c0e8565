// The module's command line, token by token.
#include <gtest/gtest.h>

#include <string>

#include "installer/session.h"
#include "runtime/run_state.h"
#include "installer/switches.h"
#include "support/password.h"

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
  EXPECT_EQ(PasswordText(runState.passwordArg), c.password);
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
    {"setup.exe /D=C:\\Apps\\x", "C:\\Apps\\x", "", "", 0, false, false},
    {"setup.exe \"-d=C:\\My Apps\"", "C:\\My Apps", "", "", 0, false, false},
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
  EXPECT_EQ(PasswordText(runState.passwordArg), "xyz");

  ResetSession();
  std::string password(500, 'p');
  line = "setup.exe -p" + password;
  ParseSwitches(line.c_str());
  EXPECT_EQ(PasswordText(runState.passwordArg), std::string(127, 'p'));
  ResetSession();
}

// The wide command line gives the password its real characters, whatever the
// ANSI code page made of them ('?'), by the same token rules; the last -p wins,
// and the other switches are left to the narrow parser.
TEST(SwitchesWide, PasswordComesFromTheWideCommandLine) {
  struct Case {
    const char16_t* line;
    const char16_t* password;
  } cases[] = {
      {u"setup.exe -p\u5BC6\u7801", u"\u5BC6\u7801"},
      {u"\"C:\\my setup.exe\" /P\"two words \u00E4\" -s2", u"two words \u00E4"},
      {u"setup.exe -pfirst -d\"C:\\x\" -p\U0001F511", u"\U0001F511"},
      {u"setup.exe -dC:\\x -s", u"ascii-from-narrow"},  // no -p: the narrow one stays
      {u"-pprogram-path-is-not-a-switch", u"ascii-from-narrow"},
  };
  for (const Case& c : cases) {
    ResetSession();
    ParseSwitches("setup.exe -pascii-from-narrow");
    ParsePasswordSwitch(c.line);
    EXPECT_EQ(std::u16string(runState.passwordArg), c.password);
  }
  // Cut to 127 units like every password.
  ResetSession();
  std::u16string line = u"setup.exe -p" + std::u16string(300, u'\u5BC6');
  ParsePasswordSwitch(line.c_str());
  EXPECT_EQ(std::u16string(runState.passwordArg), std::u16string(127, u'\u5BC6'));
  ParsePasswordSwitch(nullptr);  // no wide line: nothing changes
  EXPECT_EQ(std::u16string(runState.passwordArg).size(), 127u);
  ResetSession();
}

}  // namespace
