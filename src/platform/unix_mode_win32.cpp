#include "platform/unix_mode.h"

void RestoreUnixMode(const char*, const WChar*, uint32_t, bool) {}
