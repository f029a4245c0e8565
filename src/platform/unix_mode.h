// Unix permission bits of extracted files, for entries recorded on Unix hosts.
#pragma once
#include "platform/base.h"

// Gives `name` the permission bits of `recordedMode` (an st_mode as a Unix host
// records it): only read, write and execute for owner, group and others, never
// setuid, setgid or sticky, and further limited by the process's umask, as any
// file the user creates is, so that nothing ends up wider than recorded or wider
// than the user allows. A folder keeps owner rwx so that what the archive holds
// below it can still be written. A mode without a file type is not a recorded
// mode and is ignored. Does nothing where files have no Unix modes.
void RestoreUnixMode(const char* name, const WChar* wideName, uint32_t recordedMode, bool folder);
