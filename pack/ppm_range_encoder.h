// The carryless range encoder matching the decoder of PPMd blocks
// (unpack/ppm_range_decoder.h): low and range evolve exactly as in the decoder, so
// the decoder has consumed the last flushed byte when it has decoded the last symbol.
#pragma once
#include <stdint.h>

#include <vector>

class PpmRangeEncoder {
 public:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  void Start(std::vector<uint8_t>* output) {
    out = output;
    low = 0;
    range = 0xFFFFFFFF;
  }
  void Encode(uint32_t lowCount, uint32_t size, uint32_t scale) {
    range /= scale;
    low += range * lowCount;
    range *= size;
  }
  void EncodeBinary(uint32_t size0, bool first) {
    range >>= 14;
    if (first) {
      range *= size0;
    } else {
      low += range * size0;
      range *= (1u << 14) - size0;
    }
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) break;
        range = (0u - low) & (kBottom - 1);
      }
      out->push_back(static_cast<uint8_t>(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // Four bytes of low: the decoder reads four bytes at its start, so after these it
  // stands exactly at the end of the block.
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(static_cast<uint8_t>(low >> 24));
      low <<= 8;
    }
  }

 private:
  std::vector<uint8_t>* out = nullptr;
  uint32_t low = 0;
  uint32_t range = 0;
};
