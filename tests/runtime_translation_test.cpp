// The translation table: keys, the block's escapes and entry shapes, where the
// block is found in the module file, dialog scales and the text direction.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "runtime/translation.h"
#include "platform/base.h"

namespace {

// Keys computed with an independent CRC-32 (zlib) over kind byte, context and text.
constexpr const char* kKeyInstall = "077e53df";        // '$' "STARTDLG" "Install"
constexpr const char* kKeyNoMemory = "009537bf";       // 's' "Not enough memory"
constexpr const char* kKeyDirection = "50a17ae8";      // '$' "LTR" "LTR"
// An empty text after the context is the key under which a dialog's scale string is stored, as the
// scaled-dialog test loads it.
constexpr const char* kKeyStartScale = "3478d231";     // '$' "STARTDLG" ""

// The fixture holds one table. Load replaces its block from a string, with the module's
// right-to-left flag off, and TearDown frees it after each test.
class TableTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeTranslations(table); }
  void Load(const std::string& block) {
    SetTranslationBlock(table, block.data(), block.size(), false);
  }
  // Results pass through a kNameSize buffer, so text longer than kNameSize - 1 characters would be
  // cut here as well as by the table.
  std::string Lookup(const char* source, const char* context, int kind) {
    char out[kNameSize];
    Translate(table, source, out, sizeof(out), context, kind);
    return out;
  }
  // Zero-initialised, so a test that never calls Load sees an empty table.
  TranslationTable table = {};
};

// The %08x format keeps leading zeros, so a key of 0x009537bf prints as "009537bf" and compares as
// text with the constants.
TEST(TranslationKey, MatchesAnIndependentCrc) {
  char key[16];
  snprintf(key, sizeof(key), "%08x", TranslationKey(kTranslateDialog, "STARTDLG", "Install"));
  EXPECT_STREQ(key, kKeyInstall);
  // A null context is accepted for message lookups.
  snprintf(key, sizeof(key), "%08x", TranslationKey(kTranslateMessage, nullptr, "Not enough memory"));
  EXPECT_STREQ(key, kKeyNoMemory);
  snprintf(key, sizeof(key), "%08x", TranslationKey(kTranslateDialog, "STARTDLG", ""));
  EXPECT_STREQ(key, kKeyStartScale);
}

// The block opens with the marker line, whose remaining text is ignored. Comment lines starting
// with ';' and blank lines, ending in either \r\n or \n, are skipped between entries.
TEST_F(TableTest, EntriesAreFoundByKindContextAndText) {
  Load(std::string("***messages** any comment here\r\n") +
       "; a comment line\n" + kKeyInstall + "=\"&Setup\"\r\n\r\n" + kKeyNoMemory +
       "=\"Out of \\\"memory\\\"\"\n");
  EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), "&Setup");
  // A backslash before a quote yields a plain quote inside the value.
  EXPECT_EQ(Lookup("Not enough memory", nullptr, kTranslateMessage), "Out of \"memory\"");
  // Same text, other kind or context: another key, so untranslated.
  EXPECT_EQ(Lookup("Install", "LICENSEDLG", kTranslateDialog), "Install");
  EXPECT_EQ(Lookup("Install", nullptr, kTranslateMessage), "Install");
  // No direction entry was loaded, so rightToLeft stays false.
  EXPECT_FALSE(table.rightToLeft);
}

TEST_F(TableTest, EntryShapes) {
  struct {
    std::string line;
    std::string result;
  } cases[] = {
      {std::string(kKeyInstall) + "=\"a\"b\"", "a\"b"},         // cut at the last quote
      {std::string(kKeyInstall) + "=\"a\\nb\\tc\\\\d\"", "a\nb\tc\\d"},
      {std::string(kKeyInstall) + "=\"a\\xb\"", "a\\xb"},       // unknown escape stays
      {std::string(kKeyInstall) + "=\"no closing quote", "no closing quote"},
      {std::string(kKeyInstall) + "=\"\"", ""},
      {"077E53DF=\"upper-case key\"", "Install"},               // keys are case-sensitive
      {std::string(kKeyInstall) + " =\"spaced\"", "Install"},
      {std::string(kKeyInstall) + "=text", "Install"},
      {" " + std::string(kKeyInstall) + "=\"indented\"", "Install"},
  };
  for (const auto& c : cases) {
    Load("***messages**\n" + c.line + "\n");
    EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), c.result) << c.line;
  }
}

