// The whole run of the module around its start dialog.
#pragma once
#include "platform/base.h"

// Start-up (lead bytes, switches, "sfxcmd" and "sfxname"), then `runStartDialog`
// (the front end: resources, panels and the modal start dialog, whose handlers
// call the installation flow), then the end of the run: the temporary folder is
// removed, the passwords wiped, the elevated copy waited for. Returns the exit
// code, which the entry hands to the system.
int32_t RunModule(void (*runStartDialog)());

// The switches and exit codes in a box, for /? and --help.
void ShowSwitchHelp();
