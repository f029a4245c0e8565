// Unix permission bits of extracted files, for entries recorded on Unix hosts.
#pragma once
#include "platform/base.h"
#include "platform/os.h"

// Gives `name` the permission bits of `recordedMode` (an st_mode as a Unix host
// records it): only read, write and execute for owner, group and others, never
// setuid, setgid or sticky, and further limited by the process's umask, as any
// file the user creates is, so that nothing ends up wider than recorded or wider
// than the user allows. A folder keeps owner rwx so that what the archive holds
// below it can still be written. A mode without a file type is not a recorded
// mode and is ignored. Does nothing where files have no Unix modes.
void RestoreUnixMode(const char* name, const WChar* wideName, uint32_t recordedMode, bool folder);

// Gives an open file the permission bits it is to keep under its final name,
// before it gets that name: the bits of `recordedMode` as RestoreUnixMode takes
// them when it is a recorded mode, otherwise those of a new file (0666 less the
// umask), without any write bit when `attributes` has kAttrReadOnly. Set on the
// descriptor, they reach no other file through a name swapped in meanwhile.
// False where files have no Unix modes: their attributes are then set by name
// once the file has it.
bool SetFinalMode(OsHandle file, uint32_t attributes, uint32_t recordedMode);
