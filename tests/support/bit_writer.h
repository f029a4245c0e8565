// Most-significant-bit-first bit writer: the mirror of the decoder's BitReader,
// for building packed streams, filter definitions and bytecode by hand.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count <= 32), top bit first.
  void PutBits(uint32_t value, int count);
  void PutByte(uint8_t value) { PutBits(value, 8); }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte();
  // The variable-length number of the filter definitions and bytecode.
  void PutNumber(uint32_t value);
  size_t BitCount() const { return bitCount; }
  // The bytes so far; a partial last byte is padded with zeros.
  const std::vector<uint8_t>& Bytes() const { return bytes; }

 private:
  std::vector<uint8_t> bytes;
  size_t bitCount = 0;
};
