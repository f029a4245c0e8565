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
    for (int i = 0; i < 4; i++) code = (code << 8) | input->TakePpmByte();
  }
  // The step of `scale` (range / scale), for the calls below until the next
  // Decode. After normalisation the range is at least 2^15, but a total may exceed
  // that in principle; a zero step cannot be decoded, so it counts as damage (false).
  bool SetScale(uint32_t scale) {
    range /= scale;
    return range != 0;
  }
  // Whether the coded value lies below `count` steps: a product instead of the
  // divide that Count() takes, exact because count < n exactly when code - low <
  // n * step, and the product never exceeds the range (n <= scale).
  bool IsBelow(uint32_t count) const { return code - low < count * range; }
  // The coded value in steps, >= the scale when the data is damaged.
  uint32_t Count() const { return (code - low) / range; }
  // The sub-range test as a product: count < size0 exactly when code - low <
  // size0 * step, and the product stays below 2^32 (step < 2^18, size0 < 2^14).
  // A multiply instead of a divide on the most frequent decision of the model.
  bool DecodeBinary(uint32_t size0) {
    range >>= 14;
    uint32_t bound = range * size0;
    if (code - low < bound) {
      range = bound;
      return true;
    }
    low += bound;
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
      // No encoder leaves an empty range (its own normalisation would never end),
      // so only damaged data gets here with one: stop, and the next SetScale
      // reports the damage instead of this loop shifting zeros forever.
      if (QUZ_UNLIKELY(range == 0)) break;
      code = (code << 8) | input->TakePpmByte();
      range <<= 8;
      low <<= 8;
    }
  }

  PpmByteSource* Source() const { return input; }

  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;

 private:
  PpmByteSource* input = nullptr;
};
