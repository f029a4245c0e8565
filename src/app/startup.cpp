/*
 * Both functions work on the shared session and errorState: StartUp fills them from the process at
 * the start of a run, and FinishRun clears secrets from them and reads the final exit code back
 * out.
 */
#include "app/startup.h"

#include "app/error_state.h"
#include "app/session.h"
#include "app/switches.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/strings.h"

void StartUp() {
  FillLeadByteTable();
  const char* commandLine = OsGetCommandLineA();
  if (commandLine != nullptr) {
    ParseSwitches(commandLine);
    OsSetEnvironmentVariableA("sfxcmd", commandLine);
  }
  // The module's path goes into session.ownPath, which is kNameSize bytes.
  OsGetModuleFileNameA(session.ownPath, kNameSize);
  OsSetEnvironmentVariableA("sfxname", session.ownPath);
}

int32_t FinishRun() {
  // The typed password, and the -p one that also keeps it, must not outlive the run.
  SecureWipe(session.dialogPassword, sizeof(session.dialogPassword));
  SecureWipe(session.passwordArg, sizeof(session.passwordArg));
  WipeKeyCache();
  if (session.script.scriptText != nullptr) {
    MemFree(session.script.scriptText);
    session.script.scriptText = nullptr;
  }
  // A code already recorded, such as a warning, wins over the cancel.
  if (errorState.code == kExitOk && session.cancelState != kRunning)
    errorState.SetCode(kExitCancelled);
  // This is set only after the cancel check, which needs the state from before.
  session.cancelState = kDialogClosed;
  return errorState.code;
}
