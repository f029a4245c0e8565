// The Windows version test shared by every Part that picks wide or narrow calls.
#pragma once
#include "platform/base.h"

// Asks the system once (platform id cached, starting "not asked"); the major
// version on the NT platform, 0 otherwise. POSIX counts as NT.
uint32_t NtMajorVersion();
inline bool IsNtPlatform() { return NtMajorVersion() != 0; }
