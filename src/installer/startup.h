// The start and the end of one run of the module, apart from its dialogs.
#pragma once
#include "platform/base.h"

// Fills the lead-byte table, parses the command line into the session, and sets
// "sfxcmd" (the command line without its password switch) and "sfxname" (the
// module's own path) for the programs that the run may start.
void StartUp();

// `commandLine` without its -p (or /p) token; `out` has room for all of it.
void CommandLineForChildren(const char* commandLine, char* out, size_t size);

// The end of a run: wipes the passwords, frees the script text, turns a cancel
// with no other recorded code into 255, marks the dialog closed. Returns the exit
// code.
int32_t FinishRun();
