// Most-significant-bit-first reader over a byte buffer, shared by the LZ decoder,
// the filter definitions and the filter machine's code reader.
#pragma once
#include <string.h>

#include "platform/base.h"
#include "platform/byte_order.h"

// Every buffer a BitReader runs over has this many readable bytes past its nominal
// size, zero-filled at allocation: peeks load whole words and a damaged stream may
// run a few bytes past the data before the caller notices.
constexpr uint32_t kBitReaderPadding = 64;

// The bits from bit offset `offset` on, left-aligned: one unaligned load gives at
// least 57 valid bits (64 minus the bit position), enough for a whole match but
// its literal-table symbol, or for several short literal codes.
inline uint64_t PeekBits64At(const uint8_t* buffer, uint32_t offset) {
  return LoadBe64(buffer + (offset >> 3)) << (offset & 7);
}

class BitReader {
 public:
  uint8_t* buffer = nullptr;
  // Position in bits from the start of the buffer: byte position = bitOffset / 8,
  // bit position = bitOffset % 8. One counter instead of two saves the carry
  // between them on every skip.
  uint32_t bitOffset = 0;

  uint32_t BytePosition() const { return bitOffset >> 3; }
  uint32_t BitPosition() const { return bitOffset & 7; }
  void Rewind() { bitOffset = 0; }

  // The next 16 bits. Equal to taking three bytes big-endian and shifting right by
  // (8 - bit position); one unaligned 32-bit load does it.
  uint32_t PeekBits16() const {
    return (LoadBe32(buffer + (bitOffset >> 3)) << (bitOffset & 7)) >> 16;
  }
  uint64_t PeekBits64() const { return PeekBits64At(buffer, bitOffset); }
  void SkipBits(uint32_t n) { bitOffset += n; }
  // n <= 16.
  uint32_t ReadBits(uint32_t n) {
    uint32_t v = PeekBits16() >> (16 - n);
    bitOffset += n;
    return v;
  }
  void AlignToByte() { bitOffset = (bitOffset + 7) & ~7u; }
};