// With duplicate keys the earlier line wins. The 400-character value comes back as 255 characters,
// and a 4-byte buffer receives "fir" plus the terminator.
TEST_F(TableTest, FirstEntryWinsAndTextsAreCut) {
  std::string longText(400, 'x');
  Load("***messages**\n" + std::string(kKeyInstall) + "=\"first\"\n" + kKeyInstall +
       "=\"second\"\n" + kKeyNoMemory + "=\"" + longText + "\"\n");
  EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), "first");
  EXPECT_EQ(Lookup("Not enough memory", nullptr, kTranslateMessage), std::string(255, 'x'));
  char small[4];
  Translate(table, "Install", small, sizeof(small), "STARTDLG", kTranslateDialog);
  EXPECT_STREQ(small, "fir");
}

// Source and destination may be the same buffer. The return value tells whether an entry was
// found, and on a miss the text is left unchanged.
TEST_F(TableTest, TranslatesInPlace) {
  Load("***messages**\n" + std::string(kKeyNoMemory) + "=\"Speicher\"\n");
  char text[kMessageSize] = "Not enough memory";
  EXPECT_TRUE(Translate(table, text, text, sizeof(text), nullptr, kTranslateMessage));
  EXPECT_STREQ(text, "Speicher");
  char other[kMessageSize] = "Close";
  EXPECT_FALSE(Translate(table, other, other, sizeof(other), nullptr, kTranslateMessage));
  EXPECT_STREQ(other, "Close");
}

// With no block loaded, Translate copies the source and DialogScaleOf gives a scale that is off.
TEST_F(TableTest, WithoutATableEverythingStays) {
  EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), "Install");
  DialogScale scale = DialogScaleOf(table, "STARTDLG");
  EXPECT_FALSE(scale.On());
}

// The direction entry's value must be exactly "RTL", so a trailing space does not count. Each Load
// recomputes the flag, and a true last argument turns it on even for a block like "x" with no
// entries.
TEST_F(TableTest, Direction) {
  Load("***messages**\n" + std::string(kKeyDirection) + "=\"RTL\"\n");
  EXPECT_TRUE(table.rightToLeft);
  Load("***messages**\n" + std::string(kKeyDirection) + "=\"RTL \"\n");
  EXPECT_FALSE(table.rightToLeft);
  Load("***messages**\n");
  EXPECT_FALSE(table.rightToLeft);
  SetTranslationBlock(table, "x", 1, true);  // the module's "RTL" resource decides alone
  EXPECT_TRUE(table.rightToLeft);
}

// A scale is "x*y" in percent, so 120 means 1.2. Any other shape gives 100*100, and an over-large
// part such as 99999999 is clamped to 10000.
TEST(DialogScale, Shapes) {
  struct {
    const char* text;
    int32_t x, y;
  } cases[] = {
      {"120*110", 120, 110}, {"100*100", 100, 100}, {"50*200", 50, 200},
      {"", 100, 100},        {"120", 100, 100},     {"120*", 100, 100},
      {"*110", 100, 100},    {"a*b", 100, 100},     {"99999999*120", 10000, 120},
  };
  for (const auto& c : cases) {
    DialogScale scale = ParseDialogScale(c.text);
    EXPECT_EQ(scale.x, c.x) << c.text;
    EXPECT_EQ(scale.y, c.y) << c.text;
  }
}

