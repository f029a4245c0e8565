// The installation script: reading lines, fields and blocks, and what each command
// does in its stage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/script.h"
#include "installer/session.h"
#include "platform/memory.h"
#include "runtime/run_state.h"
#include "support/installer_fixture.h"

namespace {

// Registry key under which tests plant ProgramFilesDir; a bare Path name is joined to that value,
// so "Path=MyApp" becomes "C:\Program Files\MyApp".
constexpr const char* kProgramsKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// One ReadScriptLine input with the key, value and '=' flag it should yield.
struct LineCase {
  const char* text;
  const char* key;
  const char* value;
  bool hasEquals;
  const char* rest;  // what the next call starts with
};

// Mixes in InstallerTest so each case can reach host.knownVariables, which drives %NAME% expansion
// in values.
class ScriptLineTest : public InstallerTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ScriptLineTest, SplitsKeyAndValue) {
  const LineCase& c = GetParam();
  // Only APP is known, so "%APP%" expands to "Tool" while the unknown "%NONE%" is kept literally.
  host.knownVariables["APP"] = "Tool";
  char key[kScriptLineSize];
  char value[kScriptLineSize];
  bool truncated;
  bool hasEquals;
  // The return value points just past the consumed line ending; truncated and hasEquals are
  // out-parameters filled for every line.
  const char* next = ReadScriptLine(c.text, key, value, sizeof(key), &truncated, &hasEquals);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(key, c.key);
  EXPECT_STREQ(value, c.value);
  EXPECT_EQ(hasEquals, c.hasEquals);
  EXPECT_FALSE(truncated);
  EXPECT_STREQ(next, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptLineTest,
    ::testing::Values(
        // No trimming: the key keeps its space and matches no command.
        LineCase{"Path = x\r\nNext", "Path ", " x", true, "Next"},
        LineCase{"Setup=a=b\nNext", "Setup", "a=b", true, "Next"},
        LineCase{"Silent\r\n", "Silent", "", false, ""},
        LineCase{"Path=%APP%\\%NONE%", "Path", "Tool\\%NONE%", true, ""},
        // CR skips the next character unseen, but never the terminator.
        LineCase{"Title=a\rXb", "Title", "a", true, "b"},
        LineCase{"Title=a\r", "Title", "a", true, ""},
        LineCase{"\r\nPath=x", "", "", false, "Path=x"}));

// "Text=" plus 5000 'a' is 5005 characters; the cut keeps 4 key characters, the '=' and 4090 value
// characters (4095 in all), and the call reports truncated.
TEST_F(InstallerTest, LongLineIsCutAndItsRestReadAsTheNextLine) {
  std::string line = "Text=" + std::string(5000, 'a');
  char key[kScriptLineSize];
  char value[kScriptLineSize];
  bool truncated;
  bool hasEquals;
  const char* next = ReadScriptLine(line.c_str(), key, value, sizeof(key), &truncated, &hasEquals);
  EXPECT_TRUE(truncated);
  EXPECT_STREQ(key, "Text");
  EXPECT_EQ(std::string(value).size(), 4095u - 5u);  // the '=' counts as a character
  // 5000 - 4090 leaves 910 'a' for the following call, which reads them as a line without '='.
  EXPECT_EQ(std::string(next).size(), 5000u - 4090u);
  // Both empty and null input return nullptr, which is how a caller detects the end of the script.
  EXPECT_EQ(ReadScriptLine("", key, value, sizeof(key), &truncated, &hasEquals), nullptr);
  EXPECT_EQ(ReadScriptLine(nullptr, key, value, sizeof(key), &truncated, &hasEquals), nullptr);
}

// A quoted part and the text after it join into one field, doubled quotes give a literal quote,
// blanks after a comma are skipped but leading blanks of the first field stay, and an unmatched
// quote is kept as is.
TEST(ScriptFieldTest, QuotesAndCommas) {
  struct Case {
    const char* value;
    std::vector<std::string> fields;
  } cases[] = {
      {"\"C:\\My Files\\a.exe\" /x", {"C:\\My Files\\a.exe /x"}},
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\"\",x", {"", "x"}},
      {"say \"\"hi\"\"", {"say \"hi\""}},
      {"a,  \tb", {"a", "b"}},
      {"  lead,x", {"  lead", "x"}},
      {"lone \" quote", {"lone \" quote"}},
      {"D,\"\"notepad.exe\"\",,Editor,Edit", {"D", "\"notepad.exe\"", "", "Editor", "Edit"}},
  };
  for (const Case& c : cases) {
    const char* p = c.value;
    char field[kScriptLineSize];
    // Six calls against at most five fields, so calls past the last field must still return a
    // pointer that accepts further calls and yield empty fields.
    for (size_t i = 0; i < 6; i++) {
      p = SplitField(p, field, sizeof(field));
      std::string expected = i < c.fields.size() ? c.fields[i] : "";
      EXPECT_EQ(field, expected) << c.value << " field " << i + 1;
    }
  }
}

