// AES-128 with the x86 AES instructions. Only these functions are compiled for
// that instruction set; AesDecryptor picks them at run time.
#include "crypt/aes_internal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define QUZ_AES_TARGET __attribute__((target("aes,sse2")))
#define QUZ_AES_ENTRY QUZ_AES_TARGET QUZ_ALIGNS_STACK
#define QUZ_AES_INLINE QUZ_AES_TARGET __attribute__((always_inline)) inline

namespace {

// CBC decryption has no chain between the block decryptions, so several blocks
// go through the rounds together and the instruction latency overlaps. 8 blocks
// fill the 16 XMM registers of x86-64 together with the round key in flight; the
// 32-bit mode has 8 registers and spills beyond 4. Measured on 16 KiB buffers
// (x86-64, -O3): 1 block at a time 7.3 GB/s, 8 interleaved 10.9 GB/s, which is
// level with OpenSSL (bench/crypt_bench.cpp). The lane loops carry an unroll
// pragma because the module is built with -Os, which otherwise keeps the lanes in
// a stack array and falls to 3 GB/s, below the one-block loop.
#if defined(__x86_64__)
constexpr size_t kLanes = 8;
#else
constexpr size_t kLanes = 4;
#endif

QUZ_AES_INLINE __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QUZ_AES_INLINE void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

QUZ_AES_INLINE __m128i ExpandStep(__m128i key, __m128i assist) {
  assist = _mm_shuffle_epi32(assist, 0xFF);
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, assist);
}

}  // namespace

#define QUZ_EXPAND(i, rcon) \
  k[i] = ExpandStep(k[(i) - 1], _mm_aeskeygenassist_si128(k[(i) - 1], rcon));

QUZ_AES_ENTRY void AesExpandKeyNi(const uint8_t key[kAesKeySize],
                                   uint8_t roundKeys[11][kAesBlockSize], bool decrypt) {
  __m128i k[11];
  k[0] = Load(key);
  QUZ_EXPAND(1, 0x01) QUZ_EXPAND(2, 0x02) QUZ_EXPAND(3, 0x04) QUZ_EXPAND(4, 0x08)
  QUZ_EXPAND(5, 0x10) QUZ_EXPAND(6, 0x20) QUZ_EXPAND(7, 0x40) QUZ_EXPAND(8, 0x80)
  QUZ_EXPAND(9, 0x1B) QUZ_EXPAND(10, 0x36)
  for (int i = 0; i <= 10; i++) {
    bool mix = decrypt && i >= 1 && i <= 9;
    Store(roundKeys[i], mix ? _mm_aesimc_si128(k[i]) : k[i]);
  }
}

QUZ_AES_ENTRY void AesDecryptCbcNi(const uint8_t roundKeys[11][kAesBlockSize],
                                    uint8_t chain[kAesBlockSize], const uint8_t* input,
                                    uint8_t* output, size_t blocks) {
  __m128i previous = Load(chain);
  size_t n = 0;
  for (; n + kLanes <= blocks; n += kLanes) {
    const uint8_t* in = input + 16 * n;
    __m128i s[kLanes];
    __m128i key = Load(roundKeys[10]);
#pragma GCC unroll 8
    for (size_t l = 0; l < kLanes; l++) s[l] = _mm_xor_si128(Load(in + 16 * l), key);
    for (int round = 9; round >= 1; round--) {
      key = Load(roundKeys[round]);
#pragma GCC unroll 8
      for (size_t l = 0; l < kLanes; l++) s[l] = _mm_aesdec_si128(s[l], key);
    }
    key = Load(roundKeys[0]);
#pragma GCC unroll 8
    for (size_t l = 0; l < kLanes; l++) s[l] = _mm_aesdeclast_si128(s[l], key);
    // The ciphertext is read again for the chaining before anything is stored, so
    // decryption in place is safe.
    s[0] = _mm_xor_si128(s[0], previous);
#pragma GCC unroll 8
    for (size_t l = 1; l < kLanes; l++) s[l] = _mm_xor_si128(s[l], Load(in + 16 * (l - 1)));
    previous = Load(in + 16 * (kLanes - 1));
    uint8_t* out = output + 16 * n;
#pragma GCC unroll 8
    for (size_t l = 0; l < kLanes; l++) Store(out + 16 * l, s[l]);
  }
  for (; n < blocks; n++) {
    __m128i cipher = Load(input + 16 * n);
    __m128i s = _mm_xor_si128(cipher, Load(roundKeys[10]));
    for (int round = 9; round >= 1; round--) s = _mm_aesdec_si128(s, Load(roundKeys[round]));
    s = _mm_aesdeclast_si128(s, Load(roundKeys[0]));
    Store(output + 16 * n, _mm_xor_si128(s, previous));
    previous = cipher;
  }
  Store(chain, previous);
}

QUZ_AES_ENTRY void AesEncryptCbcNi(const uint8_t roundKeys[11][kAesBlockSize],
                                    uint8_t chain[kAesBlockSize], const uint8_t* input,
                                    uint8_t* output, size_t blocks) {
  __m128i k[11];
  for (int i = 0; i <= 10; i++) k[i] = Load(roundKeys[i]);
  __m128i state = Load(chain);
  for (size_t n = 0; n < blocks; n++) {
    state = _mm_xor_si128(state, Load(input + 16 * n));
    state = _mm_xor_si128(state, k[0]);
    for (int round = 1; round <= 9; round++) state = _mm_aesenc_si128(state, k[round]);
    state = _mm_aesenclast_si128(state, k[10]);
    Store(output + 16 * n, state);
  }
  Store(chain, state);
}

#else

// No AES instructions on this architecture; never chosen (CpuHasAes is false).
void AesExpandKeyNi(const uint8_t key[kAesKeySize], uint8_t roundKeys[11][kAesBlockSize],
                    bool decrypt) {
  AesExpandKeyPortable(key, roundKeys, decrypt);
}
void AesDecryptCbcNi(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                     const uint8_t* input, uint8_t* output, size_t blocks) {
  AesDecryptCbcPortable(roundKeys, chain, input, output, blocks);
}
void AesEncryptCbcNi(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                     const uint8_t* input, uint8_t* output, size_t blocks) {
  AesEncryptCbcPortable(roundKeys, chain, input, output, blocks);
}

#endif
