// The engine's half of the state of one run: what the extraction, the prompts and
// the log share with whichever front end drives them. One instance for the
// process, zero-filled at start. The installer keeps its own fields (command
// line, script settings, dialog state) in its session, above this.
#pragma once
#include "platform/base.h"

enum CancelState : int32_t {
  kRunning = 0,
  kCancelled = 1,
  kDialogClosed = 2,
};

struct RunState {
  // Written by a nested Cancel or prompt, read by the long loops.
  volatile int32_t cancelState;     // CancelState
  int32_t errorCount;               // error lines written to the log
  // Passwords in UTF-16, as the user gave them (the key is derived from these units).
  WChar passwordArg[kPasswordSize];  // the given password; also keeps the first one typed
  WChar dialogPassword[kPasswordSize];
  bool overwriteAll;                // replace existing files without asking
  bool skipExisting;                // keep existing files without asking; overwriteAll wins
  bool logStarted;                  // the first log line replaced the text panel
  bool fatalStop;                   // a fatal error stopped the run
};

extern RunState runState;

// Back to the zero-filled start state (a new run in the same process: tests, the
// quz tool).
void ResetRunState();