TEST_F(TableTest, ScaledDialogMovesAndResizesItsControls) {
  Load("***messages**\n" + std::string(kKeyStartScale) + "=\"120*110\"\n");
  DialogScale scale = DialogScaleOf(table, "STARTDLG");
  ASSERT_TRUE(scale.On());
  // A dialog at (100, 50) with a 4-pixel frame and a 23-pixel caption; a control
  // at client (110, 200), 60 x 20.
  ScreenRect window = {100, 50, 600, 450};
  int32_t fx = 8, fy = 27 - 4;
  ScreenRect child = {100 + 4 + 110, 50 + 23 + 200, 100 + 4 + 110 + 60, 50 + 23 + 200 + 20};
  // Child coordinates become client-relative before scaling: 214 - 100 - 4 = 110 becomes 132, and
  // 273 - 50 - 23 = 200 becomes 220. The size counts both edges, so 60 + 1 = 61 becomes 73.2 and
  // is truncated to 73.
  ChildPlacement placed = ScaleChild(child, window, fx, fy, scale);
  EXPECT_EQ(placed.left, 132);   // 110 * 1.2
  EXPECT_EQ(placed.top, 220);    // 200 * 1.1
  EXPECT_EQ(placed.width, 73);   // 61 * 1.2, truncated
  EXPECT_EQ(placed.height, 23);  // 21 * 1.1, truncated
}

// Writes a module file into the gtest temp directory. TearDown frees the table first and then
// removes the file.
class ModuleFileTest : public TableTest {
 protected:
  void TearDown() override {
    TableTest::TearDown();
    remove(path.c_str());
  }
  void Write(const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string path = ::testing::TempDir() + "translation_module.bin";
};

// The block counts only when its marker appears before the archive signature, and a marker split
// across chunk reads must still be found.
TEST_F(ModuleFileTest, BlockIsFoundBeforeTheArchiveOnly) {
  // The (pointer, length) constructor is needed because the signature contains a zero byte, at
  // which the plain literal constructor would stop.
  const std::string signature("Quz!\x1a\x07\x00", 7);
  const std::string block = "***messages**\r\n" + std::string(kKeyInstall) + "=\"Go\"\r\n";
  struct {
    const char* what;
    std::string file;
    const char* result;
  } cases[] = {
      {"block after code", std::string(10000, 'M') + block + signature + "archive", "Go"},
      // The marker straddles the 8192-byte chunk boundary.
      {"block across chunks", std::string(8192 - 5, 'M') + block + signature, "Go"},
      {"marker after the archive", std::string(300, 'M') + signature + block, "Install"},
      {"no marker", std::string(20000, 'M') + signature, "Install"},
      {"block at the start", block + std::string(64, 'M'), "Go"},
  };
  for (const auto& c : cases) {
    Write(c.file);
    LoadTranslations(table, path.c_str(), false);
    EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), c.result) << c.what;
  }
}

TEST_F(ModuleFileTest, MissingFileLeavesTheProgramUntranslated) {
  LoadTranslations(table, (path + ".absent").c_str(), false);
  EXPECT_EQ(table.blockText, nullptr);
  EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), "Install");
}

// The block ends at the first zero byte or after kTranslationBlockSize bytes. The newline padding
// pushes the later entry past that limit, while the entry before it is still found.
TEST_F(ModuleFileTest, BlockEndsAtItsLimitOrAZeroByte) {
  std::string block = "***messages**\n" + std::string(kKeyNoMemory) + "=\"a\"\n";
  std::string entry = std::string(kKeyInstall) + "=\"late\"\n";
  Write(block + std::string(1, '\0') + entry);
  LoadTranslations(table, path.c_str(), false);
  EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), "Install");
  Write(block + std::string(kTranslationBlockSize, '\n') + entry);
  LoadTranslations(table, path.c_str(), false);
  EXPECT_EQ(Lookup("Install", "STARTDLG", kTranslateDialog), "Install");
  EXPECT_EQ(Lookup("Not enough memory", nullptr, kTranslateMessage), "a");
}

}  // namespace
