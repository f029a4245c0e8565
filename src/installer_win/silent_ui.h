// The module's front end while no window is shown (the silent modes, before the
// start dialog exists). Log lines are kept in memory for the dialog that may show
// them later, and go to the debugger output for diagnosis. Questions cannot be
// asked: a password is declined, an existing file is kept, a missing volume
// cancels, a failed write is not retried.
#pragma once
#include "runtime/user_interface.h"

class SilentUi final : public UserInterface {
 public:
  ~SilentUi() override;

  void AppendLine(const char* text, bool isError) override;
  void ShowPercent(int, const char*) override {}
  void PumpOneMessage() override;
  DialogResult GetPassword(int kind, const char* name, WChar* out, size_t size) override;
  DialogResult GetNextVolume(char*) override { return DialogResult::kFailed; }
  ReplaceAnswer GetReplace(const char*, uint64_t, uint32_t) override { return ReplaceAnswer::kNo; }
  bool GetNewName(char*) override { return false; }
  bool GetWriteRetry(const char*) override { return false; }
  char ThousandsSeparator() override;
  void FatalStop() override {}

  // The log so far: lines ending in CR LF, error lines marked with "! ".
  const char* LogText() const { return logText != nullptr ? logText : ""; }

 private:
  // Grown with the non-fatal allocator: running out of memory while logging
  // "Not enough memory" must drop the line, not fail again.
  char* logText = nullptr;
  size_t logLength = 0;
  size_t logCapacity = 0;
};
