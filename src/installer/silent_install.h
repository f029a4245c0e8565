// The installation without the start dialog: what Install does once the
// destination is known, for the silent modes.
#pragma once

// Creates the destination (session.destinationArg, or the current folder when it
// is empty), makes it the current folder and extracts the whole archive attached
// to the module's own file into it. The outcome is in errorState.code.
void RunSilentInstall();
