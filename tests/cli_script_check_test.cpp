// The check of an installer's script before it ships: every line the installer
// would skip or read otherwise than meant is named with its line, and a sound
// script passes without a word.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/script_check.h"
#include "pack/comment_text.h"

namespace {

std::vector<ScriptNote> Check(const std::string& script, const std::vector<std::u16string>& names) {
  return CheckScript(PrepareComment(std::vector<uint8_t>(script.begin(), script.end())), names);
}

std::string Shown(const std::vector<ScriptNote>& notes) {
  std::string text;
  for (const ScriptNote& note : notes) text += std::to_string(note.line) + ": " + note.text + "\n";
  return text;
}

std::string ReadSource(const char* relative) {
  std::ifstream file(std::string(QUZ_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::vector<std::u16string> kApp = {u"myapp.exe", u"readme.txt", u"bin", u"bin\\tool.exe",
                                          u"prepare.exe", u"My App\\setup.exe"};

struct NoteCase {
  const char* what;
  std::string script;
  size_t line;  // of the one note expected
  std::vector<std::string> says;     // parts of its text
  std::vector<std::string> saysNot;  // and what it must not claim
};

// One note per faulty line, at the line of the file (CR LF, LF and UTF-8 alike).
TEST(ScriptCheck, EachFaultIsOneNoteAtItsLine) {
  const std::string longPath(1024, 'p');
  std::string fullBlock = "Text\r\n{\r\n";
  for (int i = 0; i < 70; i++) fullBlock += std::string(1000, 'a') + "\r\n";
  fullBlock += "}\r\nTitle=x\r\n";
  const std::string longCommand = "C:\\" + std::string(1007, 's') + ".exe";
  const NoteCase cases[] = {
      // Keywords that are no command.
      {"misspelt keyword", "Title=x\r\nTitel=My App\r\n", 2, {"'Titel' is no command", "did you mean Title?"}, {}},
      {"swapped letters", "Overwirte=1\n", 1, {"'Overwirte'", "did you mean Overwrite?"}, {}},
      {"lone keyword", "SavePth\n", 1, {"did you mean SavePath?"}, {}},
      {"nothing close", "Frobnicate=1\n", 1, {"'Frobnicate' is no command", "ignores the line"}, {"did you mean"}},
      {"space before the equals sign", "Path = C:\\x\n", 1, {"'Path ' is no command", "no space", "write Path=C:\\x"}, {}},
      {"space before the keyword", "  Title=x\n", 1, {"no space", "write Title=x"}, {}},
      {"value without equals sign", "Silent 2\n", 1, {"'Silent 2' is no command", "Silent=2"}, {}},
      // Commands the installer skips.
      {"Path too long", "Path=" + longPath + "\n", 1, {"skips this Path", "1024 characters"}, {}},
      {"Setup too long", "Setup=" + longCommand + "\n", 1, {"skips this Setup", "1014 characters"}, {}},
      {"Presetup too long", "Presetup=" + longCommand + "\n", 1, {"skips this Presetup"}, {}},
      {"Silent out of range", "Silent=5\n", 1, {"Silent=5 is no mode"}, {}},
      {"Silent as a word", "Silent=no\n", 1, {"reads Silent=no as Silent=2"}, {}},
      {"Overwrite out of range", "Overwrite=yes\n", 1, {"skips Overwrite=yes"}, {}},
      {"Text block never closes", "Text\n{\nHello\nTitle=x\n", 1, {"this Text never closes"}, {}},
      {"License block never closes", "Title=x\nLicense=Terms\n{\nUse it.\n", 2, {"this License never closes"}, {}},
      {"block line also a command", "Text\n{\nHello\nPath=C:\\x\n}\n", 4,
       {"Text block (line 1)", "also carried out as a Path command"}, {}},
      {"Text block too long", fullBlock, 1, {"passes 65,531 characters", "from line 68 on"}, {}},
      {"Delete out of the destination", "Delete=..\\other\n", 1, {"skips Delete=..\\other"}, {}},
      {"shortcut folder out of its place", "Shortcut=P,readme.txt,..\\..\\x\n", 1, {"skips this Shortcut"}, {}},
      {"shortcut place unknown", "Shortcut=M,readme.txt\n", 1, {"'M'", "goes on the desktop"}, {}},
      // Programs and targets the archive does not hold.
      {"Setup in a folder of the archive", "Setup=myapp.exe\n", 1,
       {"Setup program myapp.exe is not in the archive; app/myapp.exe is", "-C app ."}, {}},
      {"Setup deeper in the archive", "Setup=helper.exe\n", 1,
       {"helper.exe is not in the archive; app/lib/helper.exe is"}, {"-C"}},
      {"Setup with a slash after a file", "Setup=readme.txt/S\n", 1,
       {"looks for the program readme.txt/S, with the parameters '/S'"}, {"not in the archive"}},
      {"Setup near a name", "Setup=readme.tx\n", 1, {"readme.tx is not in the archive; readme.txt is"}, {}},
      {"Setup from the user's system", "Setup=notepad.exe readme.txt\n", 1,
       {"notepad.exe is not in the archive", "user's computer"}, {}},
      {"Presetup missing", "Presetup=stop-service\n", 1,
       {"Presetup program stop-service is not in the archive", "skips it"}, {}},
      {"Shortcut target missing", "Shortcut=D,app\\myap.exe,,Start,My App\n", 1,
       {"Shortcut target app\\myap.exe is not in the archive; app/myapp.exe is"}, {}},
      // How the installer receives the text.
      {"zero byte", std::string("Title=a\r\nPath=b\0Setup=x", 23), 2, {"zero character"}, {}},
      {"over-long line", "Text=" + std::string(5000, 'a') + "\n", 1, {"longer than 4095 characters"}, {}},
  };
  const std::vector<std::u16string> names = {u"app\\myapp.exe", u"app\\lib\\helper.exe", u"bin\\tool.exe",
                                             u"readme.txt", u"myapp.exe.config"};
  for (const NoteCase& c : cases) {
    std::vector<ScriptNote> notes = Check(c.script, names);
    ASSERT_EQ(notes.size(), 1u) << c.what << "\n" << Shown(notes);
    EXPECT_EQ(notes[0].line, c.line) << c.what;
    for (const std::string& part : c.says)
      EXPECT_NE(notes[0].text.find(part), std::string::npos) << c.what << ": " << notes[0].text;
    for (const std::string& part : c.saysNot)
      EXPECT_EQ(notes[0].text.find(part), std::string::npos) << c.what << ": " << notes[0].text;
  }
}

// What the installer reads as meant passes in silence: limits just inside,
// names found as the installer finds them in its destination (case and either
// separator ignored, Presetup's ".exe" added), names of the user's computer.
TEST(ScriptCheck, SoundLinesPassWithoutANote) {
  const std::string cases[] = {
      "; a remark\r\n\r\n# another\r\n// and another\r\nThis line is prose, not a command.\r\n",
      "Path=" + std::string(1023, 'p'),
      "Path=\"" + std::string(1023, 'p'),  // the opening quote is not counted
      "Setup=C:\\" + std::string(1006, 's') + ".exe",
      "Silent\nSilent=\nSilent=0\nSilent=1\nSilent=2\nOverwrite\nOverwrite=0\nOverwrite=1\nOverwrite=2",
      "path=C:\\x\ntitle=lower case is a keyword too\nsavepath",
      "Text\n{\nHello, Title and Path are words here\n}\nLicense\n{\nTerms\n}",
      "Text=one line\nTitle=x\nText",  // Text with '=' has no block; the last one is empty
      "Setup=MYAPP.EXE --first-run\nSetup=BIN\\Tool.exe\nSetup=.\\bin\\tool.exe /S\n"
      "Setup=bin/tool.exe\nSetup=./bin/tool.exe /S",  // '/' after a folder separates
      "Setup=\"My App\\setup.exe\" /S\nSetup=readme.txt",
      "Presetup=prepare\nPresetup=prepare.exe -q",
      "Setup=%WINDIR%\\notepad.exe\nSetup=C:\\Tools\\x.exe\nSetup=\\\\server\\share\\x.exe",
      "Shortcut=P,myapp.exe -s,My Group\nShortcut=D,\"\"My App\\setup.exe\"\",,Editor,Edit\n"
      "Shortcut=S,bin,,Tools\nShortcut=T,bin/tool.exe/x\nShortcut=Desktop,C:\\Windows\\notepad.exe",
      "Delete=old-cache\nDelete=*.tmp\nDelete=logs\\*.log",
      "TempMode=Install now?@Setup\nTitle=\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",  // UTF-8 within the code page
  };
  for (const std::string& script : cases) {
    std::vector<ScriptNote> notes = Check(script, kApp);
    EXPECT_TRUE(notes.empty()) << script << "\n" << Shown(notes);
  }
}

// A lone CR makes the installer skip the character after it: the check reads
// the lines the same way, so the damage shows where it happens.
TEST(ScriptCheck, LoneCarriageReturnsAreReadAsTheInstallerReadsThem) {
  std::vector<ScriptNote> notes = Check("Title=a\rPath=b\rSilent\r", kApp);
  ASSERT_EQ(notes.size(), 3u) << Shown(notes);
  EXPECT_EQ(notes[0].line, 1u);
  EXPECT_NE(notes[0].text.find("carriage return without a line feed"), std::string::npos);
  EXPECT_EQ(notes[1].line, 2u);
  EXPECT_NE(notes[1].text.find("'ath' is no command and the installer ignores the line; did you mean Path?"), std::string::npos)
      << notes[1].text;
  EXPECT_EQ(notes[2].line, 3u);
  EXPECT_NE(notes[2].text.find("'ilent'"), std::string::npos) << notes[2].text;
}

// A UTF-8 or UTF-16 script is stored as Unicode and the installer converts it to
// its ANSI code page: characters outside it are named, once per line, with what
// they turn into; the notes of the lines keep their line numbers.
TEST(ScriptCheck, CharactersOutsideTheCodePageAreNamed) {
  std::string script = "Title=\xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x81\r\n"  // "Łódź Ł": ó is in 1252
                       "Text=arrow \xE2\x86\x92\r\n"
                       "Titel=x\r\n";
  std::vector<ScriptNote> notes = Check(script, kApp);
  ASSERT_EQ(notes.size(), 3u) << Shown(notes);
  EXPECT_EQ(notes[0].line, 1u);
  EXPECT_NE(notes[0].text.find("'\xC5\x81' (U+0141)"), std::string::npos) << notes[0].text;
  EXPECT_NE(notes[0].text.find("'\xC5\xBA' (U+017A)"), std::string::npos) << notes[0].text;
  EXPECT_EQ(notes[0].text.find("U+00F3"), std::string::npos) << notes[0].text;
  EXPECT_EQ(notes[0].text.find("U+0141", notes[0].text.find("U+0141") + 1), std::string::npos)
      << "named once: " << notes[0].text;
  EXPECT_NE(notes[0].text.find("ANSI code page"), std::string::npos);
  EXPECT_EQ(notes[1].line, 2u);
  EXPECT_NE(notes[1].text.find("U+2192"), std::string::npos) << notes[1].text;
  EXPECT_EQ(notes[2].line, 3u);
  EXPECT_NE(notes[2].text.find("did you mean Title?"), std::string::npos);

  // The same text as UTF-16 with its byte-order mark, and a character beyond the
  // basic plane (a surrogate pair) named as one.
  std::u16string wide = u"Title=ok\r\nText=\U0001F600\r\n";
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (char16_t unit : wide) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  notes = CheckScript(PrepareComment(bytes), kApp);
  ASSERT_EQ(notes.size(), 1u) << Shown(notes);
  EXPECT_EQ(notes[0].line, 2u);
  EXPECT_NE(notes[0].text.find("(U+1F600)"), std::string::npos) << notes[0].text;
}

// A UTF-16 file without its byte-order mark looks like ASCII with zero bytes:
// the installer would read one character of it.
TEST(ScriptCheck, Utf16WithoutByteOrderMarkIsCaught) {
  std::u16string wide = u"Title=x\r\nSetup=myapp.exe\r\n";
  std::vector<uint8_t> bytes;
  for (char16_t unit : wide) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  std::vector<ScriptNote> notes = CheckScript(PrepareComment(bytes), kApp);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].line, 1u);
  EXPECT_NE(notes[0].text.find("zero character"), std::string::npos) << Shown(notes);
}

// The sample script of the documentation is clean for an archive that holds the
// application at the top, and shows the README's old mistake when it is stored
// in a folder: Setup and both shortcuts miss it.
TEST(ScriptCheck, SampleScriptAgainstTheArchiveItShipsWith) {
  std::string sample = ReadSource("docs/sample-script.txt");
  ASSERT_FALSE(sample.empty());
  std::vector<ScriptNote> notes = Check(sample, {u"myapp.exe", u"readme.txt", u"doc", u"doc\\manual.txt"});
  EXPECT_TRUE(notes.empty()) << Shown(notes);

  notes = Check(sample, {u"myapp", u"myapp\\myapp.exe", u"myapp\\readme.txt"});
  ASSERT_EQ(notes.size(), 3u) << Shown(notes);
  for (const ScriptNote& note : notes) {
    EXPECT_NE(note.text.find("myapp.exe is not in the archive; myapp/myapp.exe is"), std::string::npos)
        << note.text;
    EXPECT_NE(note.text.find("-C myapp ."), std::string::npos) << note.text;
  }
  EXPECT_NE(notes[0].text.find("Shortcut target"), std::string::npos);
  EXPECT_NE(notes[2].text.find("Setup program"), std::string::npos);
}

}  // namespace
