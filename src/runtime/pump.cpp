// The message pump of the long loops.
#include "runtime/pump.h"

#include "runtime/error_state.h"
#include "runtime/run_state.h"
#include "runtime/user_interface.h"
#include "platform/os.h"

namespace {
bool started = false;
uint32_t firstTick = 0;
constexpr uint32_t kGraceMilliseconds = 100;
}  // namespace

void PumpIfDue() {
  uint32_t now = OsGetTickCount();
  if (!started) {
    started = true;
    firstTick = now;
  }
  // The first tick is never renewed: after the grace period every call pumps.
  if (now - firstTick < kGraceMilliseconds) return;
  if (runState.cancelState != kRunning) {
    errorState.SetCode(kExitCancelled);
    errorState.Fail(kExitCancelled);
  }
  Ui().PumpOneMessage();
}

void ResetPumpClock() { started = false; }
