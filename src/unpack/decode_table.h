// Canonical Huffman decode tables of the LZ decoder.
#pragma once
#include "platform/base.h"
#include "unpack/bit_reader.h"
#include "unpack/lz_format.h"

constexpr uint32_t kMaxTableSymbols = kLiteralSymbols;

// Codes of up to this many bits decode with one look-up; longer ones fall back to
// the comparison cascade over `limits`. bench/unpack_bench SymbolDecoding/1
// (lengths spread over 3..14 bits): table 197-201 M symbols/s, cascade 96 M/s.
// With one dominant length (SymbolDecoding/0) the well-predicted cascade wins
// (249 vs 133-150 M/s), but real tables spread their lengths. 11 bits measured
// 208 M/s, within this machine's noise, at twice the table size; 10 keeps each
// table at 2 KB.
constexpr uint32_t kQuickBits = 10;

// A quick entry is (symbol << 4) | code length; 0 sends the decoder to the cascade.
// With the length in the low bits, "a literal of at most kQuickBits bits" is the
// single range test entry - 1 < kQuickLiteralEnd (a literal has symbol < 256 and
// a length of at least 1).
constexpr uint32_t kQuickLiteralEnd = (256u << 4) - 1;

struct DecodeTable {
  uint32_t symbolCount;
  uint32_t limits[16];
  uint32_t starts[16];
  uint16_t symbols[kMaxTableSymbols];
  // Indexed by the top kQuickBits of the peeked value: the entry above for
  // prefixes that the cascade resolves to one code of at most kQuickBits bits, 0
  // where the cascade must run (longer codes, or a prefix that spans lengths).
  uint16_t quick[1u << kQuickBits];
};

// Builds `table` from `count` code lengths (each taken modulo 16, 0 = absent).
void BuildDecodeTable(const uint8_t* lengths, uint32_t count, DecodeTable* table);
void ClearDecodeTable(DecodeTable* table);

// The reference decoding: comparison cascade on `limits`. The decoders below must
// agree with it for every input (tests/unpack_lz_test.cpp checks all 2^16 peeks).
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

// Uncommon case of DecodeFromBits: the cascade on a 16-bit peek.
inline uint32_t DecodeCascadePeek(const DecodeTable& table, uint32_t peek16, uint32_t* length) {
  uint32_t v = peek16 & 0xFFFE;
  uint32_t k = 15;
  for (uint32_t i = 1; i <= 14; ++i) {
    if (v < table.limits[i]) {
      k = i;
      break;
    }
  }
  *length = k;
  uint32_t index = table.starts[k] + ((v - table.limits[k - 1]) >> (16 - k));
  if (index >= table.symbolCount) index = 0;
  return table.symbols[index];
}

// Decodes the symbol at the top of `bits` (a left-aligned bit window with at least
// 16 valid bits) and gives its code length; the caller consumes the bits.
inline uint32_t DecodeFromBits(const DecodeTable& table, uint64_t bits, uint32_t* length) {
  uint32_t entry = table.quick[bits >> (64 - kQuickBits)];
  if (QUZ_LIKELY(entry != 0)) {
    *length = entry & 15;
    return entry >> 4;
  }
  return DecodeCascadePeek(table, static_cast<uint32_t>(bits >> 48), length);
}

inline uint32_t DecodeSymbol(const DecodeTable& table, BitReader& input) {
  uint32_t length;
  uint32_t symbol = DecodeFromBits(table, input.PeekBits64(), &length);
  input.SkipBits(length);
  return symbol;
}
