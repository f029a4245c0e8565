// CRC-32: the sliced update against the byte-wise reference and against zlib.
#include <gtest/gtest.h>

#include <vector>

#include "platform/crc32.h"
#include "platform/crc32_fold.h"
#if QUZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Deterministic pseudo-random bytes from a linear congruential generator; each byte takes bits 16
// to 23 of the state, because the low bits of such a generator repeat on short cycles.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

TEST(PlatformCrc32, CheckValueAndNoImplicitComplement) {
  const char text[] = "123456789";
  // Crc32Update complements neither on entry nor on exit: the caller starts from 0xFFFFFFFF and
  // inverts the result, and that gives the standard CRC-32 check value for "123456789".
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, text, 9), 0xCBF43926u);
  // A zero length returns the start value untouched.
  EXPECT_EQ(Crc32Update(0x12345678u, text, 0), 0x12345678u);
  // Two spot-checked table entries pin down the polynomial and the bit order.
  EXPECT_EQ(CrcTable()[1], 0x77073096u);
  EXPECT_EQ(CrcTable()[255], 0x2D02EF8Du);
}

TEST(PlatformCrc32, FastPathsEqualByteWiseAtEveryAlignmentAndLength) {
  std::vector<uint8_t> data = Pattern(1300);
  for (size_t offset = 0; offset < 8; offset++) {
    // Lengths step by 1 up to 40, so every short length is covered, and then by 37 to reach long
    // runs cheaply; offsets 0 to 7 move the start across every 8-byte alignment.
    for (size_t length = 0; length + offset <= data.size(); length += (length < 40 ? 1 : 37)) {
      // The start value changes with the length, so a path that ignores its start value cannot
      // pass.
      uint32_t start = 0xFFFFFFFFu ^ static_cast<uint32_t>(length * 7919);
      uint32_t reference = Crc32UpdateBytewise(start, data.data() + offset, length);
      ASSERT_EQ(Crc32Update(start, data.data() + offset, length), reference)
          << "offset " << offset << " length " << length;
      ASSERT_EQ(Crc32UpdateSliced(start, data.data() + offset, length), reference)
          << "offset " << offset << " length " << length;
    }
  }
}

// Every folding loop the processor can run, not just the one Crc32Update picks:
// lengths on both sides of each loop's step (16, 64 and 256 bytes) and of the
// hand-over between them, at starts that are not aligned to the vector size.
TEST(PlatformCrc32, EveryFoldingLevelEqualsByteWiseAroundItsBlockSizes) {
  std::vector<uint8_t> data = Pattern(4096 + 64 + 64);
  std::vector<size_t> lengths;
  for (size_t base : {size_t(64), size_t(128), size_t(256), size_t(512), size_t(1024),
                      size_t(4096)})
    for (size_t delta = 0; delta <= 40; delta++) {
      lengths.push_back(base + delta);
      // Lengths below the base go down only to 64 (for example, base 128 yields 88 to 168);
      // lengths under 64 are added separately below.
      if (delta <= base - 64) lengths.push_back(base - delta);
    }
  for (size_t length = 0; length < 64; length++) lengths.push_back(length);
  int levels = 0;
  for (CrcFoldLevel level : {kCrcFoldPclmul, kCrcFoldVpclmul512}) {
    // Levels beyond what this processor supports are skipped; levels counts the ones that actually
    // ran.
    if (level > CrcFoldBestLevel()) continue;
    levels++;
    for (size_t offset : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(15), size_t(16),
                          size_t(33), size_t(63)}) {
      for (size_t length : lengths) {
        const uint8_t* p = data.data() + offset;
        uint32_t start = 0xFFFFFFFFu ^ static_cast<uint32_t>(length * 40503u + offset);
        // A sentinel value, so a call that never writes folded fails the check below.
        size_t folded = 12345;
        uint32_t crc = Crc32FoldAt(level, start, p, length, &folded);
        // Folding handles only inputs of at least 64 bytes, and only their whole 16-byte blocks:
        // 100 bytes fold 96 and leave 4 for the tail, while 63 bytes fold 0.
        ASSERT_EQ(folded, length < 64 ? 0 : length & ~size_t(15))
            << "level " << level << " length " << length;
        // The sliced update finishes the unfolded tail, so the combined result must equal the
        // byte-wise CRC of the whole range.
        crc = Crc32UpdateSliced(crc, p + folded, length - folded);
        ASSERT_EQ(crc, Crc32UpdateBytewise(start, p, length))
            << "level " << level << " offset " << offset << " length " << length;
      }
    }
  }
  // The skip comes after the loops, so a level that did run still counts as tested.
  if (levels == 0) GTEST_SKIP() << "no carry-less multiplication on this processor";
}

TEST(PlatformCrc32, SplitUpdatesChainAndRebuildingChangesNothing) {
  std::vector<uint8_t> data = Pattern(10000);
  uint32_t whole = Crc32Update(0xFFFFFFFFu, data.data(), data.size());
  uint32_t parts = Crc32Update(0xFFFFFFFFu, data.data(), 4097);
  // Rebuilding the table between the two halves must leave it unchanged: the second half continues
  // from the first half's register and must match the single pass.
  BuildCrcTable();
  parts = Crc32Update(parts, data.data() + 4097, data.size() - 4097);
  EXPECT_EQ(whole, parts);
}

#if QUZ_HAVE_ZLIB
TEST(PlatformCrc32, AgreesWithZlib) {
  std::vector<uint8_t> data = Pattern(1 << 16);
  for (size_t length : {size_t(1), size_t(7), size_t(8), size_t(63), size_t(4096), data.size()}) {
    // zlib's crc32 starts from 0 and applies both complements itself, so it matches the
    // complemented form here; the data starts at offset 1 so the input is unaligned.
    uLong expected = crc32(0, data.data() + 1, static_cast<uInt>(length - 1));
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, data.data() + 1, length - 1), expected) << length;
  }
}
#endif

}  // namespace
