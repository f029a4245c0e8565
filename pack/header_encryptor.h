// Encrypted headers for the writer: every header after the main header is stored
// as 8 bytes of fresh salt plus the header encrypted with that salt's key and
// padded to 16 bytes, so the sealed size depends on the header size alone and a
// header rewritten in place keeps its room.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/entry_coder.h"
#include "platform/base.h"

class AesHeaderEncryptor : public HeaderEncryptor {
 public:
  // password: UTF-16 as the user gave it; copied and wiped on destruction.
  explicit AesHeaderEncryptor(const WChar* password);
  ~AesHeaderEncryptor() override;
  AesHeaderEncryptor(const AesHeaderEncryptor&) = delete;
  AesHeaderEncryptor& operator=(const AesHeaderEncryptor&) = delete;

  // No version byte: readers take the headers' form from the entries' unpack
  // version (29 here), as writers of this scheme leave EncryptVersionFlag clear.
  uint8_t EncryptVersion() const override { return 0; }
  size_t SealedSize(size_t headerSize) const override;
  std::vector<uint8_t> Seal(const std::vector<uint8_t>& header) override;

  // True once a header could not be sealed (random source failed). The writer
  // has then written a short header, so the archive must be abandoned.
  bool Failed() const { return failed; }

 private:
  WChar password[kPasswordSize];
  bool failed = false;
};
