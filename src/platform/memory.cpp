// Heap memory on the process heap.
#include "platform/memory.h"

#include "platform/failure.h"
#include "platform/os.h"

void* MemAlloc(size_t size) { return OsHeapAlloc(size); }

void MemFree(void* block) {
  if (block != nullptr) OsHeapFree(block);
}

void* MemRealloc(void* block, size_t size) {
  if (block == nullptr) return MemAlloc(size);
  return OsHeapReAlloc(block, size);
}

void* MemReallocOrFail(void* block, size_t size) {
  void* result = MemRealloc(block, size);
  if (result == nullptr) FailNoMemory();
  return result;
}

// The heap block's own address is kept just below the aligned one.
void* MemAllocAligned(size_t size, size_t alignment) {
  size_t extra = alignment - 1 + sizeof(void*);
  if (size > SIZE_MAX - extra) return nullptr;
  void* raw = MemAlloc(size + extra);
  if (raw == nullptr) return nullptr;
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + extra) & ~static_cast<uintptr_t>(alignment - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void MemFreeAligned(void* block) {
  if (block != nullptr) MemFree(static_cast<void**>(block)[-1]);
}

void ReportArrayOverflow() { FailNoMemory(); }

void FailNoMemory() { FailOs(OsFailure::kNoMemory, nullptr); }
