// AES-128 (FIPS-197) in CBC mode: the cipher of encrypted entries and headers.
//
// Decryption uses the equivalent inverse cipher (round keys 1..9 stored through
// InvMixColumns). Where the processor has AES instructions (detected at run time)
// they are used; otherwise run-time built T-tables, preloaded into the cache at the
// start of every call so that the table accesses of one call do not depend on
// which lines a previous call left cached.
#pragma once
#include "platform/base.h"

constexpr int kAesBlockSize = 16;
constexpr int kAesKeySize = 16;

enum class AesDirection : uint8_t { kDecrypt = 0, kEncrypt = 1 };

// Builds the shared tables once (when the S-box's entry 0 is still 0). Every
// InitAes calls it too, so callers never need to; the pipeline calls it early.
void EnsureAesTables();

// One keyed CBC stream. The name is the system's: the decrypting direction is the
// only one the extractor uses; the writer keys the same object for encryption.
class AesDecryptor {
 public:
  AesDecryptor();
  ~AesDecryptor();  // wipes key material
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Copies the IV into the chaining value and expands the key; setting up again
  // replaces key and chaining value.
  void InitAes(AesDirection direction, const uint8_t key[kAesKeySize],
               const uint8_t iv[kAesBlockSize]);
  // Decrypts count / 16 whole blocks; a remainder is left alone. input and output
  // may be the same buffer (or identical pointers; no other overlap). Returns
  // 16 * (count / 16); with no input or count <= 0 returns 0 and changes nothing.
  // The chaining value carries over to the next call.
  int DecryptCbc(const uint8_t* input, int count, uint8_t* output);
  // The writer's direction, same conventions. Only valid after InitAes(kEncrypt).
  int EncryptCbc(const uint8_t* input, int count, uint8_t* output);
  // Zeroes key, round keys and chaining value (not removable by the compiler).
  void Wipe();

  AesDirection direction = AesDirection::kDecrypt;
  bool keyed = false;
  alignas(16) uint8_t chainingValue[kAesBlockSize];
  // 11 round keys; for decryption 1..9 are InvMixColumns-transformed.
  alignas(16) uint8_t roundKeys[11][kAesBlockSize];
};
