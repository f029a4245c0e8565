// The quz tool's front end on a text terminal: log lines and questions on
// standard error, answers from standard input, a progress bar on long work.
// Without a terminal on standard input it never waits: a password is declined, an
// existing file is kept, a missing volume cancels.
#pragma once
#include <stdio.h>

#include <chrono>
#include <string>

#include "runtime/user_interface.h"

// Exit code of the quz tool for a command line it cannot understand. The engine
// never records 7 (its codes are 0, 1, 2, 3, 5, 6, 8, 9 and 255).
constexpr int kExitUsage = 7;

class TerminalUi : public UserInterface {
 public:
  // Standard input and standard error, each tested for being a terminal.
  TerminalUi();
  // Explicit streams (tests, redirection): questions are only asked when
  // `inputIsTerminal`, the progress bar only drawn when `outputIsTerminal`.
  TerminalUi(FILE* input, FILE* output, bool inputIsTerminal, bool outputIsTerminal);
  ~TerminalUi() override;

  // Normal lines ("Extracting ...") are shown unless switched off; error lines
  // always are.
  void SetShowNormalLines(bool show) { showNormalLines = show; }
  // How long work must have run before the bar appears.
  void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay = delay; }

  void AppendLine(const char* text, bool isError) override;
  void ShowPercent(int percent, const char* name) override;
  void PumpOneMessage() override {}
  DialogResult GetPassword(int kind, const char* name, char* out, size_t size) override;
  bool GetNextVolume(char* name) override;
  ReplaceAnswer GetReplace(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool GetNewName(char* name) override;
  bool GetWriteRetry(const char* text) override;
  char ThousandsSeparator() override;
  void FatalStop() override;

 private:
  // Reads one answer line (without its line end); false at the end of input.
  bool ReadAnswer(std::string& line);
  void ClearProgress();

  FILE* input;
  FILE* output;
  bool inputIsTerminal;
  bool outputIsTerminal;
  bool showNormalLines = true;
  std::chrono::milliseconds progressDelay{700};
  std::chrono::steady_clock::time_point workStart;
  bool workStarted = false;
  bool progressShown = false;
  int lastPercent = -1;
  std::string lastName;
};

// Terminal primitives, one implementation per OS (terminal_ui_posix.cpp,
// terminal_ui_win32.cpp).
bool IsTerminal(FILE* stream);
// Reads one line from `stream` with echo switched off when it is a terminal; the
// line end is dropped and the text cut to size - 1 bytes. False at end of input.
bool ReadHiddenLine(FILE* stream, char* out, size_t size);
// Width of the terminal behind `stream`, 80 when unknown.
int TerminalColumns(FILE* stream);
