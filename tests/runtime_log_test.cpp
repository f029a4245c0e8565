// Message texts, log lines, error counting, per-entry announcements and progress.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "platform/os.h"
#include "support/fake_ui.h"
#include "support/password.h"

// Empty and table-supplied formats are passed on purpose, as the engine does.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wformat-security"
#endif

namespace {

TEST(Messages, TableTextsAreExact) {
  struct {
    int id;
    const char* text;
  } cases[] = {
      {100, "Select destination folder"},
      {104, "The file \"%s\" header is corrupt"},
      {112, "CRC failed in the encrypted file %s (wrong password ?)"},
      {116, "Write error in the file %s. Probably the disk is full"},
      {120, "The archive is either in unknown format or damaged"},
      {127, "Errors encountered while performing the operation\nLook at the information window "
            "for more details"},
      {131, "Some files could not be created.\nPlease close all applications, reboot Windows "
            "and restart this installation"},
      {133, "All files"},
      {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
      {153, "manually.</lI><br><br>"},
      {155, "created automatically before extraction.</lI></ul>"},
  };
  // Each text is compared as it is returned, before the next LoadMessage call can reuse its
  // buffer.
  for (const auto& c : cases) EXPECT_STREQ(LoadMessage(c.id), c.text) << c.id;
}

TEST(Messages, EveryShippedIdHasTextAndTheGapsHaveNone) {
  for (int id = 100; id <= 133; id++) {
    if (id == 122) {
      // Id 122 sits inside the shipped range but has no text; the call returns an empty string,
      // not a null pointer, because EXPECT_STREQ treats those two as different.
      EXPECT_STREQ(LoadMessage(id), "");
      continue;
    }
    EXPECT_GT(strlen(LoadMessage(id)), 0u) << id;
    // The text must stay shorter than kMessageSize, which leaves room for the terminator.
    EXPECT_LT(strlen(LoadMessage(id)), kMessageSize) << id;
  }
  for (int id = 140; id <= 148; id++) EXPECT_GT(strlen(LoadMessage(id)), 0u) << id;
  for (int id = 150; id <= 155; id++) EXPECT_GT(strlen(LoadMessage(id)), 0u) << id;
  for (int id = 160; id <= 165; id++) EXPECT_GT(strlen(LoadMessage(id)), 0u) << id;
  for (int id : {0, 99, 134, 139, 149, 156, 159, 166, 516, 835, 996, 1030, 1110, 1135, 1136, 1137, -1})
    EXPECT_STREQ(LoadMessage(id), "") << id;
}

// LoadMessage cycles through eight buffers: calls for ids 100–107 fill them, and the ninth call,
// for id 108, returns the first pointer again and overwrites text 0, while texts 1 to 7 keep their
// own ids.
TEST(Messages, EightTextsStayValidAndTheNinthReusesTheFirstBuffer) {
  const char* texts[9];
  for (int i = 0; i < 9; i++) texts[i] = LoadMessage(100 + i);
  for (int i = 1; i < 8; i++) EXPECT_STREQ(texts[i], MessageTableText(100 + i));
  EXPECT_EQ(texts[0], texts[8]);
  EXPECT_STREQ(texts[0], MessageTableText(108));
}

// The module reads its texts from the string table of its resources, the engine
// from its own table: both must say the same for every id, or the installer and
// quz word the same event differently.
std::map<int, std::string> ResourceStringTable(const char* path) {
  // Reads a resource script line by line, keeping only the lines between a STRINGTABLE line and
  // the first line that starts with END, and maps each numeric id to the text inside its quotes.
  std::map<int, std::string> texts;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return texts;
  }
  char line[1024];
  bool inTable = false;
  while (fgets(line, sizeof(line), file) != nullptr) {
    if (strncmp(line, "STRINGTABLE", 11) == 0) inTable = true;
    if (!inTable) continue;
    // Only an END in the first column stops the scan, and BEGIN does not match it.
    if (strncmp(line, "END", 3) == 0) break;
    char* end = nullptr;
    long id = strtol(line, &end, 10);
    const char* quote = strchr(line, '"');
    // Skips lines with no leading number or no quote, such as the STRINGTABLE and BEGIN lines
    // themselves.
    if (end == line || quote == nullptr) continue;
    std::string text;
    for (const char* c = quote + 1; *c != 0; c++) {
      // A doubled quote stands for one quote, so "say ""hi""" reads as say "hi"; the first single
      // quote ends the text.
      if (c[0] == '"' && c[1] == '"') {
        text += '"';
        c++;
      } else if (c[0] == '"') {
        break;
      } else if (c[0] == '\\') {
        // Each backslash pair is read as a newline, and any escape other than \n is reported as a
        // failure.
        EXPECT_EQ(c[1], 'n') << "escape the test does not read, id " << id;
        text += '\n';
        c++;
      } else {
        text += *c;
      }
    }
    // An id that appears twice counts as a failure, and the later text replaces the earlier one.
    EXPECT_EQ(texts.count(static_cast<int>(id)), 0u) << "id twice: " << id;
    texts[static_cast<int>(id)] = text;
  }
  fclose(file);
  return texts;
}

TEST(Messages, ModuleStringTableMatchesTheBuiltInTexts) {
  std::map<int, std::string> resource =
      ResourceStringTable(QUZ_SOURCE_DIR "/src/installer_win/quzsfx.rc");
  ASSERT_FALSE(resource.empty());
  // Checks both directions over ids 0–1999: a null MessageTableText means the id has no built-in
  // text and must not appear in the module either.
  for (int id = 0; id < 2000; id++) {
    const char* builtIn = MessageTableText(id);
    auto found = resource.find(id);
    if (builtIn == nullptr) {
      EXPECT_TRUE(found == resource.end()) << "only in the module: " << id;
    } else if (found == resource.end()) {
      ADD_FAILURE() << "missing from the module: " << id;
    } else {
      EXPECT_EQ(found->second, builtIn) << id;
    }
  }
}

TEST(Log, LinesAreFormattedAndErrorsCounted) {
  ScopedFakeUi fake;
  EXPECT_FALSE(runState.logStarted);
  LogLine("%s has %d parts", "archive", 3);
  EXPECT_TRUE(runState.logStarted);
  LogText("100% done %s");  // taken as it is
  LogError("bad %s", "entry");
  LogError(nullptr);  // counts without a line
  const char* empty = "";
  LogError(empty);  // nothing at all
  // Error lines show up with a leading '!'; LogText writes its argument without formatting, so
  // "100% done %s" stays as it is.
  EXPECT_EQ(fake.ui.Transcript(), "archive has 3 parts\n100% done %s\n!bad entry\n");
  // The count is 2, from "bad entry" plus the null call; the empty format is neither logged nor
  // counted.
  EXPECT_EQ(runState.errorCount, 2);
}

TEST(Log, LinesAreCutToTheFormattersLimit) {
  ScopedFakeUi fake;
  std::string longName(3000, 'n');
  LogLine("%s", longName.c_str());
  ReportError(nullptr, "x%s", longName.c_str());
  ASSERT_EQ(fake.ui.lines.size(), 2u);
  // Both paths stop at 1023 characters, for example 'x' followed by 1022 of the 3000 n's.
  EXPECT_EQ(fake.ui.lines[0].text.size(), 1023u);
  EXPECT_EQ(fake.ui.lines[1].text, "x" + std::string(1022, 'n'));
}

TEST(Log, ReportErrorIsSilentAfterCancelAndKeepsTheLastError) {
  ScopedFakeUi fake;
  OsSetLastError(kErrorSharingViolation);
  ReportError("setup.exe", LoadMessage(kMsgCrcFailed), "a.txt");
  EXPECT_EQ(OsGetLastError(), kErrorSharingViolation);
  // The archive name is not shown; a '%' in a name is not a format.
  ReportError("setup.exe", LoadMessage(kMsgCannotOpen), "100%s.txt");
  const char* empty = "";
  ReportError("setup.exe", empty);
  // This id has no text, so LoadMessage returns an empty format, which, like the call just before
  // it, logs and counts nothing.
  ReportError("setup.exe", LoadMessage(kMsgNothingFound));  // id without text
  runState.cancelState = kCancelled;
  ReportError("setup.exe", LoadMessage(kMsgCrcFailed), "b.txt");
  EXPECT_EQ(OsGetLastError(), kErrorSharingViolation);
  EXPECT_EQ(fake.ui.Transcript(), "!CRC failed in a.txt\n!Cannot open 100%s.txt\n");
  // Only the a.txt and 100%s.txt lines count; the b.txt report after cancel is neither shown nor
  // counted, and the last OS error survives every call.
  EXPECT_EQ(runState.errorCount, 2);
}

TEST(Log, FileStartAnnouncesPumpsAndStopsOnCancel) {
  ScopedFakeUi fake;
  EXPECT_TRUE(OnFileStart("docs\\readme.txt", false));
  EXPECT_TRUE(OnFileStart("big.bin", true));
  EXPECT_EQ(fake.ui.pumpCount, 2);
  // Cancel pressed while the announcement pumps: the entry must not start.
  fake.ui.onPump = [] { runState.cancelState = kCancelled; };
  // The line is logged before the pump, which is why "Extracting late.txt" still appears in the
  // transcript even though the call returns false.
  EXPECT_FALSE(OnFileStart("late.txt", false));
  EXPECT_EQ(fake.ui.Transcript(),
            "Extracting docs\\readme.txt\nSkipping big.bin\nExtracting late.txt\n");
}

TEST(Log, VolumeStartShowsOnlyTheNamePart) {
  ScopedFakeUi fake;
  // Everything up to the last backslash or drive colon is dropped; these lines are not errors and
  // leave the count at 0.
  OnVolumeStart("C:\\downloads\\setup.part2.quz");
  OnVolumeStart("D:vol3.quz");
  OnVolumeStart("plain.quz");
  EXPECT_EQ(fake.ui.Transcript(),
            "Extracting from setup.part2.quz\nExtracting from vol3.quz\nExtracting from "
            "plain.quz\n");
  EXPECT_EQ(runState.errorCount, 0);
}

TEST(Progress, PercentUsesTheFullSizes) {
  struct {
    int64_t done, total;
    uint32_t percent;
  } cases[] = {
      {500, 1000, 50},
      {0, 0, 0},
      {0, 1000, 0},
      {1000, 1000, 100},
      {2000000, 1000000, 100},
      {1001, 1000, 100},
      {3000000, 4000000, 75},
      {1000001, 255, 100},
      {0x7FFFFFFF, 0xFFFFFFFF, 49},
      // Past 4 GB the low halves alone would show 50 and 0.
      {0x100000200LL, 0x100000400LL, 99},
      {0x80000000LL, 0x200000000LL, 25},
      {INT64_MAX / 2, INT64_MAX, 49},
      {INT64_MAX, INT64_MAX, 100},
      {-5, 1000, 0},
  };
  // The percent is cut down, not rounded, and capped at 100: 0x7FFFFFFF over 0xFFFFFFFF is 49.99
  // and gives 49, a zero total gives 0, and a negative done gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(Progress, ShowProgressShowsThePercentAndTheCurrentName) {
  ScopedFakeUi fake;
  // The first argument is the total and the second the amount done, so this shows 250 of 1000,
  // which is 25, and 0x300000000 of 0x400000000, which is 75.
  ShowProgress(1000, 250, 77, 66);
  OnFileStart("data.bin", false);
  ShowProgress(0x400000000LL, 0x300000000LL, 0, 0);
  ASSERT_EQ(fake.ui.percents.size(), 2u);
  EXPECT_EQ(fake.ui.percents[0], 25);
  EXPECT_EQ(fake.ui.percents[1], 75);
  EXPECT_EQ(fake.ui.percentNames[0], "");
  EXPECT_EQ(fake.ui.percentNames[1], "data.bin");
  // Three pumps: one for each ShowProgress call and one for the OnFileStart between them.
  EXPECT_EQ(fake.ui.pumpCount, 3);
}

TEST(FormatNumberTest, GroupsByThreesWithTheSeparatorAskedOnce) {
  ScopedFakeUi fake;
  struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {100000, "100,000"},
      {2147483647, "2,147,483,647"},
      {4400000000, "4,400,000,000"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
      {-1, "(1)"},
      {-1234, "(1,234)"},
      {INT32_MIN, "(2,147,483,648)"},
      {INT64_MIN, "(9,223,372,036,854,775,808)"},
  };
  char out[kNumberTextSize];
  for (const auto& c : cases) {
    // Filling the buffer with 'x' makes a missing terminator or left-over digits show up in the
    // comparison.
    memset(out, 'x', sizeof(out));
    FormatNumber(c.value, out);
    EXPECT_STREQ(out, c.text) << c.value;
  }
  fake.ui.separator = '.';  // the locale changing mid-run is not seen
  FormatNumber(1234, out);
  EXPECT_STREQ(out, "1,234");
  // The separator is asked for only once and then reused, yet the next test, with a fresh
  // ScopedFakeUi, does see its own separator.
  EXPECT_EQ(fake.ui.separatorQuestions, 1);
}

TEST(FormatNumberTest, AnotherLocaleSeparator) {
  ScopedFakeUi fake;
  fake.ui.separator = '\xA0';
  char out[kNumberTextSize];
  FormatNumber(1234567, out);
  EXPECT_STREQ(out, "1\xA0" "234\xA0" "567");
}

TEST(FatalStopTest, MarksTheRunAndHandsOverToTheFrontEnd) {
  ScopedFakeUi fake;
  FatalStop();
  EXPECT_TRUE(runState.fatalStop);
  EXPECT_EQ(fake.ui.fatalStopCount, 1);
}

TEST(NullFrontEnd, SwallowsLinesAndDeclinesQuestions) {
  ResetRunState();
  SetUserInterface(nullptr);
  LogError("counted %d", 1);
  EXPECT_EQ(runState.errorCount, 1);
  char buffer[kNameSize] = "vol2.quz";
  // With no front end set, lines are thrown away but still counted, and every dialog is declined.
  EXPECT_EQ(Ui().GetNextVolume(buffer), DialogResult::kFailed);
  WChar password[kPasswordSize] = u"junk";
  EXPECT_EQ(Ui().GetPassword(1, "a", password, kPasswordSize), DialogResult::kFailed);
  // A declined password request also leaves the password buffer empty, so the "junk" placed in it
  // is gone.
  EXPECT_EQ(PasswordText(password), "");
  EXPECT_EQ(Ui().GetReplace("a", 0, 0), ReplaceAnswer::kNone);
  // Resets again so that tests after this one start from a clean run state.
  ResetRunState();
}

}  // namespace
