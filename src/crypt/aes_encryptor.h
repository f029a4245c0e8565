// Writer side of the encryption: salts from the secure random source, the same key
// derivation as the reader, and AES-128 CBC encryption in place.
//
// Usage for one encrypted data area or header:
//   AesEncryptor enc;
//   uint8_t salt[8];
//   if (!NewSalt(salt)) ...fail...
//   enc.Init(password, salt, handsOff /* unpack version >= 36 */);
//   size_t padded = PaddedSize(n);   // buffer must have room for it
//   enc.Encrypt(buffer, n);          // pads the tail with random bytes, returns padded
// Successive Encrypt calls continue the CBC chain; every call but the last must
// pass a multiple of 16 bytes.
#pragma once
#include "crypt/aes.h"

constexpr size_t kSaltBytes = 8;

// Fills an 8-byte salt from the OS random source; false when it failed.
bool NewSalt(uint8_t salt[kSaltBytes]);

// n rounded up to a multiple of 16: the stored size of n encrypted bytes.
inline size_t PaddedSize(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

class AesEncryptor {
 public:
  // Keys the cipher for encryption with the derived key and IV. salt may be null
  // (no salt). An empty password leaves the encryptor unkeyed (Encrypt then copies
  // nothing and returns 0).
  void Init(const WChar* password, const uint8_t* salt, bool handsOff);
  // Encrypts `count` bytes of `data` in place. When count is not a multiple of 16
  // the tail up to PaddedSize(count) is first filled with random bytes (the buffer
  // must have that room). Returns the number of bytes encrypted (PaddedSize(count)),
  // or 0 when not keyed or the random source failed.
  size_t Encrypt(uint8_t* data, size_t count);
  bool IsKeyed() const { return cipher.keyed; }
  void Wipe() { cipher.Wipe(); }

 private:
  AesDecryptor cipher;
};
