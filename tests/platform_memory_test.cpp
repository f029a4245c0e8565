// Heap memory and the growable array's growth and failure rules.
#include <gtest/gtest.h>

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
        ByteArray bytes;
        bytes.Grow(SIZE_MAX / 2);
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

TEST(PlatformMemory, NullIsNotAnErrorForTheRawOperations) {
  MemFree(nullptr);
  void* block = MemRealloc(nullptr, 16);
  ASSERT_NE(block, nullptr);
  block = MemRealloc(block, 4096);
  ASSERT_NE(block, nullptr);
  MemFree(block);
}

}  // namespace
