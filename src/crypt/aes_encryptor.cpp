#include "crypt/aes_encryptor.h"

#include "crypt/key_derivation.h"
#include "crypt/secure_random.h"

bool NewSalt(uint8_t salt[kSaltBytes]) { return SecureRandom(salt, kSaltBytes); }

void AesEncryptor::Init(const WChar* password, const uint8_t* salt, bool handsOff) {
  cipher.Wipe();
  // Same derivation and cache as the reader, so a reader keyed with the same
  // password, salt and form gets the same key and IV.
  DeriveKeys(&cipher, password, salt, handsOff, false, true);
}

size_t AesEncryptor::Encrypt(uint8_t* data, size_t count) {
  if (!cipher.keyed || cipher.direction != AesDirection::kEncrypt || data == nullptr) return 0;
  size_t padded = PaddedSize(count);
  // Random padding: the tail is never a known plaintext an attacker could use.
  if (padded > count && !SecureRandom(data + count, padded - count)) return 0;
  size_t done = 0;
  // DecryptCbc/EncryptCbc count in int; large buffers go in pieces, which the CBC
  // chain joins seamlessly.
  constexpr size_t kPiece = size_t{1} << 30;
  while (done < padded) {
    size_t piece = padded - done < kPiece ? padded - done : kPiece;
    cipher.EncryptCbc(data + done, static_cast<int>(piece), data + done);
    done += piece;
  }
  return padded;
}
