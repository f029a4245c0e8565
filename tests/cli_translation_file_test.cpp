// Translation files of `quz lang template` and `quz a -sfx -l`: what quz writes
// before the archive must be what the module's own loader finds and reads, and a
// malformed file is refused at its line.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "cli/translation_file.h"
#include "runtime/messages.h"
#include "runtime/translation.h"

namespace {

// Serves as both the source text passed to Lookup and the text hashed by Key, so the edited
// template entry and the lookup refer to the same entry.
const char kAskVolumeText[] =
    "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to "
    "break extraction";

// The string carries its own length, so embedded zero bytes reach the parser; the zero-byte case
// in the malformed list depends on this.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Produces the entry key as written in a template: eight lower-case hex digits, zero padded, so a
// key of 0x1a2b becomes "00001a2b".
std::string Key(int kind, const char* context, const char* text) {
  // Sixteen bytes hold the eight digits and the terminator with room to spare.
  char key[16];
  snprintf(key, sizeof(key), "%08x", TranslationKey(kind, context, text));
  return key;
}

// The template with the entry of `key` given another value.
std::string Edited(std::string text, const std::string& key, const std::string& value) {
  // Anchoring on the preceding newline and the =" means only a key at the start of a line matches,
  // never the same digits inside a value.
  size_t at = text.find("\n" + key + "=\"");
  EXPECT_NE(at, std::string::npos) << key;
  size_t end = text.find('\n', at + 1);
  // Replaces the whole line but keeps both newlines. For "\nK=\"old\"\n", at is 0 and end is 8, so
  // the 7 characters at 1..7 become K="new".
  return text.replace(at + 1, end - at - 1, key + "=\"" + value + "\"");
}

class InstallerFile : public ::testing::Test {
 protected:
  // Runs after every test, even after a failed ASSERT, so each test gets a fresh table and no
  // leftover file.
  void TearDown() override {
    FreeTranslations(table);
    remove(path.c_str());
  }
  // module + block + an archive start, loaded by the module's loader.
  void Load(const std::vector<uint8_t>& module, const std::vector<uint8_t>& block) {
    // Builds the installer in order: module bytes, then the translation block, then an archive
    // start, then 20000 filler bytes.
    std::vector<uint8_t> file = module;
    file.insert(file.end(), block.begin(), block.end());
    const uint8_t archive[] = {'Q', 'u', 'z', '!', 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73};
    file.insert(file.end(), archive, archive + sizeof(archive));
    file.resize(file.size() + 20000, 0x55);
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(file.data(), 1, file.size(), out), file.size());
    fclose(out);
    LoadTranslations(table, path.c_str(), false);
  }
  void LoadTemplate(const std::string& text, size_t moduleSize = 30000) {
    std::vector<uint8_t> block;
    size_t line = 0;
    // An empty string means accepted; otherwise `line` names the failing line, printed with the
    // failure.
    ASSERT_EQ(BuildTranslationBlock(Bytes(text), block, &line), "") << "line " << line;
    // The module is all zeros apart from the "MZ" start, and its size controls how far the block
    // sits from the start of the file.
    std::vector<uint8_t> module(moduleSize, 0);
    module[0] = 'M';
    module[1] = 'Z';
    // The module must pass the same check the CLI applies before it writes a table.
    ASSERT_EQ(CheckModuleForTranslation(module), "");
    Load(module, block);
    // A null blockText means the loader did not find the block that was written.
    ASSERT_NE(table.blockText, nullptr) << "the loader did not find the table";
  }
  // Returns whether an entry was found. `out` is filled from the buffer in either case.
  bool Lookup(const char* source, const char* context, int kind, std::string* out) {
    char text[kTranslationTextSize];
    bool found = Translate(table, source, text, sizeof(text), context, kind);
    *out = text;
    return found;
  }
  // The name is the same in every test; TearDown removes the file afterwards.
  std::string path = testing::TempDir() + "quz_translation_installer.exe";
  TranslationTable table = {};
};

