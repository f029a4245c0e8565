// Test-only: the range coder with carry that the reference PPMd var.H implementation
// (python3-ppmd) pairs with the same model. Driving our model with it lets the
// reference decode what our model encodes and the other way round, which checks the
// model independently of our own carryless coder. Never used by the product.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

class OracleRangeEncoder {
 public:
  explicit OracleRangeEncoder(std::vector<uint8_t>* output) : out(output) {}
  void Encode(uint32_t lowCount, uint32_t size, uint32_t scale) {
    range /= scale;
    low += static_cast<uint64_t>(lowCount) * range;
    range *= size;
  }
  void EncodeBinary(uint32_t size0, bool first) {
    uint32_t bound = (range >> 14) * size0;
    if (first) {
      range = bound;
    } else {
      low += bound;
      range -= bound;
    }
  }
  void Normalize() {
    while (range < kTop) {
      range <<= 8;
      ShiftLow();
    }
  }
  void Flush() {
    for (int i = 0; i < 5; i++) ShiftLow();
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  void ShiftLow() {
    if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
      uint8_t carry = static_cast<uint8_t>(low >> 32);
      uint8_t pending = cache;
      do {
        out->push_back(static_cast<uint8_t>(pending + carry));
        pending = 0xFF;
      } while (--cacheSize != 0);
      cache = static_cast<uint8_t>(static_cast<uint32_t>(low) >> 24);
    }
    cacheSize++;
    low = static_cast<uint32_t>(low) << 8;
  }

  std::vector<uint8_t>* out;
  uint64_t low = 0;
  uint32_t range = 0xFFFFFFFF;
  uint8_t cache = 0;
  uint64_t cacheSize = 1;
};

class OracleRangeDecoder {
 public:
  OracleRangeDecoder(const uint8_t* data, size_t size) : in(data), inSize(size) {
    NextByte();  // always 0: the encoder's first cache byte
    for (int i = 0; i < 4; i++) code = (code << 8) | NextByte();
  }
  bool SetScale(uint32_t scale) {
    range /= scale;
    return range != 0;
  }
  bool IsBelow(uint32_t count) const { return code < count * range; }
  uint32_t Count() const { return code / range; }
  bool DecodeBinary(uint32_t size0) {
    uint32_t bound = (range >> 14) * size0;
    if (code < bound) {
      range = bound;
      return true;
    }
    code -= bound;
    range -= bound;
    return false;
  }
  void Decode(uint32_t lowCount, uint32_t size) {
    code -= lowCount * range;
    range *= size;
  }
  void Normalize() {
    while (range < (1u << 24)) {
      code = (code << 8) | NextByte();
      range <<= 8;
    }
  }

 private:
  uint8_t NextByte() { return pos < inSize ? in[pos++] : 0; }
  const uint8_t* in;
  size_t inSize;
  size_t pos = 0;
  uint32_t code = 0;
  uint32_t range = 0xFFFFFFFF;
};
