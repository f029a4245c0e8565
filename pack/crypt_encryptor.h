// Encryption for the writer: the entry data encryptor behind EntryEncryptor and
// the encrypted-header form (salt, then the header encrypted and padded to 16).
// Both use the reader's own key derivation, so what they write is what the
// extractor's DeriveKeys + DecryptCbc undo.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "crypt/aes_encryptor.h"
#include "pack/entry_coder.h"
#include "platform/base.h"

class AesEntryEncryptor : public EntryEncryptor {
 public:
  // password: UTF-16 as the user gave it, at most 127 units used. handsOff: the SHA-1
  // form of the entries' unpack version (36 and later); SetHandsOff changes it for
  // the entries that follow.
  AesEntryEncryptor(const WChar* password, bool handsOff);
  ~AesEntryEncryptor() override;
  void SetHandsOff(bool on) { handsOff = on; }

  // Every entry gets a fresh salt from the OS random source. Should that source
  // fail, the salt is zero and the following Begin fails, so nothing is written
  // with a predictable key.
  bool NextSalt(uint8_t salt[kSaltSize]) override;
  uint64_t MaxEncryptedSize(uint64_t packedSize) const override;
  bool Begin(const uint8_t* salt, ByteSink& out) override;
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override;
  bool End(ByteSink& out) override;
  // Same password and form; a failed random source stays failed in the copy.
  std::unique_ptr<EntryEncryptor> Clone() const override;

 private:
  bool Flush(ByteSink& out, size_t count);

  WChar password[kPasswordSize];
  bool handsOff;
  bool randomFailed = false;
  AesEncryptor cipher;
  // Whole blocks are encrypted and passed on in pieces of this buffer; fewer than
  // 16 bytes wait here for more data or the padding of End.
  uint8_t buffer[65536];
  size_t buffered = 0;
};

// One encrypted header block as stored: 8 bytes of fresh salt, then the header
// encrypted with the key of that salt and padded with random bytes to a multiple
// of 16. Returns false (and leaves `out` empty) when the random source failed or
// the password is empty.
bool EncryptHeaderBlock(const WChar* password, bool handsOff, const uint8_t* header, size_t size,
                        std::vector<uint8_t>* out);