TEST_F(InstallerFile, UnchangedTemplateHasAnEntryForEveryTextThatTranslatesToItself) {
  LoadTemplate(TranslationTemplate(nullptr));
  std::string out;
  int id = 0;
  // The loop stops when MessageTableEntry returns null; `id` is set by each call and only labels
  // failures.
  for (size_t i = 0; const char* text = MessageTableEntry(i, &id); i++) {
    EXPECT_TRUE(Lookup(text, nullptr, kTranslateMessage, &out)) << id;
    EXPECT_EQ(out, text) << id;
  }
  struct Case {
    const char* dialog;
    const char* text;
  };
  const Case dialogTexts[] = {
      {"STARTDLG", "Install"},       {"STARTDLG", "Bro&wse..."},
      {"ASKNEXTVOL", kAskVolumeText}, {"REPLACEFILEDLG", "No to A&ll"},
      {"RENAMEDLG", "OK"},           {"GETPASSWORD1", "&Enter password for the encrypted file:"},
  };
  for (const Case& c : dialogTexts) {
    EXPECT_TRUE(Lookup(c.text, c.dialog, kTranslateDialog, &out)) << c.dialog << " " << c.text;
    EXPECT_EQ(out, c.text);
  }
  // An empty source text under a dialog name is that dialog's scale entry. The unchanged template
  // has one for each dialog, and it leaves scaling off.
  for (const char* dialog : {"STARTDLG", "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL",
                             "REPLACEFILEDLG", "RENAMEDLG"}) {
    EXPECT_TRUE(Lookup("", dialog, kTranslateDialog, &out)) << dialog;
    EXPECT_FALSE(DialogScaleOf(table, dialog).On()) << dialog;
  }
  // The LTR entry is left as LTR, so the table stays left to right.
  EXPECT_FALSE(table.rightToLeft);
}

TEST_F(InstallerFile, EditedTemplateReachesTheModule) {
  std::string text = TranslationTemplate(nullptr);
  // Each value is written the way a translator would type it in the file, with backslash escapes;
  // the loader must return the unescaped text.
  text = Edited(text, Key(kTranslateDialog, "STARTDLG", "Install"), "&Setup");
  // WIDTH*HEIGHT for STARTDLG's scale entry: 120*110 gives x 120 and y 110.
  text = Edited(text, Key(kTranslateDialog, "STARTDLG", ""), "120*110");
  text = Edited(text, Key(kTranslateDialog, "LTR", "LTR"), "RTL");
  // In the file this reads \"%s\" and \\e, and it comes back as "%s" and \e. The %s placeholder
  // count still matches the source, so the entry is accepted.
  text = Edited(text, Key(kTranslateMessage, nullptr, "The file \"%s\" header is corrupt"),
                "L'en-tete de \\\"%s\\\" est\\tendommag\\\\e");
  text = Edited(text, Key(kTranslateDialog, "ASKNEXTVOL", kAskVolumeText), "Line one\\nline two");
  LoadTemplate(text);
  std::string out;
  Lookup("Install", "STARTDLG", kTranslateDialog, &out);
  EXPECT_EQ(out, "&Setup");
  Lookup(kAskVolumeText, "ASKNEXTVOL", kTranslateDialog, &out);
  EXPECT_EQ(out, "Line one\nline two");
  Lookup("The file \"%s\" header is corrupt", nullptr, kTranslateMessage, &out);
  EXPECT_EQ(out, "L'en-tete de \"%s\" est\tendommag\\e");
  DialogScale scale = DialogScaleOf(table, "STARTDLG");
  EXPECT_EQ(scale.x, 120);
  EXPECT_EQ(scale.y, 110);
  // The scale applies only to the dialog whose entry was edited.
  EXPECT_FALSE(DialogScaleOf(table, "LICENSEDLG").On());
  EXPECT_TRUE(table.rightToLeft);
  Lookup("Cancel", "STARTDLG", kTranslateDialog, &out);
  EXPECT_EQ(out, "Cancel");

  // The template of that installer shows its translations, and is itself accepted.
  std::string again = TranslationTemplate(&table);
  // Regenerating the template from the loaded table reproduces the edited file byte for byte,
  // escapes included.
  EXPECT_EQ(again, text);
}

TEST_F(InstallerFile, ShortFilesWithoutTheMarkerLineAreCompletedAndFound) {
  const std::string install = Key(kTranslateDialog, "STARTDLG", "Install");
  const char* files[] = {
      "\xEF\xBB\xBFKEY=\"&Setup\"\n",  // an editor's byte order mark
      "KEY=\"&Setup\"",                   // no line end at all
      "# comment\rKEY=\"&Setup\"\r",      // lone CRs
      "\r\n\r\nKEY=\"&Setup\"  \t\r\n",   // blanks after the closing quote
  };
  for (const char* file : files) {
    std::string text = file;
    // Only the first "KEY" is replaced, so the marks around it in each variant are kept.
    text.replace(text.find("KEY"), 3, install);
    LoadTemplate(text);
    std::string out;
    EXPECT_TRUE(Lookup("Install", "STARTDLG", kTranslateDialog, &out)) << file;
    EXPECT_EQ(out, "&Setup") << file;
    // Freed inside the loop so each variant loads into a fresh table.
    FreeTranslations(table);
  }
}

