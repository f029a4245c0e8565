// The module's command line: -d, -p, -s, -s1, -s2, -sp, -el (any case, '/' or '-').
#pragma once
#include "platform/base.h"

// Fills the command-line fields of `session` from the whole command line (the
// first token, the program path, is skipped). A later switch of the same kind
// overwrites an earlier one; a null line sets nothing.
// The -p password is converted from the ANSI code page here.
void ParseSwitches(const char* commandLine);
// The -p switch again from the wide form of the same line (null: nothing), so that
// the password keeps characters the ANSI code page cannot hold. The tokens are
// split by the same rules as in ParseSwitches.
void ParsePasswordSwitch(const WChar* commandLine);
