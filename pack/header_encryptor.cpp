/*
 * Seals headers with the copied password. The copy is wiped on destruction. Seal marks the
 * encryptor failed and returns an empty vector when encryption fails or gives a size other than
 * SealedSize.
 */
#include "pack/header_encryptor.h"

#include <string.h>

#include "crypt/secure_wipe.h"
#include "pack/crypt_encryptor.h"
#include "platform/paths.h"

AesHeaderEncryptor::AesHeaderEncryptor(const WChar* text) {
  memset(password, 0, sizeof(password));
  CopyTruncatedWide(password, text, kPasswordSize);
}

AesHeaderEncryptor::~AesHeaderEncryptor() { SecureWipe(password, sizeof(password)); }

size_t AesHeaderEncryptor::SealedSize(size_t headerSize) const {
  // A 20-byte header is padded to 32 bytes, which follow the salt.
  return kSaltSize + (headerSize + 15) / 16 * 16;
}

std::vector<uint8_t> AesHeaderEncryptor::Seal(const std::vector<uint8_t>& header) {
  std::vector<uint8_t> sealed;
  if (!EncryptHeaderBlock(password, false, header.data(), header.size(), &sealed) ||
      sealed.size() != SealedSize(header.size())) {
    failed = true;
    sealed.clear();
  }
  return sealed;
}