TEST_F(InstallerFile, TableRightAfterTheLargestModuleTheLoaderSearches) {
  // 64 * 8176 = 523264 bytes, the limit named in the refusal at 163. A module of exactly that size
  // still has its table found.
  const size_t reach = 64 * (8192 - 16);
  LoadTemplate(Key(kTranslateDialog, "STARTDLG", "Install") + "=\"&Setup\"\n", reach);
  std::string out;
  Lookup("Install", "STARTDLG", kTranslateDialog, &out);
  EXPECT_EQ(out, "&Setup");

  std::vector<uint8_t> larger(reach + 1, 0);
  EXPECT_NE(CheckModuleForTranslation(larger).find("within the first 523264 bytes"),
            std::string::npos);
  // A module that already contains the marker line is refused, so tables are not stacked.
  std::vector<uint8_t> translated = Bytes("MZ....***messages** old\n");
  EXPECT_NE(CheckModuleForTranslation(translated).find("already holds a translation table"),
            std::string::npos);
}

TEST(TranslationFile, MalformedFilesAreRefusedAtTheirLine) {
  const std::string install = Key(kTranslateDialog, "STARTDLG", "Install");
  const std::string extracting = Key(kTranslateMessage, nullptr, "Extracting %s");
  const std::string direction = Key(kTranslateDialog, "LTR", "LTR");
  const std::string scale = Key(kTranslateDialog, "STARTDLG", "");
  struct Case {
    std::string file;
    size_t line;
    const char* reason;
  };
  const Case cases[] = {
      {"***messages**\nInstall=\"Setup\"\n", 2, "expected an entry KEY=\"TEXT\""},
      {"# c\n077E53DF=\"Setup\"\n", 2, "lower-case hexadecimal"},
      {install + ":\"Setup\"\n", 1, "expected =\" after the key"},
      {install + "=Setup\n", 1, "expected =\" after the key"},
      {install + "=\"Setup\n", 1, "no closing quote"},
      {install + "=\"Setup\\\"\n", 1, "no closing quote"},
      {install + "=\"Setup\" # the button\n", 1, "no closing quote"},
      {"  " + install + "=\"Setup\"\n", 1, "beginning of the line"},
      {install + "=\"a\"\r\n\r\n" + install + "=\"b\"\r\n", 3, "already given on line 1"},
      {direction + "=\"rtl\"\n", 1, "LTR or RTL"},
      {scale + "=\"120x110\"\n", 1, "WIDTH*HEIGHT"},
      {scale + "=\"0*100\"\n", 1, "WIDTH*HEIGHT"},
      {extracting + "=\"Extraction\"\n", 1, "placeholders"},
      {extracting + "=\"%s: %s\"\n", 1, "placeholders"},
      {extracting + "=\"Extraction de %d\"\n", 1, "placeholders"},
      {install + "=\"" + std::string(256, 'x') + "\"\n", 1, "at most 255"},
      {"# c\n" + install + "=\"Set" + std::string(1, '\0') + "up\"\n", 2, "zero byte"},
      {std::string(70000, '#'), 0, "at most 65536"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block;
    // Starts at 99 so each case, the whole-file case expecting 0 included, proves the parser
    // writes the line.
    size_t line = 99;
    std::string problem = BuildTranslationBlock(Bytes(c.file), block, &line);
    // Only a substring of the reason is checked, so the wording around it may change.
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.file.substr(0, 60) << ": " << problem;
    EXPECT_EQ(line, c.line) << c.file.substr(0, 60);
  }

  // Shapes the module reads as intended are accepted.
  const std::string accepted[] = {
      install + "=\"Say \"go\" now\"\n",         // a quote inside: the last one closes
      extracting + "=\"100%% of %s\"\n",          // %% is no placeholder
      "deadbeef=\"a text of another module\"\n",  // keys of other texts are kept
  };
  // Each of these must build with no problem reported.
  for (const std::string& file : accepted) {
    std::vector<uint8_t> block;
    size_t line = 0;
    EXPECT_EQ(BuildTranslationBlock(Bytes(file), block, &line), "") << file;
  }
}

}  // namespace
