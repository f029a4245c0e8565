// The carryless range decoder of PPMd blocks. All arithmetic is 32-bit unsigned; the
// encoder (pack/ppm_range_encoder.h) keeps low and range in step with it, so that
// both shift the same number of bytes and a block ends exactly where its encoder
// flushed.
#pragma once
#include "unpack/ppm_byte_source.h"

class PpmRangeDecoder {
 public:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  void Start(PpmByteSource& source) {
    input = &source;
    low = code = 0;
    range = 0xFFFFFFFF;
    for (int i = 0; i < 4; i++) code = (code << 8) | input->NextPpmByte();
  }
  uint32_t GetCount(uint32_t scale) {
    range /= scale;
    // After normalisation the range is at least 2^15, but a total may exceed that in
    // principle; a zero step cannot be decoded, so it counts as damage.
    if (QUZ_UNLIKELY(range == 0)) return scale;
    return (code - low) / range;
  }
  bool DecodeBinary(uint32_t size0) {
    range >>= 14;
    uint32_t count = (code - low) / range;
    if (count < size0) {
      range *= size0;
      return true;
    }
    low += range * size0;
    range *= (1u << 14) - size0;
    return false;
  }
  void Decode(uint32_t lowCount, uint32_t size) {
    low += range * lowCount;
    range *= size;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) break;
        range = (0u - low) & (kBottom - 1);
      }
      code = (code << 8) | input->NextPpmByte();
      range <<= 8;
      low <<= 8;
    }
  }

  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;

 private:
  PpmByteSource* input = nullptr;
};
