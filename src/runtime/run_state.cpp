#include "runtime/run_state.h"

#include <string.h>

RunState runState;

void ResetRunState() {
  // The cancel state is volatile, which rules out plain assignment of the struct.
  memset(const_cast<RunState*>(&runState), 0, sizeof(RunState));
}
