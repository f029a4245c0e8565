// The start and the end of one run of the module, apart from its dialogs.
#pragma once
#include "platform/base.h"

// Fills the lead-byte table, parses the command line into the session, and sets
// "sfxcmd" (the whole command line) and "sfxname" (the module's own path) for the
// programs that the run may start.
void StartUp();

// The end of a run: wipes the passwords, frees the script text, turns a cancel
// with no other recorded code into 255, marks the dialog closed. Returns the exit
// code.
int32_t FinishRun();
