// Reads one block header field by field. Short headers never fail a take: once the
// bytes run out every later field reads as 0 and the CRC check catches the damage.
#pragma once
#include "platform/base.h"
#include "platform/memory.h"

class AesDecryptor;
class Archive;

class HeaderReader {
 public:
  // `decryptor` is set for encrypted headers (keyed with this block's salt).
  HeaderReader(Archive& archive, AesDecryptor* decryptor)
      : archive(archive), decryptor(decryptor) {}

  // Makes `count` more header bytes available, reading (and decrypting) as needed.
  // Returns the bytes the file delivered, or `count` when decrypted bytes left over
  // from the previous 16-byte block sufficed.
  uint32_t Fill(uint32_t count);

  uint8_t TakeU8();
  uint16_t TakeU16();
  uint32_t TakeU32();
  // Copies `count` bytes, or fills `destination` with zeros when fewer are left.
  void TakeBytes(void* destination, size_t count);

  // CRC-32 register (not complemented) over the header from offset 2 up to
  // `readPos` (partial) or `dataSize`; 0xFFFFFFFF when there are 2 bytes or fewer.
  uint32_t HeaderChecksum(bool partial) const;

  uint32_t DataSize() const { return dataSize; }
  uint32_t ReadPos() const { return readPos; }
  // Decrypted bytes read beyond the header (the padding of its last AES block).
  uint32_t Padding() const { return static_cast<uint32_t>(buffer.Size()) - dataSize; }

 private:
  bool Has(uint32_t count) const { return readPos + count <= dataSize; }

  Archive& archive;
  AesDecryptor* decryptor;
  ByteArray buffer;
  uint32_t dataSize = 0;
  uint32_t readPos = 0;
};
