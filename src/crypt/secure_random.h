// The operating system's cryptographic random source (salts for the writer).
#pragma once
#include "platform/base.h"

// Fills `size` bytes; false when the source failed (the buffer is then zeroed and
// must not be used as key material).
bool SecureRandom(void* out, size_t size);
