// The message pump that long loops call so that the window stays responsive and
// Cancel is noticed.
#pragma once
#include "platform/base.h"

// Does nothing during the first 100 ms after its first call. Later, on every call:
// a non-zero runState.cancelState ends the run with 255 (SetCode, then Fail);
// otherwise at most one waiting message is handed to Ui().PumpOneMessage().
void PumpIfDue();

// Forgets the first-call tick so the next call starts a new 100 ms grace (tests).
void ResetPumpClock();
