// The state of one run, shared by the driver, the prompts, the log and the
// extraction. One instance for the whole process, zero-filled at start.
#pragma once
#include "installer/sfx_script.h"
#include "platform/base.h"

enum CancelState : int32_t {
  kRunning = 0,
  kCancelled = 1,
  kDialogClosed = 2,
};

struct SfxSession {
  // From the command line.
  char destinationArg[kNameSize];
  char setupArgs[kNameSize];
  char passwordArg[kPasswordSize];  // also keeps the first password the user typed
  int32_t silentMode;               // 0 dialogs, 1 (-s, -s1), 2 (-s2)
  bool silentFromCommandLine;
  bool elevatedRestart;
  char ownPath[kNameSize];          // the module's own file

  // Shared with the front end.
  volatile int32_t cancelState;     // CancelState
  char dialogPassword[kPasswordSize];
  int32_t errorCount;               // error lines written to the log

  SfxScript script;
  bool logStarted;                  // the first log line replaced the text panel
  bool extracting;                  // from the before-extraction stages to setup
  bool finishedWithErrors;          // the final report was shown; Install reads "Close"
  bool fatalStop;                   // a fatal error stopped the run
};

extern SfxSession session;

// Back to the zero-filled start state (a new run in the same process: tests, the
// quz tool). Owned texts of the script are not freed here.
void ResetSession();
