/*
 * Implements the AES entry encryptor and the encrypted header block. An entry runs Begin, then
 * Write calls, then End. Write gathers bytes in the 64 KiB buffer, passes whole 16-byte blocks
 * through the cipher to the sink and keeps the remainder. End pads and sends that remainder, then
 * wipes the buffer and the key. The password sits in a fixed array that the destructor wipes.
 */
#include "pack/crypt_encryptor.h"

#include <string.h>

#include "crypt/secure_wipe.h"
#include "platform/paths.h"

AesEntryEncryptor::AesEntryEncryptor(const WChar* source, bool handsOffForm) : handsOff(handsOffForm) {
  memset(password, 0, sizeof(password));
  if (source != nullptr) CopyTruncatedWide(password, source, kPasswordSize);
}

AesEntryEncryptor::~AesEntryEncryptor() {
  SecureWipe(password, sizeof(password));
  SecureWipe(buffer, sizeof(buffer));
}

std::unique_ptr<EntryEncryptor> AesEntryEncryptor::Clone() const {
  std::unique_ptr<AesEntryEncryptor> copy(new AesEntryEncryptor(nullptr, handsOff));
  memcpy(copy->password, password, sizeof(password));
  copy->randomFailed = randomFailed;
  return copy;
}

// Always reports that a salt is stored; a failed random source is remembered so that the next
// Begin refuses to key.
bool AesEntryEncryptor::NextSalt(uint8_t salt[kSaltSize]) {
  if (!NewSalt(salt)) randomFailed = true;
  return true;
}

// Rounds up to whole 16-byte blocks: 17 becomes 32 and 0 stays 0.
uint64_t AesEntryEncryptor::MaxEncryptedSize(uint64_t packedSize) const {
  return (packedSize + 15) & ~uint64_t{15};
}

bool AesEntryEncryptor::Begin(const uint8_t* salt, ByteSink&) {
  buffered = 0;
  if (randomFailed || password[0] == 0) return false;
  cipher.Init(password, salt, handsOff);
  return cipher.IsKeyed();
}

bool AesEntryEncryptor::Flush(ByteSink& out, size_t count) {
  if (count == 0) return true;
  // Encrypts the first `count` bytes in place; callers pass multiples of 16, so no padding happens
  // here.
  if (cipher.Encrypt(buffer, count) != count) return false;
  bool ok = out.Put(buffer, count);
  // Keep the partial block that did not go out.
  memmove(buffer, buffer + count, buffered - count);
  buffered -= count;
  return ok;
}

bool AesEntryEncryptor::Write(const uint8_t* data, size_t size, ByteSink& out) {
  while (size > 0) {
    size_t room = sizeof(buffer) - buffered;
    size_t take = size < room ? size : room;
    memcpy(buffer + buffered, data, take);
    buffered += take;
    data += take;
    size -= take;
    if (buffered == sizeof(buffer) && !Flush(out, buffered)) return false;
  }
  // Only whole blocks leave: with 40 bytes buffered, 32 go out and 8 move to the front of the
  // buffer.
  return Flush(out, buffered & ~static_cast<size_t>(15));
}

bool AesEntryEncryptor::End(ByteSink& out) {
  // The last partial block is padded with random bytes by Encrypt.
  size_t count = buffered;
  bool ok = true;
  if (count > 0) {
    size_t padded = PaddedSize(count);
    // The partial block grows to its padded length in the buffer, so the whole padded length is
    // sent.
    ok = cipher.Encrypt(buffer, count) == padded && out.Put(buffer, padded);
  }
  buffered = 0;
  SecureWipe(buffer, sizeof(buffer));
  cipher.Wipe();
  return ok;
}

bool EncryptHeaderBlock(const WChar* password, bool handsOff, const uint8_t* header, size_t size,
                        std::vector<uint8_t>* out) {
  // Cleared first, so every failure leaves `out` empty.
  out->clear();
  uint8_t salt[kSaltSize];
  if (!NewSalt(salt)) return false;
  AesEncryptor cipher;
  cipher.Init(password, salt, handsOff);
  if (!cipher.IsKeyed()) return false;
  std::vector<uint8_t> block(kSaltSize + PaddedSize(size));
  memcpy(block.data(), salt, kSaltSize);
  if (size > 0) memcpy(block.data() + kSaltSize, header, size);
  if (size > 0 && cipher.Encrypt(block.data() + kSaltSize, size) != PaddedSize(size)) return false;
  out->swap(block);
  return true;
}
