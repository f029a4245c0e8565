// GetACP in a file of its own: only quz names the code page (in its script
// check), and an object the module never links adds no import to it.
#include <windows.h>

#include "platform/os.h"

uint32_t OsGetACP() { return GetACP(); }
