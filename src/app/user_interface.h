// The one way the engine reaches the user. The Windows module implements it with
// its dialogs, the quz tool with a terminal front end, the tests with a fake.
// Everything here is the raw front-end service; the rules around it (asking only
// once for a password, counting errors, message texts) live in the engine.
#pragma once
#include "platform/base.h"

enum class ReplaceAnswer : char {
  kNone = 0,    // the prompt could not be shown
  kYes = 'Y',   // replace this file
  kNo = 'N',    // keep the existing file
  kAll = 'A',   // replace this and every later file
  kRename = 'R',// write under the new name now in the name buffer
  kCancel = 'C',// stop the extraction
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // One line of the log; `isError` lines are the ones counted as errors.
  virtual void AppendLine(const char* text, bool isError) = 0;
  // Progress of the current work, 0..100; `name` may be null.
  virtual void ShowPercent(int percent, const char* name) = 0;
  // Lets the front end handle one waiting event (window message, key); never blocks.
  virtual void PumpOneMessage() = 0;

  // Asks for a password (kind 1: an encrypted file, 2: encrypted headers). Returns
  // false when the user declined; `out` is then left empty.
  virtual bool GetPassword(int kind, const char* name, char* out, size_t size) = 0;
  // Asks for the next volume; `name` (kNameSize bytes) holds the expected name and
  // may be changed. True for "try again with the name in the buffer".
  virtual bool GetNextVolume(char* name) = 0;
  // Asks whether to replace `name` (kNameSize bytes, rewritten on Rename).
  virtual ReplaceAnswer GetReplace(char* name, uint64_t newSize, uint32_t newDosTime) = 0;
  // A write failed: Retry (true) or Cancel (false). `text` is the formatted message.
  virtual bool GetWriteRetry(const char* text) = 0;

  // The run cannot go on: show "Close" and wait until the user closes (a terminal
  // front end returns at once). The process ends right after this returns.
  virtual void FatalStop() = 0;
};

// The front end in use; a null front end is valid and swallows everything.
UserInterface& Ui();
void SetUserInterface(UserInterface* ui);
