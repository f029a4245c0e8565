// Programs the script starts (Setup after extraction, Presetup before it) and the
// temporary destination's removal.
#pragma once
#include "platform/base.h"

// Splits `command` (changed in place; kScriptLineSize bytes) into program and
// parameters, lets the -sp parameters replace the latter, starts it through the
// shell and waits where the installation depends on it. Nothing is reported.
void RunProgram(char* command, bool presetup);

// Removes the temporary destination that this run created, with everything in
// it; nothing when the run made none or the question was declined.
void RemoveTempFolder();
