// The Shortcut command: a shell link in one of the special folders.
#pragma once
#include "platform/base.h"

// `fields` are the six fields of the command's value (kScriptLineSize bytes each;
// changed in place).
void RunShortcutCommand(char fields[6][kScriptLineSize]);
