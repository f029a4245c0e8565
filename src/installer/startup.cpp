#include "installer/startup.h"

#include "runtime/error_state.h"
#include "installer/session.h"
#include "runtime/run_state.h"
#include "installer/switches.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/strings.h"

// The command line as child programs see it: the -p/ /p token is left out, so the
// password never reaches another process's environment. Tokens follow the switch
// parser's rules (spaces and tabs outside double quotes separate them).
void CommandLineForChildren(const char* commandLine, char* out, size_t size) {
  size_t used = 0;
  const char* p = commandLine;
  bool first = true;
  while (*p != 0) {
    const char* start = p;
    bool quoted = false;
    while (*p != 0 && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '"') quoted = !quoted;
      p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    const char* body = start;
    if (*body == '"') body++;
    bool password = !first && (body[0] == '-' || body[0] == '/') && UpperOemChar(uint8_t(body[1])) == 'P';
    first = false;
    if (password) continue;
    // Separators kept as they were, so the rest of the line reads unchanged.
    for (const char* c = start; c < p && used + 1 < size; c++) out[used++] = *c;
  }
  while (used > 0 && (out[used - 1] == ' ' || out[used - 1] == '\t')) used--;
  out[used] = 0;
}

void StartUp() {
  FillLeadByteTable();
  const char* commandLine = OsGetCommandLineA();
  if (commandLine != nullptr) {
    ParseSwitches(commandLine);
    ParsePasswordSwitch(OsGetCommandLineW());
    size_t size = StrLength(commandLine) + 1;
    char* published = static_cast<char*>(MemAlloc(size));
    if (published == nullptr) ReportNoMemory();
    CommandLineForChildren(commandLine, published, size);
    OsSetEnvironmentVariableA("sfxcmd", published);
    MemFree(published);
  }
  OsGetModuleFileNameA(session.ownPath, kNameSize);
  OsSetEnvironmentVariableA("sfxname", session.ownPath);
}

int32_t FinishRun() {
  // The typed password, and the -p one that also keeps it, must not outlive the run.
  SecureWipe(runState.dialogPassword, sizeof(runState.dialogPassword));
  SecureWipe(runState.passwordArg, sizeof(runState.passwordArg));
  WipeKeyCache();
  MemFree(session.script.scriptText);
  session.script.scriptText = nullptr;
  session.script.scriptLength = 0;
  if (errorState.code == kExitOk && runState.cancelState != kRunning)
    errorState.SetCode(kExitCancelled);
  runState.cancelState = kDialogClosed;
  return errorState.code;
}
