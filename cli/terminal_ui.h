// The quz tool's front end on a text terminal: log lines and questions on
// standard error, answers from standard input, a progress line on long work.
// Without a terminal on standard input it never waits: a password is declined, an
// existing file is kept (and reported as kept), a missing volume cancels.
// Everything it prints about a problem starts with "quz: "; names are shown with
// '/' between folders on POSIX systems and with control characters escaped, so a
// crafted name cannot recolour or hide lines.
#pragma once
#include <stdint.h>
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
  // `inputIsTerminal`, the progress line only drawn when `outputIsTerminal`.
  TerminalUi(FILE* input, FILE* output, bool inputIsTerminal, bool outputIsTerminal);
  ~TerminalUi() override;

  // Normal lines ("Extracting ...") are shown unless switched off; error lines
  // always are.
  void SetShowNormalLines(bool show) { showNormalLines = show; }
  // How long work must have run before the progress line appears.
  void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay = delay; }
  // `quz t`: the engine's "Extracting NAME" lines are shown as "Testing NAME".
  void SetTesting(bool on) { testing = on; }
  // Every existing file is kept without asking (-n), and counted.
  void SetKeepExisting(bool keep) { keepExisting = keep; }
  // The size of the whole work, so that the engine's percentages can be shown as
  // bytes with a rate and the time left.
  void SetProgressTotal(uint64_t bytes) { progressTotal = bytes; }

  // A problem in the tool's voice: "quz: TEXT" (UTF-8).
  void Warn(const std::string& text);
  // A normal line (UTF-8), shown unless normal lines are off.
  void Info(const std::string& text);
  // The progress line: `done` of `total` bytes, the current name (UTF-8).
  void ShowBytes(uint64_t done, uint64_t total, const std::string& name);
  void ClearProgress();

  // Existing files kept instead of replaced.
  uint64_t KeptCount() const { return keptCount; }
  // Lines that named a problem (errors of the engine and warnings).
  uint64_t ProblemLines() const { return problemLines; }

  void AppendLine(const char* text, bool isError) override;
  void ShowPercent(int percent, const char* name) override;
  void PumpOneMessage() override {}
  DialogResult GetPassword(int kind, const char* name, WChar* out, size_t size) override;
  DialogResult GetNextVolume(char* name) override;
  ReplaceAnswer GetReplace(const char* name, uint64_t newSize, uint32_t newDosTime) override;
  bool GetNewName(char* name) override;
  bool GetWriteRetry(const char* text) override;
  char ThousandsSeparator() override;
  void FatalStop() override;

 private:
  // Reads one answer line (without its line end); false at the end of input.
  bool ReadAnswer(std::string& line);
  // The end of input at a question: said on a line of its own.
  void NoAnswer();
  // fflush of the output; a reader that went away ends the run.
  void Flush();

  FILE* input;
  FILE* output;
  bool inputIsTerminal;
  bool outputIsTerminal;
  bool outputGone = false;  // the output's reader went away
  bool showNormalLines = true;
  bool keepExisting = false;
  bool testing = false;
  // A password question was declined: the engine's "Wrong password" line that
  // follows would blame a password nobody gave.
  bool passwordDeclined = false;
  std::chrono::milliseconds progressDelay{700};
  std::chrono::steady_clock::time_point workStart;
  std::chrono::steady_clock::time_point lastDrawn;
  bool workStarted = false;
  bool progressShown = false;
  uint64_t progressTotal = 0;
  uint64_t keptCount = 0;
  uint64_t problemLines = 0;
};

// Text for the terminal: control characters (C0, DEL, C1) as \xNN. UTF-8 in and out.
std::string EscapeControls(const std::string& text);
// "1.5 MiB", "812 KiB", "97 B".
std::string HumanSize(uint64_t bytes);

// Terminal primitives, one implementation per OS (terminal_ui_posix.cpp,
// terminal_ui_win32.cpp).
bool IsTerminal(FILE* stream);
// Reads one line from `stream` with echo switched off when it is a terminal; the
// line end is dropped and the text cut to size - 1 bytes. The line is UTF-8 (on
// Windows a console is read in UTF-16 and piped text goes through
// PasswordLineToUtf8). False at end of input.
bool ReadHiddenLine(FILE* stream, char* out, size_t size);
// Width of the terminal behind `stream`, 80 when unknown.
int TerminalColumns(FILE* stream);
// Engine text (a name or a message in the engine's narrow code page, '\' between
// folders) in the form the terminal shows: on POSIX systems UTF-8 with '/'.
std::string EngineTextToTerminal(const char* text);
