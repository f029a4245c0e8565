// Zeroing that the compiler may not drop as a dead store: for passwords, keys and
// hashing state that must not outlive their use.
#pragma once
#include "platform/base.h"

void SecureWipe(void* data, size_t size);
