/*
 * Empty versions for hosts without Unix modes; SetFinalMode reports false.
 */
#include "platform/unix_mode.h"

void RestoreUnixMode(const char*, const WChar*, uint32_t, bool) {}
bool SetFinalMode(OsHandle, uint32_t, uint32_t) { return false; }
