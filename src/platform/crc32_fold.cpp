// CRC-32 folding with carry-less multiplication.
//
// Four 16-byte lanes are kept; each step multiplies a lane by x^512 mod P (split
// into its two 64-bit halves) and adds the next 64 bytes, so a multiply replaces
// 64 table look-ups. The lanes are folded into one, and the last 16-byte
// remainder goes through the byte table, which avoids a separate reduction.
// Measured with bench/crc32_bench (1 MiB, Release, x86-64, CPU time): 2.0 GB/s
// sliced against 12 GB/s folded; zlib's crc32 in the same run 5 GB/s.
//
// Representation: message bit order is reflected, so register bit k of a 16-byte
// chunk stands for x^(127-k) counted from the chunk's end. A constant K is stored
// with bit (32 - d) for its term x^d, which makes the product of a 64-bit half and
// K land 32 bits lower than the chunk alignment; the constants absorb that with
// x^(D+32) (for the earlier half) and x^(D-32) (for the later half), D being the
// fold distance in bits.
#include "platform/crc32_fold.h"

#include "platform/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// x^n mod P in plain (non-reflected) form, P = 0x104C11DB7.
uint64_t PowerModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; i++) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  return r;
}

uint64_t FoldConstant(int n) {
  uint64_t plain = PowerModP(n);
  uint64_t stored = 0;
  for (int d = 0; d < 32; d++)
    if (plain & (1ull << d)) stored |= 1ull << (32 - d);
  return stored;
}

struct FoldConstants {
  uint64_t by4Low, by4High, by1Low, by1High;
};

const FoldConstants& Constants() {
  static const FoldConstants constants = {FoldConstant(512 + 32), FoldConstant(512 - 32),
                                          FoldConstant(128 + 32), FoldConstant(128 - 32)};
  return constants;
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldPclmul(uint32_t crc, const uint8_t* p,
                                                          size_t size) {
  const FoldConstants& c = Constants();
  const __m128i by4 = _mm_set_epi64x(static_cast<long long>(c.by4High),
                                     static_cast<long long>(c.by4Low));
  const __m128i by1 = _mm_set_epi64x(static_cast<long long>(c.by1High),
                                     static_cast<long long>(c.by1Low));
  // The running value enters as a change of the first four message bytes.
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  p += 64;
  size -= 64;
  while (size >= 64) {
    x0 = Fold(x0, by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x1 = Fold(x1, by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x2 = Fold(x2, by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x3 = Fold(x3, by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    p += 64;
    size -= 64;
  }
  __m128i x = Fold(x0, by1, x1);
  x = Fold(x, by1, x2);
  x = Fold(x, by1, x3);
  while (size >= 16) {
    x = Fold(x, by1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  // x is congruent to everything folded so far: its own CRC from 0 is the value.
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return Crc32UpdateSliced(0, rest, 16);
}

}  // namespace

bool CrcFoldAvailable() {
  static const bool available =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return available;
}

uint32_t Crc32Fold(uint32_t crc, const uint8_t* data, size_t size, size_t* folded) {
  size_t whole = size & ~static_cast<size_t>(15);
  *folded = whole;
  return FoldPclmul(crc, data, whole);
}

#else

bool CrcFoldAvailable() { return false; }

uint32_t Crc32Fold(uint32_t crc, const uint8_t*, size_t, size_t* folded) {
  *folded = 0;
  return crc;
}

#endif
