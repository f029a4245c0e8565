// A scripted front end for tests: records every line, progress value and question,
// and answers questions from queues. An empty queue answers as a front end that
// cannot ask (the null front end).
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/user_interface.h"

struct LoggedLine {
  std::string text;
  bool isError;
  bool operator==(const LoggedLine& other) const {
    return text == other.text && isError == other.isError;
  }
};

struct ReplaceQuestion {
  std::string name;
  uint64_t newSize;
  uint32_t newDosTime;
};

class FakeUi : public UserInterface {
 public:
  // Answers, taken from the front.
  struct PasswordAnswer {
    DialogResult result;
    std::string password;  // UTF-8
  };
  struct NameAnswer {
    bool ok;
    std::string name;  // written into the buffer when ok
    bool cancel = false;  // a next-volume answer: the user pressed Cancel (not ok)
  };
  std::deque<PasswordAnswer> passwordAnswers;
  std::deque<NameAnswer> volumeAnswers;
  std::deque<ReplaceAnswer> replaceAnswers;
  std::deque<NameAnswer> newNameAnswers;
  std::deque<bool> retryAnswers;
  char separator = ',';
  // Runs on every pump: lets a test press Cancel in the middle of the work.
  std::function<void()> onPump;
  // Runs when the replace question is asked, before it is answered: lets a test
  // change the disk while the engine waits for the user.
  std::function<void()> onReplace;

  // What the engine did.
  std::vector<LoggedLine> lines;
  std::vector<int> percents;
  std::vector<std::string> percentNames;
  std::vector<std::string> passwordQuestions;  // the names asked about
  std::vector<int> passwordKinds;
  std::vector<std::string> volumeQuestions;
  std::vector<ReplaceQuestion> replaceQuestions;
  std::vector<std::string> newNameQuestions;
  std::vector<std::string> retryQuestions;
  int pumpCount = 0;
  int fatalStopCount = 0;
  int separatorQuestions = 0;

  // The log as one text, one line per entry, errors marked "!".
  std::string Transcript() const;

  void AppendLine(const char* text, bool isError) override;
  void ShowPercent(int percent, const char* name) override;
  void PumpOneMessage() override;
  DialogResult GetPassword(int kind, const char* name, WChar* out, size_t size) override;
  DialogResult GetNextVolume(char* name) override;
  ReplaceAnswer GetReplace(const char* name, uint64_t newSize, uint32_t newDosTime) override;
  bool GetNewName(char* name) override;
  bool GetWriteRetry(const char* text) override;
  char ThousandsSeparator() override;
  void FatalStop() override;
};

// Installs a FakeUi for the lifetime of the object, on a fresh session and error
// state; the null front end is back afterwards.
class ScopedFakeUi {
 public:
  ScopedFakeUi();
  ~ScopedFakeUi();
  FakeUi ui;
};
