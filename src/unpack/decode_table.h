// Canonical Huffman decode tables of the LZ decoder.
#pragma once
#include "platform/base.h"
#include "unpack/bit_reader.h"

constexpr uint32_t kLiteralSymbols = 299;
constexpr uint32_t kDistanceSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLengthSymbols = 28;
constexpr uint32_t kBitLengthSymbols = 20;
constexpr uint32_t kMaxTableSymbols = kLiteralSymbols;

// Codes of up to this many bits decode with one look-up; longer ones fall back to
// the comparison cascade over `limits`. bench/unpack_bench SymbolDecoding/1
// (lengths spread over 3..14 bits): table 197-201 M symbols/s, cascade 96 M/s.
// With one dominant length (SymbolDecoding/0) the well-predicted cascade wins
// (249 vs 133-150 M/s), but real tables spread their lengths. 11 bits measured
// 208 M/s, within this machine's noise, at twice the table size; 10 keeps each
// table at 2 KB.
constexpr uint32_t kQuickBits = 10;

struct DecodeTable {
  uint32_t symbolCount;
  uint32_t limits[16];
  uint32_t starts[16];
  uint16_t symbols[kMaxTableSymbols];
  // Indexed by the top kQuickBits of the peeked value: (length << 12) | symbol for
  // prefixes that the cascade resolves to one code of at most kQuickBits bits, 0
  // where the cascade must run (longer codes, or a prefix that spans lengths).
  uint16_t quick[1u << kQuickBits];
};

// Builds `table` from `count` code lengths (each taken modulo 16, 0 = absent).
void BuildDecodeTable(const uint8_t* lengths, uint32_t count, DecodeTable* table);
void ClearDecodeTable(DecodeTable* table);

// The reference decoding: comparison cascade on `limits`. Also the slow path of
// DecodeSymbol.
inline uint32_t DecodeSymbolCascade(const DecodeTable& table, BitReader& input) {
  uint32_t v = input.PeekBits16() & 0xFFFE;
  uint32_t length = 15;
  for (uint32_t k = 1; k <= 14; ++k) {
    if (v < table.limits[k]) {
      length = k;
      break;
    }
  }
  input.SkipBits(length);
  uint32_t index = table.starts[length] + ((v - table.limits[length - 1]) >> (16 - length));
  if (index >= table.symbolCount) index = 0;
  return table.symbols[index];
}

inline uint32_t DecodeSymbol(const DecodeTable& table, BitReader& input) {
  uint32_t v = input.PeekBits16();
  uint32_t entry = table.quick[v >> (16 - kQuickBits)];
  if (QUZ_LIKELY(entry != 0)) {
    input.SkipBits(entry >> 12);
    return entry & 0xFFF;
  }
  return DecodeSymbolCascade(table, input);
}
