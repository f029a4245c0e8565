#include "installer/session.h"

#include <string.h>

SfxSession session;

void ResetSession() {
  // The cancel state is volatile, which rules out plain assignment of the struct.
  memset(const_cast<SfxSession*>(&session), 0, sizeof(SfxSession));
}
