// Exit-code precedence and the fatal-stop path.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/run_state.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "support/fake_ui.h"

namespace {

struct PrecedenceCase {
  std::vector<int32_t> codes;  // SetCode in this order
  int32_t expected;
};

class PrecedenceTest : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(PrecedenceTest, RecordsByPrecedence) {
  ErrorState state;
  for (int32_t code : GetParam().codes) state.SetCode(code);
  EXPECT_EQ(state.code, GetParam().expected);
}

const PrecedenceCase kPrecedenceCases[] = {
    {{}, 0},
    {{1}, 1},
    {{255}, 255},
    // Warning, then a CRC error wins; a later Fatal or Cancelled does not.
    {{1, 3}, 3},
    {{1, 3, 2}, 3},
    {{1, 3, 2, 255}, 3},
    // Warning and Cancelled only land on a clean state.
    {{255, 1}, 255},
    {{1, 255}, 1},
    {{2, 1}, 2},
    {{2, 255}, 2},
    // Fatal only over 0 or 1.
    {{1, 2}, 2},
    {{255, 2}, 255},
    {{9, 2}, 9},
    // Every other code always replaces, even a worse-looking one.
    {{9, 3}, 3},
    {{3, 9}, 9},
    {{8, 5}, 5},
    {{255, 6}, 6},
    {{2, 5}, 5},
    {{3, 0}, 0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, PrecedenceTest, ::testing::ValuesIn(kPrecedenceCases));

TEST(ErrorStateReset, StartsClean) {
  ErrorState state;
  state.SetCode(3);
  state.Reset();
  state.SetCode(1);
  EXPECT_EQ(state.code, 1);
}

// The fatal path ends the process: each case runs in a child.
class FatalPathDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalPathDeathTest, FailEndsWithItsOwnCodeNotTheRecordedOne) {
  EXPECT_EXIT(
      {
        errorState.SetCode(3);
        errorState.Fail(5);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(
      {
        errorState.SetCode(3);
        errorState.Fail(2);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(FatalPathDeathTest, FailRunsTheFrontEndsFatalStop) {
  // The child reports what it saw on stderr just before the process ends.
  EXPECT_EXIT(
      {
        struct Watch : FakeUi {
          void FatalStop() override {
            fprintf(stderr, "fatal-stop fatalStop=%d\n", runState.fatalStop);
          }
        };
        static Watch watch;
        SetUserInterface(&watch);
        errorState.Fail(255);
      },
      ::testing::ExitedWithCode(255), "fatal-stop fatalStop=1");
}

// Each report-and-fail operation: the text it logs (as an error line) and its code.
struct ReportCase {
  const char* name;
  void (*run)();
  int exitCode;
  const char* logged;  // empty: nothing may be logged
};

struct LogToStderr : FakeUi {
  void AppendLine(const char* text, bool isError) override {
    fprintf(stderr, "[%s:%s]\n", isError ? "error" : "line", text);
  }
};

void RunReport(void (*run)()) {
  static LogToStderr ui;
  ResetRunState();
  SetUserInterface(&ui);
  run();
}

const ReportCase kReportCases[] = {
    {"NoMemory", [] { ReportNoMemory(); }, 8, "\\[error:Not enough memory\\]"},
    {"CloseFailed", [] { ReportCloseFailed("a.bin"); }, 2, "\\[error:File close error\\]"},
    {"ReadFailed", [] { ReportReadFailed("a.bin"); }, 2,
     "\\[error:Read error in the file a.bin\\]"},
    {"WriteFailed", [] { ReportWriteFailed("setup.exe", "out.txt"); }, 5,
     "\\[error:Write error in the file out.txt. Probably the disk is full\\]"},
    {"SeekFailed", [] { ReportSeekFailed("a.bin"); }, 2, ""},
};

class ReportDeathTest : public ::testing::TestWithParam<ReportCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(ReportDeathTest, LogsItsTextAndExitsWithItsCode) {
  const ReportCase& c = GetParam();
  if (c.logged[0] != 0) {
    EXPECT_EXIT(RunReport(c.run), ::testing::ExitedWithCode(c.exitCode), c.logged);
  } else {
    // Nothing logged at all: the child's stderr must not show a log line.
    EXPECT_EXIT(RunReport(c.run), ::testing::ExitedWithCode(c.exitCode), "^$");
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, ReportDeathTest, ::testing::ValuesIn(kReportCases),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FatalPathDeathTest, ReportsAfterCancelLogNothingButStillExit) {
  EXPECT_EXIT(
      {
        static LogToStderr ui;
        SetUserInterface(&ui);
        runState.cancelState = kCancelled;
        ReportReadFailed("a.bin");
      },
      ::testing::ExitedWithCode(2), "^$");
}

// The survivable reports log and return without touching the code.
TEST(SurvivableReports, OpenAndCreateLogAndReturn) {
  ScopedFakeUi fake;
  errorState.SetCode(1);
  ReportOpenFailed("setup.exe", "data.bin");
  ReportCreateFailed("setup.exe", "out\\x.txt");
  EXPECT_EQ(fake.ui.Transcript(), "!Cannot open data.bin\n!Cannot create out\\x.txt\n");
  EXPECT_EQ(errorState.code, 1);
  EXPECT_EQ(runState.errorCount, 2);
}

TEST(SurvivableReports, WriteRetryAsksWithTheFormattedTextAndKeepsTheLastError) {
  ScopedFakeUi fake;
  fake.ui.retryAnswers = {true, false};
  OsSetLastError(kErrorDiskFull);
  EXPECT_TRUE(OfferWriteRetry("big.iso"));
  EXPECT_EQ(OsGetLastError(), kErrorDiskFull);
  EXPECT_FALSE(OfferWriteRetry("big.iso"));
  ASSERT_EQ(fake.ui.retryQuestions.size(), 2u);
  EXPECT_EQ(fake.ui.retryQuestions[0], "Write error in the file big.iso. Probably the disk is full");
  EXPECT_FALSE(OfferReadRetry("x"));
  // Asking is not an error line.
  EXPECT_TRUE(fake.ui.lines.empty());
}

// Fail closes the open-file table: a file this run created is an incomplete
// output and goes; a file that was only opened stays.
TEST_F(FatalPathDeathTest, FailDeletesCreatedFilesAndKeepsOpenedOnes) {
  std::string created = ::testing::TempDir() + "fail_created.tmp";
  std::string opened = ::testing::TempDir() + "fail_opened.tmp";
  remove(created.c_str());
  FILE* f = fopen(opened.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("keep me", f);
  fclose(f);
  EXPECT_EXIT(
      {
        static DiskFile out;
        static DiskFile in;
        if (!out.Create(created.c_str(), nullptr)) exit(90);
        out.Write("partial", 7);
        if (!in.Open(opened.c_str(), nullptr, false, false)) exit(91);
        errorState.Fail(3);
      },
      ::testing::ExitedWithCode(3), "");
  FILE* check = fopen(created.c_str(), "rb");
  EXPECT_EQ(check, nullptr) << "the created output survived the fatal stop";
  if (check != nullptr) fclose(check);
  check = fopen(opened.c_str(), "rb");
  ASSERT_NE(check, nullptr) << "an opened input was deleted";
  char text[16] = {};
  EXPECT_EQ(fread(text, 1, sizeof(text), check), 7u);
  fclose(check);
  EXPECT_STREQ(text, "keep me");
  remove(opened.c_str());
}

}  // namespace
