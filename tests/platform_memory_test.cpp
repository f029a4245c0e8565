// Heap memory and the growable array's growth and failure rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory.h"

// The program treats a refused allocation as a value (null, then the fatal path);
// under AddressSanitizer a refused request must come back as null too.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#endif

namespace {

TEST(PlatformMemory, GrowthFollowsTheCapacityRule) {
  ByteArray bytes;
  bytes.Grow(1);
  EXPECT_EQ(bytes.Size(), 1u);
  EXPECT_EQ(bytes.Capacity(), 32u);  // max(1, 0 + 0 + 32)
  bytes.Grow(31);
  EXPECT_EQ(bytes.Capacity(), 32u);  // fits: no reallocation
  bytes.Grow(1);
  EXPECT_EQ(bytes.Capacity(), 72u);  // 32 + 8 + 32
  bytes.Grow(500);
  EXPECT_EQ(bytes.Size(), 533u);
  EXPECT_EQ(bytes.Capacity(), 533u);  // the size wins when larger
  bytes.Resize(10);
  EXPECT_EQ(bytes.Size(), 10u);
  EXPECT_EQ(bytes.Capacity(), 533u);  // shrinking keeps the storage
  bytes.Clear();
  EXPECT_EQ(bytes.Data(), nullptr);
  EXPECT_EQ(bytes.Size(), 0u);
  EXPECT_EQ(bytes.Capacity(), 0u);
}

TEST(PlatformMemory, ContentsSurviveGrowthForEveryElementType) {
  IntArray ints(3);
  EXPECT_EQ(ints.Capacity(), 3u);  // created with exactly that many
  for (uint32_t i = 0; i < 3; i++) ints[i] = i * 0x01010101u;
  for (uint32_t i = 0; i < 1000; i++) ints.Push(i);
  EXPECT_EQ(ints[2], 0x02020202u);
  EXPECT_EQ(ints[1002], 999u);
  WideArray wide;
  wide.Resize(5);
  wide[4] = u'\u20AC';
  wide.Grow(100);
  EXPECT_EQ(wide[4], u'\u20AC');
}

TEST(PlatformMemoryDeathTest, FailedAllocationEndsTheRunWithCode8) {
  EXPECT_EXIT(
      {
        // More than any process's address space can give, on every width (half
        // of it fits in a 32-bit process).
        ByteArray bytes;
        bytes.Grow(SIZE_MAX - 4095);
      },
      ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(
      {
        IntArray ints;
        ints.Grow(1);
        ints.Grow(SIZE_MAX);  // the count itself overflows
      },
      ::testing::ExitedWithCode(8), "");
}

// Objects with alignas members (the AES state is read with 16-byte vector loads)
// are aligned for them although the heap promises only 8 bytes.
struct alignas(16) Aligned16 {
  uint8_t bytes[24];
};
struct alignas(64) Aligned64 {
  uint8_t byte;
  Aligned64() : byte(0x5A) {}
};

TEST(PlatformMemory, NewObjectAlignsForOverAlignedTypes) {
  // Several at once, so that the heap's own 8-byte offsets show up if unhandled.
  std::vector<Aligned16*> small;
  std::vector<Aligned64*> large;
  for (int i = 0; i < 16; i++) {
    small.push_back(NewObject<Aligned16>());
    large.push_back(NewObject<Aligned64>());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small.back()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large.back()) % 64, 0u);
    EXPECT_EQ(large.back()->byte, 0x5A);  // constructed in place
    memset(small.back()->bytes, 0xFF, sizeof(Aligned16::bytes));
  }
  for (Aligned16* object : small) DeleteObject(object);
  for (Aligned64* object : large) DeleteObject(object);
  EXPECT_EQ(MemAllocAligned(SIZE_MAX - 8, 16), nullptr);  // the padding would overflow
}

TEST(PlatformMemory, NullIsNotAnErrorForTheRawOperations) {
  MemFree(nullptr);
  void* block = MemRealloc(nullptr, 16);
  ASSERT_NE(block, nullptr);
  block = MemRealloc(block, 4096);
  ASSERT_NE(block, nullptr);
  MemFree(block);
}

}  // namespace
