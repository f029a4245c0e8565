// The quz tool's terminal front end: answers read from a stream, and never waiting
// when standard input is not a terminal.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>

#include "runtime/prompts.h"
#include "installer/session.h"
#include "runtime/run_state.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "support/fake_ui.h"
#include "support/password.h"

namespace {

// An input stream holding `text` and an output stream to read back.
class Streams {
 public:
  explicit Streams(const std::string& text) {
    in = tmpfile();
    out = tmpfile();
    fwrite(text.data(), 1, text.size(), in);
    rewind(in);
  }
  ~Streams() {
    fclose(in);
    fclose(out);
  }
  std::string Output() {
    fflush(out);
    long size = ftell(out);
    std::string text(static_cast<size_t>(size), 0);
    rewind(out);
    size_t got = fread(&text[0], 1, text.size(), out);
    text.resize(got);
    return text;
  }
  FILE* in;
  FILE* out;
};

TEST(TerminalUiTest, WithoutATerminalNothingWaitsAndEveryQuestionDeclines) {
  Streams s("y\nsecret\nnew.txt\n");
  TerminalUi ui(s.in, s.out, false, false);
  WChar password[kPasswordSize] = u"junk";
  EXPECT_EQ(ui.GetPassword(1, "a.txt", password, kPasswordSize), DialogResult::kCancel);
  EXPECT_EQ(PasswordText(password), "");
  EXPECT_EQ(ui.GetReplace("a.txt", 10, 0), ReplaceAnswer::kNo);
  char name[kNameSize] = "vol2.quz";
  EXPECT_EQ(ui.GetNextVolume(name), DialogResult::kFailed);
  EXPECT_STREQ(name, "vol2.quz");
  EXPECT_FALSE(ui.GetNewName(name));
  EXPECT_FALSE(ui.GetWriteRetry("Write error in the file x. Probably the disk is full"));
  // The input was never read.
  EXPECT_EQ(ftell(s.in), 0L);
}

TEST(TerminalUiTest, ReplaceAnswersAreCaseInsensitiveAndRepeatUntilValid) {
  struct {
    const char* input;
    ReplaceAnswer expected;
  } cases[] = {
      {"y\n", ReplaceAnswer::kYes},   {"Yes\n", ReplaceAnswer::kYes},
      {"n\n", ReplaceAnswer::kNo},    {"A\n", ReplaceAnswer::kAll},
      {"r\n", ReplaceAnswer::kRename}, {"c\n", ReplaceAnswer::kCancel},
      {"x\n\nmaybe\nn\n", ReplaceAnswer::kNo},
      {"  y\r\n", ReplaceAnswer::kYes},
      {"", ReplaceAnswer::kCancel},  // end of input
  };
  for (const auto& c : cases) {
    Streams s(c.input);
    TerminalUi ui(s.in, s.out, true, false);
    EXPECT_EQ(ui.GetReplace("a.txt", 1234567, 0), c.expected) << c.input;
    std::string shown = s.Output();
    EXPECT_NE(shown.find("a.txt"), std::string::npos);
  }
}

TEST(TerminalUiTest, ReplaceQuestionShowsSizesOfEveryWidth) {
  ScopedFakeUi fake;  // the thousands separator: ','
  struct {
    uint64_t size;
    const char* shown;
  } cases[] = {
      {1234567, "(1,234,567 bytes)"},
      {3000ull << 20, "(3,145,728,000 bytes)"},  // was negative
      {4400000000ull, "(4,400,000,000 bytes)"},  // was cut to 105,032,704
      {UINT64_MAX, "(9,223,372,036,854,775,807 bytes)"},  // a damaged header
  };
  for (const auto& c : cases) {
    Streams s("n\n");
    TerminalUi ui(s.in, s.out, true, false);
    EXPECT_EQ(ui.GetReplace("a.bin", c.size, 0), ReplaceAnswer::kNo);
    std::string shown = s.Output();
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  }
}

TEST(TerminalUiTest, RenameThroughTheReplaceRules) {
  ScopedFakeUi fake;  // fresh session
  Streams s("r\n\nR\nrenamed.txt\n");
  TerminalUi ui(s.in, s.out, true, false);
  SetUserInterface(&ui);
  char name[kNameSize] = "out\\a.txt";
  char answer = 0;
  // The first rename is abandoned (empty name): the question comes back.
  AskReplace(&answer, name, 5, 0);
  EXPECT_EQ(answer, 'R');
  EXPECT_STREQ(name, "renamed.txt");
  SetUserInterface(&fake.ui);
}

TEST(TerminalUiTest, PasswordIsReadAndNeverEchoedToTheLog) {
  Streams s("pass word\r\n");
  TerminalUi ui(s.in, s.out, true, false);
  WChar password[kPasswordSize];
  EXPECT_EQ(ui.GetPassword(1, "secret.doc", password, kPasswordSize), DialogResult::kOk);
  EXPECT_EQ(PasswordText(password), "pass word");
  std::string shown = s.Output();
  EXPECT_NE(shown.find("secret.doc"), std::string::npos);
  EXPECT_EQ(shown.find("pass word"), std::string::npos);

  // Up to 127 UTF-16 units are taken; a longer one is refused, never cut (the
  // question comes back), and the end of input is a cancel. 127 CJK characters
  // are 381 bytes of UTF-8 but 127 units.
  const std::string cjk = "\xE5\xAF\x86";
  std::string longest;
  for (int i = 0; i < 127; i++) longest += cjk;
  Streams longInput(longest + "\n" + std::string(128, 'k') + "\n");
  TerminalUi ui2(longInput.in, longInput.out, true, false);
  EXPECT_EQ(ui2.GetPassword(2, "setup.exe", password, kPasswordSize), DialogResult::kOk);
  EXPECT_EQ(PasswordText(password), longest);
  EXPECT_EQ(ui2.GetPassword(2, "setup.exe", password, kPasswordSize), DialogResult::kCancel);
  EXPECT_EQ(PasswordText(password), "");
  EXPECT_NE(longInput.Output().find("quz: the password is too long"), std::string::npos);
}

// A word typed at the prompt and the same word given as an argument reach the
// key derivation as the same UTF-16 characters, in any script; text that is not
// UTF-8 is refused instead of being replaced.
TEST(TerminalUiTest, TypedAndGivenPasswordsAreTheSameCharacters) {
  struct Case {
    std::string word;
    std::u16string units;
  };
  const Case cases[] = {
      {"p\xC3\xA4ssw\xC3\xB6rd", u"p\u00E4ssw\u00F6rd"},
      {"plain", u"plain"},
      {"\xE2\x82\xAC uro", u"\u20AC uro"},
      {"\xE5\xAF\x86\xE7\xA0\x81", u"\u5BC6\u7801"},
      {"\xF0\x9F\x94\x91", u"\U0001F511"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    WChar given[kPasswordSize];
    std::string problem;
    ASSERT_TRUE(PasswordToEngine(c.word, given, kPasswordSize, problem)) << problem;
    EXPECT_EQ(std::u16string(given), c.units) << c.word;
    Streams s(c.word + "\n");
    TerminalUi ui(s.in, s.out, true, false);
    WChar typed[kPasswordSize];
    ASSERT_EQ(ui.GetPassword(1, "a.txt", typed, kPasswordSize), DialogResult::kOk);
    EXPECT_EQ(std::u16string(typed), c.units) << c.word;
  }
}

TEST(TerminalUiTest, PasswordThatIsNotUtf8IsRefused) {
  // A Latin-1 byte, a stray continuation byte, an overlong '/', an encoded
  // surrogate half, a cut sequence.
  for (const std::string bad : {"p\xE4ss", "\x80x", "\xC0\xAF", "\xED\xA0\x80", "ab\xE5\xAF"}) {
    WChar out[kPasswordSize] = u"junk";
    std::string problem;
    EXPECT_FALSE(PasswordToEngine(bad, out, kPasswordSize, problem));
    EXPECT_NE(problem.find("not valid UTF-8"), std::string::npos) << problem;
    EXPECT_EQ(out[0], 0);
#if !defined(_WIN32)
    // (On Windows a typed or piped line that is not UTF-8 is read in the ANSI
    // code page, the form such input had before.)
    Streams s(bad + "\n");
    TerminalUi ui(s.in, s.out, true, false);
    EXPECT_EQ(ui.GetPassword(1, "a.txt", out, kPasswordSize), DialogResult::kCancel);
    EXPECT_EQ(out[0], 0);
#endif
  }
}

TEST(TerminalUiTest, NextVolumeRetryRenameOrCancel) {
  struct {
    const char* input;
    DialogResult result;
    const char* name;
  } cases[] = {
      {"\n", DialogResult::kOk, "setup.part2.quz"},
      {"/mnt/usb/setup.part2.quz\n", DialogResult::kOk, "/mnt/usb/setup.part2.quz"},
      {"c\n", DialogResult::kCancel, "setup.part2.quz"},
      {"", DialogResult::kFailed, "setup.part2.quz"},
  };
  for (const auto& c : cases) {
    Streams s(c.input);
    TerminalUi ui(s.in, s.out, true, false);
    char name[kNameSize] = "setup.part2.quz";
    EXPECT_EQ(ui.GetNextVolume(name), c.result) << c.input;
    EXPECT_STREQ(name, c.name);
  }
}

TEST(TerminalUiTest, LinesGoToTheOutputAndTheBarOnlyOnATerminal) {
  Streams s("");
  {
    TerminalUi ui(s.in, s.out, false, false);
    ui.SetProgressDelay(std::chrono::milliseconds(0));
    ui.AppendLine("Extracting a.txt", false);
    ui.ShowPercent(50, "a.txt");
    ui.AppendLine("CRC failed in a.txt", true);
    ui.SetShowNormalLines(false);
    ui.AppendLine("Extracting b.txt", false);
    ui.AppendLine("Cannot create b.txt", true);
  }
  EXPECT_EQ(s.Output(),
            "Extracting a.txt\nquz: CRC failed in a.txt\nquz: Cannot create b.txt\n");

  Streams t("");
  {
    TerminalUi ui(t.in, t.out, false, true);
    ui.SetProgressDelay(std::chrono::milliseconds(0));
    ui.ShowPercent(40, "big.bin");
    ui.AppendLine("done", false);
  }
  std::string shown = t.Output();
  EXPECT_EQ(shown.find("\rbig.bin "), 0u) << shown;
  EXPECT_NE(shown.find("  40%"), std::string::npos) << shown;
  // The bar is wiped before the line, which starts at the left edge.
  EXPECT_NE(shown.find("\rdone\n"), std::string::npos) << shown;
}

// Names come from archives anyone can make: a control character in one must
// show as text, not act on the terminal.
TEST(TerminalUiTest, ControlCharactersInNamesAreShownEscaped) {
  struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"red\x1B[31mtext", "red\\x1B[31mtext"},
      {"line\nbreak\rback", "line\\x0Abreak\\x0Dback"},
      {"del\x7F", "del\\x7F"},
      {"csi\xC2\x9B" "2J", "csi\\x9B" "2J"},  // C1 control in UTF-8
      {"\xC3\xBC.txt", "\xC3\xBC.txt"},      // letters stay
      // Bidirectional controls would reorder the rest of the line.
      {"bidi\xE2\x80\xAEtxt.exe", "bidi\\u202Etxt.exe"},
      {"a\xE2\x80\xAA" "b\xE2\x81\xA6" "c\xE2\x81\xA9", "a\\u202Ab\\u2066c\\u2069"},
      {"dash\xE2\x80\x94ok", "dash\xE2\x80\x94ok"},  // other punctuation of the block stays
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;

  Streams s("");
  {
    TerminalUi ui(s.in, s.out, false, false);
    ui.AppendLine("CRC failed in evil\x1B]0;title\x07.txt", true);
  }
  EXPECT_EQ(s.Output().find('\x1B'), std::string::npos) << s.Output();
}

TEST(TerminalUiTest, UsageExitCodeIsNoEngineCode) {
  for (int code : {0, 1, 2, 3, 5, 6, 8, 9, 255}) EXPECT_NE(kExitUsage, code);
}

}  // namespace
