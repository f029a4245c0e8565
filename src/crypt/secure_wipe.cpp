#include "crypt/secure_wipe.h"

#include <string.h>

void SecureWipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  memset(data, 0, size);
  // The empty asm takes the pointer and clobbers memory, so the compiler must assume
  // the zeroed bytes are read and cannot drop the memset as a dead store, even when
  // the buffer dies right after (inlined into a caller whose object goes out of scope).
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
