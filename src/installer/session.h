// The installer's state of one run, shared by the start-up, the script and the
// installation flow. One instance for the whole process, zero-filled at start.
// The engine's half (cancel state, error count, passwords, overwrite mode) is
// runState (runtime/run_state.h).
#pragma once
#include "installer/sfx_script.h"
#include "platform/base.h"

struct SfxSession {
  // From the command line (the password goes to runState.passwordArg).
  char destinationArg[kNameSize];
  char setupArgs[kNameSize];
  bool silentFromCommandLine;
  bool elevatedRestart;
  char ownPath[kNameSize];          // the module's own file

  SfxScript script;
  bool extracting;                  // from the before-extraction stages to setup
  bool finishedWithErrors;          // the final report was shown; Install reads "Close"
  void* elevatedProcess;            // the elevated copy, or null; waited for at exit
  bool showHelp;                    // /? or --help: the switches are shown, nothing else
  bool passwordWrong;               // no encrypted file decrypted with the password
  bool tempFolderCreated;           // Install created script.tempFolder
};

extern SfxSession session;

// Back to the zero-filled start state, the engine's run state included (a new
// run in the same process: tests). Owned texts of the script are freed.
void ResetSession();
