// The module's command line: -d, -p, -s, -s1, -s2, -sp, -el (any case, '/' or '-').
#pragma once
#include "platform/base.h"

// Fills the command-line fields of `session` from the whole command line (the
// first token, the program path, is skipped). A later switch of the same kind
// overwrites an earlier one; a null line sets nothing.
void ParseSwitches(const char* commandLine);
