// The parse's output: tokens of one block, and the decoder's distance state that
// every parser must mirror, because which symbol a match may use depends on it.
#pragma once
#include <stdint.h>

#include "unpack/lz_format.h"

constexpr int kMaxMatch = 257;

enum TokenKind : uint8_t { kLiteral, kMatch, kRep, kShort, kRepeatLast, kFilter };

struct Token {
  TokenKind kind;
  uint8_t rep;        // kRep: index into the recent distances
  uint16_t length;    // literal byte for kLiteral
  uint32_t distance;  // kFilter: index of the definition's bytes in the block
};

// The decoder's distance state after a token (literals and filters leave it alone;
// repeating the last match keeps it as it is).
inline void ApplyToken(uint32_t recent[4], uint32_t& lastLength, uint8_t kind, int rep,
                       uint32_t length, uint32_t distance) {
  if (kind == kRep) {
    UseRecentDistance(uint32_t(rep), recent[0], recent[1], recent[2], recent[3]);
    lastLength = length;
  } else if (kind == kMatch || kind == kShort) {
    PushRecentDistance(recent[0], recent[1], recent[2], recent[3], distance);
    lastLength = length;
  }
}

// Length index (0..27) of a length code 0..255.
struct LzLengthIndex {
  uint8_t index[256];
  LzLengthIndex() {
    int idx = 0;
    for (int v = 0; v < 256; v++) {
      while (idx < 27 && kLengthBase[idx + 1] <= v) idx++;
      index[v] = uint8_t(idx);
    }
  }
};
extern const LzLengthIndex kLengthIndex;