// The leading "{" line is dropped, trailing spaces are trimmed ("Hello   " gives "Hello"), each
// kept line ends in CRLF, and reading stops at "}".
TEST(ScriptTextTest, BlocksAndEscapes) {
  struct Case {
    const char* src;
    const char* text;
  } blocks[] = {
      {"{\r\nHello   \r\n}\r\nTitle=x", "Hello\r\n"},
      {"one\r\n{\r\ntwo\r\n", "one\r\n{\r\ntwo\r\n"},  // '{' is skipped only before any text
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},              // no '}': the block runs to the end
      {"}", ""},
  };
  for (const auto& c : blocks) {
    // ReadTextBlock returns a heap buffer the caller releases with MemFree.
    char* text = ReadTextBlock(c.src);
    EXPECT_STREQ(text, c.text) << c.src;
    MemFree(text);
  }
  // UnescapeMessage works in place: backslash-n becomes a newline, a doubled backslash becomes
  // one, and a backslash before any other character is left alone, so "c:\temp" survives.
  struct Escape {
    const char* in;
    const char* out;
  } escapes[] = {{"Line one\\nLine two", "Line one\nLine two"},
                 {"a\\\\nb", "a\\nb"},
                 {"c:\\temp", "c:\\temp"}};
  for (const auto& e : escapes) {
    std::string text = e.in;
    UnescapeMessage(&text[0]);
    EXPECT_STREQ(text.c_str(), e.out);
  }
}

// Each line is 4000 characters plus CRLF, 4002 in all; 16 lines give 64032, and a 17th would reach
// 68034, beyond 65531, so the block ends after 16 whole lines.
TEST(ScriptTextTest, AnOverlongBlockStopsBeforeTheLineThatWouldNotFit) {
  std::string line(4000, 'x');
  std::string src;
  for (int i = 0; i < 20; i++) src += line + "\r\n";
  char* text = ReadTextBlock(src.c_str());
  size_t length = strlen(text);
  EXPECT_EQ(length, 16u * 4002u);  // the 17th line would pass 65531 characters
  MemFree(text);
}

