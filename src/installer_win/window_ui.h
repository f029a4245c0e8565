// The engine's front end while the start dialog exists: the log in the dialog's
// rich edit panel, the progress bar, the prompts as modal dialogs, and the fatal
// stop that leaves the dialog open with "Close" until the user has read the log.
#pragma once
#include "runtime/user_interface.h"

class WindowUi final : public UserInterface {
 public:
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

// Handles one waiting window message; never waits.
void PumpOneWindowMessage();
