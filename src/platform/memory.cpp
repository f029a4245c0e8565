// Heap memory on the process heap.
#include "platform/memory.h"

#include "platform/failure.h"
#include "platform/os.h"

void* MemAlloc(size_t size) { return OsHeapAlloc(size); }

void MemFree(void* block) {
  // A null block is ignored, as free() does.
  if (block != nullptr) OsHeapFree(block);
}

void* MemRealloc(void* block, size_t size) {
  // A null block means a plain allocation, as realloc() does.
  if (block == nullptr) return MemAlloc(size);
  return OsHeapReAlloc(block, size);
}

void* MemReallocOrFail(void* block, size_t size) {
  void* result = MemRealloc(block, size);
  // FailNoMemory never returns, so callers never get null back.
  if (result == nullptr) FailNoMemory();
  return result;
}

// A size too large to count is reported as running out of memory.
void ReportArrayOverflow() { FailNoMemory(); }

void FailNoMemory() { FailOs(OsFailure::kNoMemory, nullptr); }
