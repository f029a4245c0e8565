// The one way the engine reaches the user. The Windows module implements it with
// its dialogs, the quz tool with a terminal front end, the tests with a fake.
// Everything here is the raw front-end service; the rules around it (asking only
// once for a password, counting errors, message texts) live in the engine
// (app/log.h, app/prompts.h), which is what engine code calls.
#pragma once
#include "platform/base.h"

// How a modal question ended. kFailed: it could not be shown at all (no dialog,
// no terminal to ask on), which for a password is not a cancel.
enum class DialogResult : int {
  kFailed = -1,
  kCancel = 0,
  kOk = 1,
};

// The button pressed in the replace question.
enum class ReplaceAnswer : char {
  kNone = 0,        // the prompt could not be shown
  kYes = 'Y',       // replace this file
  kNo = 'N',        // keep the existing file
  kAll = 'A',       // replace this and every later file
  kNoToAll = 'L',   // keep this and every later existing file
  kRename = 'R',    // ask for a new name (GetNewName)
  kCancel = 'C',    // stop the extraction
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // One line of the log; `isError` lines are shown as errors (the engine counts them).
  virtual void AppendLine(const char* text, bool isError) = 0;
  // Progress of the current work, 0..100; `name` is the current entry or null.
  virtual void ShowPercent(int percent, const char* name) = 0;
  // Lets the front end handle one waiting event (window message, key); never blocks.
  virtual void PumpOneMessage() = 0;

  // Asks for a password (kind 1: an encrypted file, 2: encrypted headers) into
  // `out` (`size` UTF-16 units, terminated): the characters as typed, never passed
  // through a code page. `out` is left empty unless the result is kOk.
  virtual DialogResult GetPassword(int kind, const char* name, WChar* out, size_t size) = 0;
  // Asks for the next volume; `name` (kNameSize bytes) holds the expected name and
  // may be changed. kOk for "try again with the name in the buffer", kCancel when
  // the user stopped the run, kFailed when nobody could be asked (the volume is
  // missing).
  virtual DialogResult GetNextVolume(char* name) = 0;
  // Asks whether to replace the existing `name`; the new file's size (all 64 bits)
  // and DOS date-time are shown beside the existing one.
  virtual ReplaceAnswer GetReplace(const char* name, uint64_t newSize, uint32_t newDosTime) = 0;
  // After kRename: asks for the new name in `name` (kNameSize bytes). False when
  // the user cancelled the rename (the replace question is then asked again).
  virtual bool GetNewName(char* name) = 0;
  // A write failed: Retry (true) or Cancel (false). `text` is the formatted message.
  virtual bool GetWriteRetry(const char* text) = 0;

  // The user's thousands separator, asked once per run by FormatNumber.
  virtual char ThousandsSeparator() { return ','; }

  // The run cannot go on: show "Close" and wait until the user closes (a terminal
  // front end returns at once). The process ends right after this returns.
  virtual void FatalStop() = 0;
};

// The front end in use; the default null front end shows nothing, declines every
// question and never waits.
UserInterface& Ui();
void SetUserInterface(UserInterface* ui);