// A ".." that is a whole path component climbs and is refused, even with a trailing space or as
// "..."; drive letters with or without a backslash, and leading "\" or "/", are refused, while
// ".." inside a name such as "a..b" is allowed.
TEST(ScriptPathTest, StaysInsideRejectsClimbingAndOtherRoots) {
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {{"*.*", true},        {"old\\*.dll", true}, {"a..b", true},
               {"..\\x", false},     {"a\\..\\..\\x", false}, {"\\Windows", false},
               {"C:\\x", false},     {"C:x", false},      {"/etc", false},
               {"a\\.. \\b", false}, {"...\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(StaysInside(c.path), c.inside) << c.path;
}

// --- Commands ---

TEST_F(InstallerTest, PathForms) {
  // A ".\" prefix is dropped, quotes are stripped, the command name matches in lower case, a UNC
  // path is kept, and a later Path line overrides an earlier one.
  struct Case {
    const char* script;
    const char* destination;
  } cases[] = {
      {"Path=.\\sub", "sub"},
      {"Path=\"C:\\Apps\"", "C:\\Apps"},
      {"path=c:\\x", "c:\\x"},
      {"Path = C:\\x", "(unchanged)"},
      {"Path=\\\\server\\share", "\\\\server\\share"},
      {"Path=MyApp", "C:\\Program Files\\MyApp"},
      {"Path=a\r\nPath=b", "C:\\Program Files\\b"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh session, and the "(unchanged)" marker shows when no Path
    // command took effect, as with the spaced key "Path ".
    ResetSession();
    host.destination = "(unchanged)";
    host.SetRegistry(RegistryRoot::kLocalMachine, kProgramsKey, "ProgramFilesDir", "C:\\Program Files");
    SetScript(c.script);
    RunScript(kStageDialog);
    EXPECT_EQ(host.destination, c.destination) << c.script;
  }
}

// With no ProgramFilesDir value the bare name is used unchanged and is the only choice offered.
TEST_F(InstallerTest, PathWithoutProgramsFolderAndWithDestinationSwitch) {
  SetScript("Path=MyApp");
  RunScript(kStageDialog);
  EXPECT_EQ(host.destination, "MyApp");
  EXPECT_EQ(host.destinationChoices, std::vector<std::string>{"MyApp"});

  // A destination given on the command line wins over the script's Path in the dialog stage.
  host.destination = "D:\\given";
  strcpy(session.destinationArg, "D:\\given");
  RunScript(kStageDialog);
  EXPECT_EQ(host.destination, "D:\\given");
  // Path acts only in its stage.
  session.destinationArg[0] = 0;
  for (int stage : {1, 2, 3, 4, 5, 6, 7}) RunScript(stage);
  EXPECT_EQ(host.destination, "D:\\given");
}

// The saved location lives under the current user's key; SavePath must already have been seen for
// it to replace the computed default.
TEST_F(InstallerTest, SavedDestinationReplacesTheDefaultAndBothAreOffered) {
  host.SetRegistry(RegistryRoot::kLocalMachine, kProgramsKey, "ProgramFilesDir", "C:\\Program Files");
  host.SetRegistry(RegistryRoot::kCurrentUser, "Software\\Korvex SFX", "C%%Program Files%App",
                   "D:\\Tools\\App");
  SetScript("SavePath\r\nPath=App");
  // Without SavePath in effect, the saved value is ignored and the default path is used.
  RunScript(kStageDialog);  // SavePath not yet seen: the saved value is ignored
  EXPECT_EQ(host.destination, "C:\\Program Files\\App");
  // Cleared so that only the choices offered by the second dialog run are compared.
  host.destinationChoices.clear();
  // The prepare stage registers SavePath, so the following dialog run offers the default and the
  // saved path and picks the saved one, while defaultPath keeps the computed default.
  RunScript(kStagePrepare);
  RunScript(kStageDialog);
  EXPECT_EQ(host.destination, "D:\\Tools\\App");
  EXPECT_EQ(host.destinationChoices,
            (std::vector<std::string>{"C:\\Program Files\\App", "D:\\Tools\\App"}));
  EXPECT_STREQ(session.script.defaultPath, "C:\\Program Files\\App");
}

// Text lines are joined with "<br>", and a bare Text adds its block raw; the block line "Title=X"
// ends up in the text and also sets the caption.
TEST_F(InstallerTest, TextTitleAndBlockLinesThatLookLikeCommands) {
  SetScript("Text=a\r\nText=b\r\nText\r\n{\r\nTitle=X\r\n}\r\n");
  RunScript(kStageDialog);
  EXPECT_STREQ(session.script.text, "a<br>b<br>Title=X\r\n");
  EXPECT_EQ(host.caption, "X");
  RunScript(kStageDelete);  // no stage-0 effects elsewhere
  EXPECT_STREQ(session.script.text, "a<br>b<br>Title=X\r\n");
}

// Bare Silent or an unparsable value gives 2, "=1" gives 1, and "=0" lowers 2 to 0 but leaves 1
// alone; bare Overwrite sets overwriteAll, "=2" sets skipExisting, and a later line replaces an
// earlier one.
TEST_F(InstallerTest, SilentAndOverwriteActInEveryStage) {
  struct Case {
    int modeBefore;
    const char* script;
    int modeAfter;
    bool overwriteAll;
    bool skipExisting;
  } cases[] = {
      {0, "Silent", 2, false, false},      {0, "Silent=1", 1, false, false},
      {2, "Silent=1", 1, false, false},    {1, "Silent=0", 1, false, false},
      {2, "Silent=0", 0, false, false},    {0, "Silent=x", 2, false, false},
      {0, "Overwrite", 0, true, false},    {0, "Overwrite=2", 0, false, true},
      {0, "Overwrite=1\r\nOverwrite=x", 0, true, false},
      {0, "Overwrite=2\r\nOverwrite=0", 0, false, false},
  };
  for (const auto& c : cases) {
    // Stages 0, 4 and 7 are sampled to show the effect does not depend on the stage.
    for (int stage : {0, 4, 7}) {
      ResetSession();
      session.script.silentMode = c.modeBefore;
      SetScript(c.script);
      RunScript(stage);
      EXPECT_EQ(session.script.silentMode, c.modeAfter) << c.script << " stage " << stage;
      EXPECT_EQ(runState.overwriteAll, c.overwriteAll) << c.script;
      EXPECT_EQ(runState.skipExisting, c.skipExisting) << c.script;
    }
  }
}

// The value becomes the caption and the following block becomes the text, both only in
// kStageLicense.
TEST_F(InstallerTest, LicenseTakesCaptionAndBlockInItsStageOnly) {
  SetScript("License=Agreement\r\n{\r\nTerms\r\n}\r\n");
  RunScript(kStageDialog);
  EXPECT_EQ(session.script.licenseText, nullptr);
  RunScript(kStageLicense);
  ASSERT_NE(session.script.licenseText, nullptr);
  EXPECT_STREQ(session.script.licenseText, "Terms\r\n");
  EXPECT_STREQ(session.script.licenseCaption, "Agreement");
}

// Prepare turns on tempMode and forces silentMode 2; the temp-folder stage picks the first unused
// QuzSFX number, asks its question, and leaves creating the folder to a later step.
TEST_F(InstallerTest, TempModeNamesAFreshFolderAndAsks) {
  host.tempFolder = HostScratch();
  // QuzSFX0 already exists, so numbering moves on to QuzSFX1.
  MakeFile("QuzSFX0/taken");
  SetScript("TempMode=Install now?@Setup");
  RunScript(kStagePrepare);
  EXPECT_TRUE(session.script.tempMode);
  EXPECT_EQ(session.script.silentMode, 2);
  // Queued before the stage runs, because the question is asked during RunScript.
  host.messageBoxAnswers.push_back(MessageBoxAnswer::kYes);
  RunScript(kStageTempFolder);
  EXPECT_EQ(host.destination, HostScratch() + "\\QuzSFX1");
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, "Install now?");
  EXPECT_EQ(host.messageBoxes[0].caption, "Setup");
  EXPECT_EQ(runState.cancelState, kRunning);
  EXPECT_FALSE(Exists("QuzSFX1"));  // made by Install, not here
}

// With a comma, fields split the question from the caption and '@' stays literal; without one, '@'
// splits them unless nothing follows it, in which case the whole value is the question.
TEST_F(InstallerTest, TempModeQuestionForms) {
  struct Case {
    const char* script;
    const char* question;
    const char* caption;
  } cases[] = {
      {"TempMode=Line one\\nLine two,Setup", "Line one\nLine two", "Setup"},
      {"TempMode=a@b,c", "a@b", "c"},  // a comma: fields decide
      {"TempMode=Ask@", "Ask@", ""},   // nothing after '@'
  };
  host.tempFolder = HostScratch();
  for (const auto& c : cases) {
    host.messageBoxes.clear();
    SetScript(c.script);
    RunScript(kStageTempFolder);
    ASSERT_EQ(host.messageBoxes.size(), 1u) << c.script;
    EXPECT_EQ(host.messageBoxes[0].text, c.question);
    EXPECT_EQ(host.messageBoxes[0].caption, c.caption);
  }
}

// Answering No marks the run declined, cancels it and ends the dialog with result 1.
TEST_F(InstallerTest, TempModeDeclinedOrSilencedByTheCommandLine) {
  host.tempFolder = HostScratch();
  SetScript("TempMode=Go?@Setup");
  host.messageBoxAnswers.push_back(MessageBoxAnswer::kNo);
  RunScript(kStageTempFolder);
  EXPECT_TRUE(session.script.tempDeclined);
  EXPECT_EQ(runState.cancelState, kCancelled);
  EXPECT_EQ(host.endDialogResults, std::vector<int>{1});

  ResetSession();
  SetScript("TempMode=Go?@Setup");
  // A silent command line suppresses the question entirely.
  session.silentFromCommandLine = true;
  RunScript(kStageTempFolder);
  // messageBoxes is not cleared between runs here, so a count of one means the second run asked
  // nothing.
  EXPECT_TRUE(host.messageBoxes.size() == 1u);  // only the first run asked
  EXPECT_FALSE(session.script.tempDeclined);
}

TEST_F(InstallerTest, DeleteRemovesMatchesInsideTheDestinationOnly) {
  MakeFile("dest/old.dll");
  MakeFile("dest/keep.txt");
  MakeFile("dest/cache/a.bin");
  MakeFile("outside.dll");
  // Relative Delete patterns resolve against the current folder, which the test places at dest.
  std::filesystem::current_path(scratch + "/dest");
  SetScript("Delete=*.dll\r\nDelete=cache\r\nDelete=..\\*.dll\r\nDelete=" + HostScratch() +
            "\\outside.dll\r\n");
  // Only kStageDelete removes files.
  RunScript(kStageDialog);  // other stages leave files alone
  EXPECT_TRUE(Exists("dest/old.dll"));
  RunScript(kStageDelete);
  EXPECT_FALSE(Exists("dest/old.dll"));
  EXPECT_TRUE(Exists("dest/keep.txt"));
  EXPECT_FALSE(Exists("dest/cache"));
  EXPECT_TRUE(Exists("outside.dll"));
  // The cache folder goes through the host's tree removal; the "..\" pattern and the absolute
  // outside path both remove nothing.
  EXPECT_EQ(host.removedTrees.size(), 1u);
}

// If a folder survives removal, it is renamed to name.N.tmp with the first free N, and that name
// is queued for deletion at restart.
TEST_F(InstallerTest, DeleteMovesWhatCannotBeRemovedAsideForTheRestart) {
  MakeFile("busy/inside");
  MakeFile("busy.0.tmp");  // taken: the next number is used
  host.removeTreesForReal = false;  // the folder stays, as a file in use would
  SetScript("Delete=busy");
  RunScript(kStageDelete);
  EXPECT_FALSE(Exists("busy"));
  EXPECT_TRUE(Exists("busy.1.tmp/inside"));
  EXPECT_EQ(host.deleteAtRestart, std::vector<std::string>{HostScratch() + "\\busy.1.tmp"});
}

// Fields are type, target with arguments, group folder, description, link name and icon; D and
// unknown letters go to the Desktop and P to Programs, and without a link name the target text
// plus ".lnk" is used.
TEST_F(InstallerTest, ShortcutTargetsNamesAndFolders) {
  MakeFile("app.exe");
  MakeFile("notepad.exe");
  host.specialFolders[SpecialFolder::kDesktop] = HostScratch() + "\\Desktop";
  host.specialFolders[SpecialFolder::kPrograms] = HostScratch() + "\\Programs";
  SetScript(
      "Shortcut=D,\"\"notepad.exe\"\",,Editor,Edit\r\n"
      "Shortcut=P,app.exe -s,My Group\r\n"
      "Shortcut=x,app.exe /q /r,,,Tool.LNK,app.ico\r\n"
      "Shortcut=P,app.exe,..\\..\\Escaped\r\n");
  RunScript(kStageShortcuts);
  std::string dest = HostScratch();
  // Three, not four: the shortcut whose group climbs out with "..\..\" is skipped and its folder
  // is never created.
  ASSERT_EQ(host.shortcuts.size(), 3u);
  EXPECT_EQ(host.shortcuts[0].target, dest + "\\notepad.exe");
  EXPECT_EQ(host.shortcuts[0].linkFile, dest + "\\Desktop\\Edit.lnk");
  EXPECT_EQ(host.shortcuts[0].description, "Editor");
  EXPECT_EQ(host.shortcuts[0].arguments, "(null)");
  EXPECT_EQ(host.shortcuts[0].workingFolder, dest);

  EXPECT_EQ(host.shortcuts[1].target, dest + "\\app.exe");
  EXPECT_EQ(host.shortcuts[1].linkFile, dest + "\\Programs\\My Group\\app.exe -s.lnk");
  EXPECT_EQ(host.shortcuts[1].arguments, "-s");
  EXPECT_TRUE(Exists("Programs/My Group"));

  EXPECT_EQ(host.shortcuts[2].linkFile, dest + "\\Desktop\\Tool.LNK");
  EXPECT_EQ(host.shortcuts[2].arguments, "/q /r");
  EXPECT_EQ(host.shortcuts[2].icon, "app.ico");
  // Each created shortcut notifies its folder, with a trailing backslash, in script order.
  EXPECT_EQ(host.notifiedFolders,
            (std::vector<std::string>{dest + "\\Desktop\\", dest + "\\Programs\\My Group\\",
                                      dest + "\\Desktop\\"}));
  EXPECT_FALSE(Exists("Escaped"));
}

// Without a script, no stage shows a message box or changes the caption.
TEST_F(InstallerTest, NoScriptNoStage) {
  for (int stage = 0; stage < 8; stage++) RunScript(stage);
  EXPECT_TRUE(host.messageBoxes.empty());
  EXPECT_EQ(host.caption, "(template caption)");
}

}  // namespace
