/*
 * Reads one block header into a growing buffer and hands out its fields as little-endian integers,
 * decrypting in 16-byte AES-CBC units when a decryptor is given. Fill appends bytes and moves
 * `dataSize`; the Take methods consume from `readPos` and yield zeros once past `dataSize`;
 * HeaderChecksum runs over what was filled or taken. Callers fill a part of the header before
 * taking its fields. With encryption the buffer may hold decrypted bytes beyond `dataSize`, and
 * the next Fill uses those before reading the file again.
 */
#include "archive/header_reader.h"

#include <string.h>

#include "archive/archive.h"
#include "crypt/aes.h"
#include "platform/crc32.h"

uint32_t HeaderReader::Fill(uint32_t count) {
  if (count == 0) return 0;
  if (decryptor == nullptr) {
    buffer.Resize(dataSize + count);
    int32_t got = archive.Read(buffer.Data() + dataSize, count);
    if (got < 0) got = 0;
    dataSize += static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got);
  }
  // Encrypted: the last 16-byte block may have decrypted more than was asked for.
  uint32_t spare = static_cast<uint32_t>(buffer.Size()) - dataSize;
  if (count <= spare) {
    dataSize += count;
    return count;
  }
  // Whole AES blocks only: with 5 spare bytes and `count` 20, need = (15 + 15) & ~15 = 16, so one
  // block is read and 1 decrypted byte is left spare afterwards.
  uint32_t need = (count - spare + 15) & ~15u;
  size_t oldSize = buffer.Size();
  buffer.Resize(oldSize + need);
  uint8_t* tail = buffer.Data() + oldSize;
  // A short read at the end of the file leaves zeros, not stale heap bytes, in
  // the part of the block that is decrypted anyway.
  memset(tail, 0, need);
  int32_t got = archive.Read(tail, need);
  if (got < 0) got = 0;
  decryptor->DecryptCbc(tail, static_cast<int>(need), tail);
  // `dataSize` grows by the requested count, not by `got`, because the decrypted blocks cover all
  // of it; a read that delivered nothing leaves `dataSize` as it was, so later takes yield zeros.
  if (got > 0) dataSize += count;
  return static_cast<uint32_t>(got);
}

uint8_t HeaderReader::TakeU8() {
  if (!Has(1)) return 0;
  return buffer.Data()[readPos++];
}

uint16_t HeaderReader::TakeU16() {
  if (!Has(2)) return 0;
  const uint8_t* p = buffer.Data() + readPos;
  readPos += 2;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t HeaderReader::TakeU32() {
  if (!Has(4)) return 0;
  const uint8_t* p = buffer.Data() + readPos;
  readPos += 4;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void HeaderReader::TakeBytes(void* destination, size_t count) {
  if (count == 0) return;
  // Too few bytes zero the whole destination, so a truncated name or salt never holds a partial
  // copy.
  if (count > dataSize || !Has(static_cast<uint32_t>(count))) {
    memset(destination, 0, count);
    return;
  }
  memcpy(destination, buffer.Data() + readPos, count);
  readPos += static_cast<uint32_t>(count);
}

uint32_t HeaderReader::HeaderChecksum(bool partial) const {
  if (dataSize <= 2) return 0xFFFFFFFFu;
  uint32_t end = partial ? readPos : dataSize;
  if (end < 2) return 0xFFFFFFFFu;
  // Starts at offset 2 because the first two bytes are the stored `headerCrc` itself; the caller
  // compares against the register.
  return Crc32Update(0xFFFFFFFFu, buffer.Data() + 2, end - 2);
}
