// The quz tool's terminal front end: answers read from a stream, and never waiting
// when standard input is not a terminal.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>

#include "runtime/prompts.h"
#include "installer/session.h"
#include "cli/terminal_ui.h"
#include "support/fake_ui.h"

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
  char password[kPasswordSize] = "junk";
  EXPECT_EQ(ui.GetPassword(1, "a.txt", password, sizeof(password)), DialogResult::kCancel);
  EXPECT_STREQ(password, "");
  EXPECT_EQ(ui.GetReplace("a.txt", 10, 0), ReplaceAnswer::kNo);
  char name[kNameSize] = "vol2.quz";
  EXPECT_FALSE(ui.GetNextVolume(name));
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
    EXPECT_EQ(ui.GetReplace("dir\\a.txt", 1234567, 0), c.expected) << c.input;
    std::string shown = s.Output();
    EXPECT_NE(shown.find("dir\\a.txt"), std::string::npos);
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
  char password[kPasswordSize];
  EXPECT_EQ(ui.GetPassword(1, "secret.doc", password, sizeof(password)), DialogResult::kOk);
  EXPECT_STREQ(password, "pass word");
  std::string shown = s.Output();
  EXPECT_NE(shown.find("secret.doc"), std::string::npos);
  EXPECT_EQ(shown.find("pass word"), std::string::npos);

  // Longer than the buffer: cut, terminated. End of input: a cancel.
  Streams longInput(std::string(300, 'k') + "\n");
  TerminalUi ui2(longInput.in, longInput.out, true, false);
  EXPECT_EQ(ui2.GetPassword(2, "setup.exe", password, sizeof(password)), DialogResult::kOk);
  EXPECT_EQ(std::string(password), std::string(kPasswordSize - 1, 'k'));
  EXPECT_EQ(ui2.GetPassword(2, "setup.exe", password, sizeof(password)), DialogResult::kCancel);
  EXPECT_STREQ(password, "");
}

TEST(TerminalUiTest, NextVolumeRetryRenameOrCancel) {
  struct {
    const char* input;
    bool ok;
    const char* name;
  } cases[] = {
      {"\n", true, "setup.part2.quz"},
      {"/mnt/usb/setup.part2.quz\n", true, "/mnt/usb/setup.part2.quz"},
      {"c\n", false, "setup.part2.quz"},
      {"", false, "setup.part2.quz"},
  };
  for (const auto& c : cases) {
    Streams s(c.input);
    TerminalUi ui(s.in, s.out, true, false);
    char name[kNameSize] = "setup.part2.quz";
    EXPECT_EQ(ui.GetNextVolume(name), c.ok) << c.input;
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
  EXPECT_EQ(s.Output(), "Extracting a.txt\nCRC failed in a.txt\nCannot create b.txt\n");

  Streams t("");
  {
    TerminalUi ui(t.in, t.out, false, true);
    ui.SetProgressDelay(std::chrono::milliseconds(0));
    ui.ShowPercent(40, "big.bin");
    ui.AppendLine("done", false);
  }
  std::string shown = t.Output();
  EXPECT_EQ(shown.find("\rbig.bin "), 0u) << shown;
  EXPECT_NE(shown.find(" [########............]  40%"), std::string::npos) << shown;
  // The bar is wiped before the line, which starts at the left edge.
  EXPECT_NE(shown.find("\rdone\n"), std::string::npos) << shown;
}

TEST(TerminalUiTest, UsageExitCodeIsNoEngineCode) {
  for (int code : {0, 1, 2, 3, 5, 6, 8, 9, 255}) EXPECT_NE(kExitUsage, code);
}

}  // namespace
