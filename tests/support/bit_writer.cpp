/*
 * Packs bits most significant first, starting a new zero byte whenever bitCount reaches a multiple
 * of eight. AlignToByte and PutNumber are built on PutBits.
 */
#include "bit_writer.h"

void BitWriter::PutBits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bitCount % 8 == 0) bytes.push_back(0);
    if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bitCount % 8));
    ++bitCount;
  }
}

void BitWriter::AlignToByte() {
  while (bitCount % 8 != 0) PutBits(0, 1);
}

// A 2-bit prefix selects the width, so 300 is written as prefix 2 and 16 bits. Values from
// 0xFFFFFF00 upward use prefix 1, a zero nibble and the low byte.
void BitWriter::PutNumber(uint32_t value) {
  if (value < 16) {
    PutBits(0, 2);
    PutBits(value, 4);
  } else if (value < 256) {
    PutBits(1, 2);
    PutBits(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    PutBits(1, 2);
    PutBits(0, 4);
    PutBits(value & 0xFF, 8);
  } else if (value < 0x10000) {
    PutBits(2, 2);
    PutBits(value, 16);
  } else {
    PutBits(3, 2);
    PutBits(value, 32);
  }
}
