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
#include <cpuid.h>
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
  uint64_t by16Low, by16High, by4Low, by4High, by1Low, by1High;
};

const FoldConstants& Constants() {
  static const FoldConstants constants = {FoldConstant(2048 + 32), FoldConstant(2048 - 32),
                                          FoldConstant(512 + 32),  FoldConstant(512 - 32),
                                          FoldConstant(128 + 32),  FoldConstant(128 - 32)};
  return constants;
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) QUZ_ALIGNS_STACK uint32_t FoldPclmul(uint32_t crc, const uint8_t* p,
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

// The same folding over four 64-byte registers (VPCLMULQDQ on 512-bit vectors):
// each step folds 256 bytes with eight multiplications of four 128-bit lanes
// each. Each 16-byte lane of a register only ever meets the lane at the same
// place 256 bytes later, so one constant pair, repeated in every lane, serves.
// Measured with bench/crc32_bench (CPU time, AMD EPYC with AVX-512): 1 MiB
// 12.7 GB/s with the 128-bit loop above, 50 GB/s with this one; 4 KiB 12.8
// against 46 GB/s. A stored copy pays the CRC once per byte: for 1 GiB that is
// 0.08 s against 0.02 s, next to 0.2 s for moving the bytes.
__attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse2"))) inline __m512i Fold512(
    __m512i x, __m512i k, __m512i next) {
  __m512i low = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i high = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

__attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse2"))) QUZ_ALIGNS_STACK uint32_t
FoldVpclmul512(uint32_t crc, const uint8_t* p, size_t size) {
  const FoldConstants& c = Constants();
  const long long h16 = static_cast<long long>(c.by16High);
  const long long l16 = static_cast<long long>(c.by16Low);
  const long long h4 = static_cast<long long>(c.by4High);
  const long long l4 = static_cast<long long>(c.by4Low);
  const __m512i by16 = _mm512_set_epi64(h16, l16, h16, l16, h16, l16, h16, l16);
  const __m512i by4 = _mm512_set_epi64(h4, l4, h4, l4, h4, l4, h4, l4);
  const __m128i by1 = _mm_set_epi64x(static_cast<long long>(c.by1High),
                                     static_cast<long long>(c.by1Low));
  __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_maskz_set1_epi32(1, static_cast<int>(crc)));
  __m512i z1 = _mm512_loadu_si512(p + 64);
  __m512i z2 = _mm512_loadu_si512(p + 128);
  __m512i z3 = _mm512_loadu_si512(p + 192);
  p += 256;
  size -= 256;
  while (size >= 256) {
    z0 = Fold512(z0, by16, _mm512_loadu_si512(p));
    z1 = Fold512(z1, by16, _mm512_loadu_si512(p + 64));
    z2 = Fold512(z2, by16, _mm512_loadu_si512(p + 128));
    z3 = Fold512(z3, by16, _mm512_loadu_si512(p + 192));
    p += 256;
    size -= 256;
  }
  __m512i z = Fold512(z0, by4, z1);
  z = Fold512(z, by4, z2);
  z = Fold512(z, by4, z3);
  while (size >= 64) {
    z = Fold512(z, by4, _mm512_loadu_si512(p));
    p += 64;
    size -= 64;
  }
  // The four lanes of the last register follow each other in the message. They
  // go through memory without alignment demands: 64-bit Windows guarantees a
  // stack aligned to 16 bytes only, and the compiler cannot realign it there.
  uint8_t lanes[64];
  _mm512_storeu_si512(lanes, z);
  const __m128i* lane = reinterpret_cast<const __m128i*>(lanes);
  __m128i x = Fold(_mm_loadu_si128(lane), by1, _mm_loadu_si128(lane + 1));
  x = Fold(x, by1, _mm_loadu_si128(lane + 2));
  x = Fold(x, by1, _mm_loadu_si128(lane + 3));
  while (size >= 16) {
    x = Fold(x, by1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return Crc32UpdateSliced(0, rest, 16);
}

// Our own CPUID test rather than the compiler's feature query: that one links a
// 5 KB detection routine into every program, the installer module included.
CrcFoldLevel DetectLevel() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return kCrcFoldNone;
  unsigned maxLeaf = eax;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return kCrcFoldNone;
  bool sse2 = (edx >> 26) & 1;
  bool pclmul = (ecx >> 1) & 1;
  if (!sse2 || !pclmul) return kCrcFoldNone;
  // The wide path needs the system to save the 512-bit and mask registers too
  // (XCR0 bits 1, 2 and 5-7), not only a processor that has them.
  bool osSaves = (ecx >> 27) & 1;
  if (osSaves && maxLeaf >= 7) {
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    unsigned b7 = 0, c7 = 0;
    __cpuid_count(7, 0, eax, b7, c7, edx);
    bool avx512f = (b7 >> 16) & 1, avx512bw = (b7 >> 30) & 1, avx512vl = (b7 >> 31) & 1;
    bool vpclmul = (c7 >> 10) & 1;
    if ((xcr0Low & 0xE6) == 0xE6 && avx512f && avx512bw && avx512vl && vpclmul)
      return kCrcFoldVpclmul512;
  }
  return kCrcFoldPclmul;
}

}  // namespace

CrcFoldLevel CrcFoldBestLevel() {
  static const CrcFoldLevel level = DetectLevel();
  return level;
}

uint32_t Crc32FoldAt(CrcFoldLevel level, uint32_t crc, const uint8_t* data, size_t size,
                     size_t* folded) {
  size_t whole = size & ~static_cast<size_t>(15);
  if (level == kCrcFoldNone || whole < 64) {
    *folded = 0;
    return crc;
  }
  *folded = whole;
  if (level == kCrcFoldVpclmul512 && whole >= 256) return FoldVpclmul512(crc, data, whole);
  return FoldPclmul(crc, data, whole);
}

#else

CrcFoldLevel CrcFoldBestLevel() { return kCrcFoldNone; }

uint32_t Crc32FoldAt(CrcFoldLevel, uint32_t crc, const uint8_t*, size_t, size_t* folded) {
  *folded = 0;
  return crc;
}

#endif
