// The LZ stream's layout: what the decoder reads and the compressor must write, in
// one place so that the two can never disagree.
#pragma once
#include <stdint.h>

// The window: the farthest back a match can reach, and the history a solid
// archive carries from one entry to the next.
constexpr uint32_t kWindowSize = 0x400000;

// Alphabets of the five Huffman tables; a table set stores their code lengths one
// after another (299 + 60 + 17 + 28 = 404), coded with the 20-symbol length table.
constexpr uint32_t kLiteralSymbols = 299;
constexpr uint32_t kDistanceSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLengthSymbols = 28;
constexpr uint32_t kBitLengthSymbols = 20;
constexpr uint32_t kLengthTableSize =
    kLiteralSymbols + kDistanceSymbols + kLowDistSymbols + kRepLengthSymbols;
constexpr uint32_t kMaxCodeLength = 15;

// Symbols of the literal table above the 256 byte values.
constexpr uint32_t kSymbolBlockEnd = 256;
constexpr uint32_t kSymbolFilter = 257;
constexpr uint32_t kSymbolRepeatLast = 258;  // the last match again
constexpr uint32_t kSymbolRecent = 259;      // 259..262: recent distance 0..3
constexpr uint32_t kSymbolShort = 263;       // 263..270: a 2-byte match up to 256 back
constexpr uint32_t kSymbolMatch = 271;       // 271..298: a length index

// The low-distance table's symbol that repeats the last low bits 16 more times.
constexpr uint32_t kLowDistRepeat = 16;
// Distance slots above this one code their low four bits with the low-distance table.
constexpr uint32_t kLastPlainSlot = 9;

// Length indexes 0..27 (symbols 271..298 and the rep-length table): base and extra bits.
inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,
                                            12, 14, 16, 20, 24, 28, 32, 40, 48,  56,
                                            64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// A general match is its length index's value plus this; a recent-distance match
// plus kRecentMinLength.
constexpr uint32_t kMatchMinLength = 3;
constexpr uint32_t kRecentMinLength = 2;
// Short matches (symbols 263..270): distance - 1 = base + extra bits.
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots 0..59: distance - 1 = base + extra bits.
struct DistanceSlotTable {
  uint32_t base[kDistanceSymbols];
  uint8_t bits[kDistanceSymbols];
};
constexpr DistanceSlotTable MakeDistanceSlots() {
  // Slots per count of extra bits, for 0, 1, ... 18 bits.
  constexpr uint8_t kSlotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlotTable t = {};
  uint32_t base = 0;
  uint32_t slot = 0;
  for (uint32_t bits = 0; bits < 19; ++bits) {
    for (uint32_t n = 0; n < kSlotsPerBits[bits]; ++n) {
      t.base[slot] = base;
      t.bits[slot] = static_cast<uint8_t>(bits);
      base += 1u << bits;
      ++slot;
    }
  }
  return t;
}
inline constexpr DistanceSlotTable kDistanceSlots = MakeDistanceSlots();

// The slot of a distance minus one (0 .. 0x3FFFFF): the inverse of the table.
inline uint32_t DistanceSlotOf(uint32_t d) {
  if (d < 4) return d;
  if (d < 0x20000) {
    uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(d));
    return 2 * k + ((d >> (k - 1)) & 1);
  }
  if (d < 0x100000) return 34 + ((d - 0x20000) >> 16);
  return 48 + ((d - 0x100000) >> 18);
}

// A general match reaching this far back is one byte longer than its length
// symbol says, and one more from kVeryFarDistance on: long distances are only
// worth their bits with longer matches, so short ones are not codable there.
constexpr uint32_t kFarDistance = 0x2000;
constexpr uint32_t kVeryFarDistance = 0x40000;
inline uint32_t LengthBonus(uint32_t distance) {
  return (distance >= kFarDistance ? 1u : 0u) + (distance >= kVeryFarDistance ? 1u : 0u);
}

// The four recent distances, newest first. A new distance (general or short
// match) pushes the others back; using recent distance k moves it to the front.
// Written over four references so that the decoder can keep them in registers.
inline void PushRecentDistance(uint32_t& r0, uint32_t& r1, uint32_t& r2, uint32_t& r3,
                               uint32_t distance) {
  r3 = r2;
  r2 = r1;
  r1 = r0;
  r0 = distance;
}
inline uint32_t UseRecentDistance(uint32_t k, uint32_t& r0, uint32_t& r1, uint32_t& r2,
                                  uint32_t& r3) {
  uint32_t distance = r0;
  switch (k) {
    case 0:
      break;
    case 1:
      distance = r1;
      r1 = r0;
      break;
    case 2:
      distance = r2;
      r2 = r1;
      r1 = r0;
      break;
    default:
      distance = r3;
      r3 = r2;
      r2 = r1;
      r1 = r0;
      break;
  }
  r0 = distance;
  return distance;
}
