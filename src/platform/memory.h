// Heap memory and the growable array.
#pragma once
#include <new>

#include "platform/base.h"

// On the process heap; failure returns null and raises nothing. Buffers are not
// zero-filled.
void* MemAlloc(size_t size);
void MemFree(void* block);
void* MemRealloc(void* block, size_t size);

// Reallocates or ends the run with "Not enough memory" (exit code 8): never null.
void* MemReallocOrFail(void* block, size_t size);
// Ends the run with "Not enough memory": for allocations made another way (a
// large block with its own fallback) that finally failed.
QUZ_NORETURN void FailNoMemory();

// A growable array of plain elements (bytes, UTF-16 units, 32-bit integers).
// Growth: adding n raises the size by n; past the capacity the new capacity is
// max(size, capacity + capacity / 4 + 32). A failed allocation is fatal, so
// callers never see a null buffer after a growth.
template <typename T>
class GrowArray {
 public:
  GrowArray() = default;
  explicit GrowArray(size_t count) { Create(count); }
  ~GrowArray() { Clear(); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  // Allocates exactly `count` elements (previous storage is freed).
  void Create(size_t count) {
    Clear();
    if (count == 0) return;
    data_ = static_cast<T*>(MemReallocOrFail(nullptr, ByteCount(count)));
    size_ = count;
    capacity_ = count;
  }
  // Adds `count` elements at the end (their contents are undefined).
  void Grow(size_t count) {
    size_t newSize = size_ + count;
    if (newSize < size_) ReportOverflow();
    if (newSize > capacity_) {
      size_t newCapacity = capacity_ + capacity_ / 4 + 32;
      if (newCapacity < capacity_ || newCapacity < newSize) newCapacity = newSize;
      data_ = static_cast<T*>(MemReallocOrFail(data_, ByteCount(newCapacity)));
      capacity_ = newCapacity;
    }
    size_ = newSize;
  }
  // Sets the size; grows only when `count` exceeds the capacity.
  void Resize(size_t count) {
    if (count > capacity_)
      Grow(count - size_);
    else
      size_ = count;
  }
  void Push(T value) {
    Grow(1);
    data_[size_ - 1] = value;
  }
  // Frees the storage and zeroes data, size and capacity.
  void Clear() {
    MemFree(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  static size_t ByteCount(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) ReportOverflow();
    return count * sizeof(T);
  }
  QUZ_NORETURN static void ReportOverflow();

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A request too large to count is the same as one the heap refused.
QUZ_NORETURN void ReportArrayOverflow();
template <typename T>
void GrowArray<T>::ReportOverflow() {
  ReportArrayOverflow();
}

typedef GrowArray<uint8_t> ByteArray;
typedef GrowArray<WChar> WideArray;
typedef GrowArray<uint32_t> IntArray;

// Objects of the program live on the same heap. Construction after allocation
// is placement new; a failed allocation is fatal.
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
  void* block = MemReallocOrFail(nullptr, sizeof(T));
  return new (block) T(static_cast<Args&&>(args)...);
}
template <typename T>
void DeleteObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  MemFree(object);
}
