// The shared AES tables and the two implementations behind AesDecryptor.
#pragma once
#include "crypt/aes.h"

struct AesTables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  uint8_t roundConstants[30];
  // Column words, little-endian (row 0 in the low byte); table r is table 0
  // rotated left by 8r bits.
  uint32_t encrypt[4][256];  // S[x] times the MixColumns column (02, 01, 01, 03)
  uint32_t decrypt[4][256];  // InvS[x] times the InvMixColumns column (0E, 09, 0D, 0B)
  uint32_t keyMix[4][256];   // x times the InvMixColumns column: converts round keys
};

extern AesTables aesTables;

// Portable reference (hardened T-tables).
void AesExpandKeyPortable(const uint8_t key[kAesKeySize], uint8_t roundKeys[11][kAesBlockSize],
                          bool decrypt);
void AesDecryptCbcPortable(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                           const uint8_t* input, uint8_t* output, size_t blocks);
void AesEncryptCbcPortable(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                           const uint8_t* input, uint8_t* output, size_t blocks);

// AES instructions; only called when UseAesInstructions() holds. Same round key
// layout as the portable code, so either side can use keys the other expanded.
void AesExpandKeyNi(const uint8_t key[kAesKeySize], uint8_t roundKeys[11][kAesBlockSize],
                    bool decrypt);
void AesDecryptCbcNi(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                     const uint8_t* input, uint8_t* output, size_t blocks);
void AesEncryptCbcNi(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                     const uint8_t* input, uint8_t* output, size_t blocks);
