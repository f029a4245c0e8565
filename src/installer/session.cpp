/*
 * Holds the process's one session and resets it, freeing the script's owned texts before
 * zero-filling wipes their pointers.
 */
#include "installer/session.h"

#include <string.h>

#include "platform/memory.h"
#include "runtime/run_state.h"

SfxSession session;

void ResetSession() {
  MemFree(session.script.scriptText);
  MemFree(session.script.text);
  MemFree(session.script.licenseText);
  memset(&session, 0, sizeof(SfxSession));
  ResetRunState();
}
