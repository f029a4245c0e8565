// SHA-1 with the x86 SHA extensions, compiled for that instruction set only in this
// function and chosen at run time, so the rest of the program stays generic.
// 1 MiB buffers, x86-64: 1.8 GB/s here against 0.95 GB/s for the portable code,
// about what OpenSSL reaches (bench/crypt_bench.cpp, BM_Sha1Bulk).
#include "crypt/sha1_transform.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define QUZ_SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds of group g (0..19). The message words of group g live in msg[g % 4],
// lane 3 holding the first word. After the rounds, msg[g % 4] is replaced by the
// words of group g + 4 while there is one.
#define QUZ_SHA_GROUP(g)                                                              \
  {                                                                                   \
    __m128i before = abcd;                                                            \
    abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                     \
    if ((g) < 19) e = _mm_sha1nexte_epu32(before, msg[((g) + 1) % 4]);                \
    else e = _mm_sha1nexte_epu32(before, eSave);                                      \
    if ((g) < 16)                                                                     \
      msg[(g) % 4] = _mm_sha1msg2_epu32(                                              \
          _mm_xor_si128(_mm_sha1msg1_epu32(msg[(g) % 4], msg[((g) + 1) % 4]),         \
                        msg[((g) + 2) % 4]),                                          \
          msg[((g) + 3) % 4]);                                                        \
  }

QUZ_SHA_TARGET QUZ_ALIGNS_STACK void Sha1TransformShaNi(uint32_t state[5], uint8_t* blocks, size_t count,
                                       bool rewrite) {
  // Reverses the 16 bytes: big-endian words, first word in lane 3.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (size_t n = 0; n < count; n++) {
    uint8_t* block = blocks + 64 * n;
    __m128i abcdSave = abcd;
    __m128i eSave = e;
    __m128i msg[4];
    for (int k = 0; k < 4; k++) {
      msg[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k)),
                                byteSwap);
    }
    e = _mm_add_epi32(e, msg[0]);
    QUZ_SHA_GROUP(0) QUZ_SHA_GROUP(1) QUZ_SHA_GROUP(2) QUZ_SHA_GROUP(3) QUZ_SHA_GROUP(4)
    QUZ_SHA_GROUP(5) QUZ_SHA_GROUP(6) QUZ_SHA_GROUP(7) QUZ_SHA_GROUP(8) QUZ_SHA_GROUP(9)
    QUZ_SHA_GROUP(10) QUZ_SHA_GROUP(11) QUZ_SHA_GROUP(12) QUZ_SHA_GROUP(13) QUZ_SHA_GROUP(14)
    QUZ_SHA_GROUP(15) QUZ_SHA_GROUP(16) QUZ_SHA_GROUP(17) QUZ_SHA_GROUP(18) QUZ_SHA_GROUP(19)
    abcd = _mm_add_epi32(abcd, abcdSave);
    if (rewrite) {
      // msg[k] holds W[64 + 4k .. 67 + 4k] (first word in lane 3); the block gets
      // them as little-endian words in order.
      for (int k = 0; k < 4; k++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16 * k),
                         _mm_shuffle_epi32(msg[k], 0x1B));
      }
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#else

#include "crypt/sha1_transform.h"

// No SHA instructions on this architecture; never chosen (CpuHasSha is false).
void Sha1TransformShaNi(uint32_t state[5], uint8_t* blocks, size_t count, bool rewrite) {
  Sha1TransformPortable(state, blocks, count, rewrite);
}

#endif
