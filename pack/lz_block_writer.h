// Huffman blocks of an LZ stream: the code lengths of a block's tokens, the
// run-length code of the table, and the symbols in the order the decoder reads them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/lz_token.h"

class LzBitWriter {
 public:
  explicit LzBitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Most significant bit first, n <= 32.
  void Put(uint32_t value, int n) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (value & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(uint8_t(acc_ >> count_));
    }
  }
  void AlignToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }
  // Drops a started byte: a new stream begins.
  void Reset() {
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// The short-match symbol index (0..7) of a distance minus one below 256.
inline int ShortIndex(uint32_t d) {
  int k = 7;
  while (kShortBase[k] > d) k--;
  return k;
}

// Code lengths (kLengthTableSize of them, the four tables one after another) that
// fit the tokens' symbol counts, the block-end symbol included.
void BuildBlockLengths(const std::vector<Token>& tokens, uint8_t* lengths);
// The same in two steps: the symbol counts (kLengthTableSize, one block end
// included), and code lengths that fit counts.
void CountBlockSymbols(const std::vector<Token>& tokens, uint32_t* freq);
void LengthsFromCounts(const uint32_t* freq, uint8_t* lengths);
// Bits of the symbols counted in `freq` (without their extra bits), and of the
// table of `lengths` as WriteLzBlock writes it after a block of `previous`.
uint64_t SymbolBits(const uint32_t* freq, const uint8_t* lengths);
uint32_t TableCost(const uint8_t* lengths, const uint8_t* previous);

// Writes one block with the given code lengths: byte-aligned header, the table,
// the tokens (filter tokens take their bytes from `definitions`), and the block
// end. `endOfEntry` ends the entry instead of announcing new tables. `previous`, the
// lengths of the block before in the same entry (or null), allows coding the table
// as changes to those.
void WriteLzBlock(LzBitWriter& bits, const std::vector<Token>& tokens,
                  const std::vector<std::vector<uint8_t>>& definitions, const uint8_t* lengths,
                  bool endOfEntry, const uint8_t* previous = nullptr);
