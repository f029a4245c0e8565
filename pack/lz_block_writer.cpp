/*
 * Turns a block of LZ tokens into Huffman-coded bits. CountBlockSymbols tallies the symbols into
 * one array laid out as four tables (literal/length, distance, low distance bits, recent-match
 * length). LengthsFromCounts gives each table its code lengths. WriteLzBlock writes a header, then
 * the length table as run codes under a small code of its own, then every token. ChooseTable codes
 * the length table fresh or as changes to the previous block's table, whichever is shorter.
 */
#include "pack/lz_block_writer.h"

#include <string.h>

#include <algorithm>

#include "pack/huffman_builder.h"

// Maps a length, less its minimum, to its length-code index; counting and writing read the same
// table.
const LzLengthIndex kLengthIndex;

namespace {

// Canonical codes: symbols of one length get consecutive codes in symbol order, and each length
// starts just past the shorter ones, shifted left. Lengths {2,1,3,3} give codes 10, 0, 110, 111.
// Lengths must not exceed kMaxCodeLength, and a symbol of length 0 keeps whatever its entry held.
void AssignCodes(const uint8_t* lengths, int n, uint32_t* codes) {
  int count[kMaxCodeLength + 1] = {0};
  for (int i = 0; i < n; i++) count[lengths[i]]++;
  // Unused symbols must not take code space.
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {0};
  uint32_t code = 0;
  for (uint32_t k = 1; k <= kMaxCodeLength; k++) {
    code = (code + count[k - 1]) << 1;
    next[k] = code;
  }
  for (int i = 0; i < n; i++) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
}

// Run-length codes of the 404 code lengths (fresh table set: no delta against the
// previous set). Symbols 16/17 repeat the previous length, 18/19 write zeros.
struct LengthRun {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

// Runs of `n` (at least 3) zero lengths, or of `n` repeats of the length before, as
// 18/19 or 16/17.
void PutRuns(int n, bool zeros, std::vector<LengthRun>& runs) {
  // 7-bit runs cover 11..138 and 3-bit runs cover 3..10. For example, 140 becomes 137 plus a run
  // of 3, not 138 plus an uncodable 2.
  while (n > 0) {
    if (n >= 11) {
      // No remainder of one or two, which no run can code.
      int r = std::min(n, 138);
      if (n - r > 0 && n - r < 3) r = n - 3;
      runs.push_back({uint8_t(zeros ? 19 : 17), 7, uint8_t(r - 11)});
      n -= r;
    } else {
      runs.push_back({uint8_t(zeros ? 18 : 16), 3, uint8_t(n - 3)});
      n = 0;
    }
  }
}

// The lengths as changes to the previous block's (symbols 0..15 add modulo 16),
// with runs of zeros and repeats where they are at least `minRun` long.
void DeltaRunCode(const uint8_t* lengths, const uint8_t* previous, int n, int minRun,
                  std::vector<LengthRun>& runs) {
  int i = 0;
  // Zeros are tried first, then repeats of the length before (none at position 0). A run shorter
  // than minRun is spent one change symbol per length, so with minRun 11 the short runs each cost
  // a delta.
  while (i < n) {
    int zeros = 0;
    while (i + zeros < n && lengths[i + zeros] == 0) zeros++;
    if (zeros >= minRun) {
      PutRuns(zeros, true, runs);
      i += zeros;
      continue;
    }
    int repeats = 0;
    while (i > 0 && i + repeats < n && lengths[i + repeats] == lengths[i - 1]) repeats++;
    if (repeats >= minRun) {
      PutRuns(repeats, false, runs);
      i += repeats;
      continue;
    }
    // For example, previous 9 and new 7 give (7-9)&15 = 14.
    runs.push_back({uint8_t((lengths[i] - previous[i]) & 15), 0, 0});
    i++;
  }
}

// Bits of a table coded as `runs`, with its bit-length code in `bitLengths`.
uint32_t TableBits(const std::vector<LengthRun>& runs, uint8_t* bitLengths) {
  uint32_t bitFreq[kBitLengthSymbols] = {0};
  for (const LengthRun& r : runs) bitFreq[r.symbol]++;
  // The bit-length code is fitted to these runs, so each candidate coding is priced with its own
  // code.
  BuildHuffmanLengths(bitFreq, kBitLengthSymbols, kMaxCodeLength, bitLengths);
  // Matches what WriteLzBlock writes: 4 bits per bit-length symbol, 4 more per length-15 escape,
  // then each run's code and extra bits. The 2-bit block type and the alignment are left out,
  // since they are the same for every choice.
  uint32_t total = 4 * kBitLengthSymbols;
  for (uint32_t i = 0; i < kBitLengthSymbols; i++) total += bitLengths[i] == 15 ? 4 : 0;
  for (const LengthRun& r : runs) total += bitLengths[r.symbol] + r.extraBits;
  return total;
}

// Fresh coding writes each length as itself. A run of zeros becomes 18/19, and further copies of a
// nonzero length become 16/17 after it is written once. Leftovers of one or two are written
// plainly. For example, five 8s give 8 then 16 with extra 1, and 140 zeros give 19 with extra 127
// followed by two plain 0s.
void RunLengthCode(const uint8_t* lengths, int n, std::vector<LengthRun>& runs) {
  int i = 0;
  while (i < n) {
    uint8_t v = lengths[i];
    int run = 1;
    while (i + run < n && lengths[i + run] == v) run++;
    if (v == 0) {
      int left = run;
      while (left > 0) {
        if (left >= 11) {
          int r = std::min(left, 138);
          runs.push_back({19, 7, uint8_t(r - 11)});
          left -= r;
        } else if (left >= 3) {
          runs.push_back({18, 3, uint8_t(left - 3)});
          left = 0;
        } else {
          runs.push_back({0, 0, 0});
          left--;
        }
      }
    } else {
      runs.push_back({v, 0, 0});
      int left = run - 1;
      while (left > 0) {
        if (left >= 11) {
          int r = std::min(left, 138);
          runs.push_back({17, 7, uint8_t(r - 11)});
          left -= r;
        } else if (left >= 3) {
          runs.push_back({16, 3, uint8_t(left - 3)});
          left = 0;
        } else {
          runs.push_back({v, 0, 0});
          left--;
        }
      }
    }
    i += run;
  }
}

}  // namespace

// This must count the same symbols WriteLzBlock writes for these tokens, or a written symbol would
// have no code. A literal's byte travels in t.length. Low-distance counts come only from slots 10
// and up, taken from the low 4 bits past the slot base.
void CountBlockSymbols(const std::vector<Token>& tokens, uint32_t* freq) {
  // Symbol frequencies, replaying the decoder's low-distance state (the
  // encoder never uses the repeat code 16 of that table, so it stays unused).
  memset(freq, 0, sizeof(uint32_t) * kLengthTableSize);
  uint32_t* litFreq = freq;
  uint32_t* distFreq = freq + kLiteralSymbols;
  uint32_t* lowFreq = distFreq + kDistanceSymbols;
  uint32_t* repFreq = lowFreq + kLowDistSymbols;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case kLiteral: litFreq[t.length]++; break;
      case kRepeatLast: litFreq[258]++; break;
      case kFilter: litFreq[257]++; break;
      case kRep: {
        litFreq[259 + t.rep]++;
        repFreq[kLengthIndex.index[t.length - 2]]++;
        break;
      }
      case kShort: litFreq[263 + ShortIndex(t.distance - 1)]++; break;
      case kMatch: {
        uint32_t adj = LengthBonus(t.distance);
        litFreq[271 + kLengthIndex.index[t.length - adj - 3]]++;
        int slot = DistanceSlotOf(t.distance - 1);
        distFreq[slot]++;
        if (slot >= 10) lowFreq[(t.distance - 1 - kDistanceSlots.base[slot]) & 15]++;
        break;
      }
    }
  }
  // The block-end symbol is written once per block, so the literal table is never empty.
  litFreq[256]++;
}

// Each of the four tables gets its own code, limited to kMaxCodeLength, in the same layout as
// freq.
void LengthsFromCounts(const uint32_t* freq, uint8_t* lengths) {
  const uint32_t* litFreq = freq;
  const uint32_t* distFreq = freq + kLiteralSymbols;
  const uint32_t* lowFreq = distFreq + kDistanceSymbols;
  const uint32_t* repFreq = lowFreq + kLowDistSymbols;
  BuildHuffmanLengths(litFreq, kLiteralSymbols, kMaxCodeLength, lengths);
  BuildHuffmanLengths(distFreq, kDistanceSymbols, kMaxCodeLength, lengths + kLiteralSymbols);
  BuildHuffmanLengths(lowFreq, kLowDistSymbols, kMaxCodeLength,
                      lengths + kLiteralSymbols + kDistanceSymbols);
  BuildHuffmanLengths(repFreq, kRepLengthSymbols, kMaxCodeLength,
                      lengths + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols);
}

void BuildBlockLengths(const std::vector<Token>& tokens, uint8_t* lengths) {
  uint32_t freq[kLengthTableSize];
  CountBlockSymbols(tokens, freq);
  LengthsFromCounts(freq, lengths);
}

// Counts only the Huffman code bits, not extra bits or the table; the 64-bit total keeps large
// counts from overflowing.
uint64_t SymbolBits(const uint32_t* freq, const uint8_t* lengths) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < kLengthTableSize; i++) total += uint64_t(freq[i]) * lengths[i];
  return total;
}

namespace {
// The table as it is, or as changes to the previous block's, whichever is
// shorter: neighbouring blocks of one kind of data have similar tables.
uint32_t ChooseTable(const uint8_t* lengths, const uint8_t* previous, std::vector<LengthRun>& runs,
                     uint8_t* bitLengths, bool& delta) {
  runs.clear();
  RunLengthCode(lengths, kLengthTableSize, runs);
  uint32_t best = TableBits(runs, bitLengths);
  delta = false;
  // With a previous table, delta codings are tried with short runs (3) and with only long runs
  // (11). Only a strictly cheaper one replaces the fresh coding, so ties keep it, and runs and
  // bitLengths end up holding the winner.
  if (previous != nullptr) {
    for (int minRun : {3, 11}) {
      std::vector<LengthRun> changes;
      DeltaRunCode(lengths, previous, kLengthTableSize, minRun, changes);
      uint8_t changeBits[kBitLengthSymbols];
      uint32_t cost = TableBits(changes, changeBits);
      if (cost < best) {
        best = cost;
        delta = true;
        runs.swap(changes);
        memcpy(bitLengths, changeBits, kBitLengthSymbols);
      }
    }
  }
  // The cost excludes the 2-bit block type and the alignment.
  return best;
}
}  // namespace

// Makes the same choice WriteLzBlock makes, so the cost matches the table it would write.
uint32_t TableCost(const uint8_t* lengths, const uint8_t* previous) {
  std::vector<LengthRun> runs;
  uint8_t bitLengths[kBitLengthSymbols];
  bool delta;
  return ChooseTable(lengths, previous, runs, bitLengths, delta);
}

void WriteLzBlock(LzBitWriter& bits, const std::vector<Token>& tokens,
                  const std::vector<std::vector<uint8_t>>& definitions, const uint8_t* lengths,
                  bool endOfEntry, const uint8_t* previous) {
  std::vector<LengthRun> runs;
  uint8_t bitLengths[kBitLengthSymbols];
  bool delta;
  ChooseTable(lengths, previous, runs, bitLengths, delta);
  // Block header: byte aligned, bit 15 clear (LZ), bit 14 set for changes.
  bits.AlignToByte();
  bits.Put(delta ? 1 : 0, 2);
  for (uint32_t i = 0; i < kBitLengthSymbols; i++) {
    bits.Put(bitLengths[i], 4);
    if (bitLengths[i] == 15) bits.Put(0, 4);  // 15 followed by 0 means length 15
  }
  uint32_t bitCodes[kBitLengthSymbols];
  // The bit-length symbols get canonical codes from the lengths just written, so they can be
  // rebuilt from the header alone.
  AssignCodes(bitLengths, kBitLengthSymbols, bitCodes);
  for (const LengthRun& r : runs) {
    bits.Put(bitCodes[r.symbol], bitLengths[r.symbol]);
    bits.Put(r.extra, r.extraBits);
  }

  // Each of the four parts is its own canonical code.
  uint32_t codes[kLengthTableSize];
  AssignCodes(lengths, kLiteralSymbols, codes);
  AssignCodes(lengths + kLiteralSymbols, kDistanceSymbols, codes + kLiteralSymbols);
  AssignCodes(lengths + kLiteralSymbols + kDistanceSymbols, kLowDistSymbols,
              codes + kLiteralSymbols + kDistanceSymbols);
  AssignCodes(lengths + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols, kRepLengthSymbols,
              codes + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols);
  const uint8_t* litLen = lengths;
  const uint8_t* distLen = lengths + kLiteralSymbols;
  const uint8_t* lowLen = distLen + kDistanceSymbols;
  const uint8_t* repLen = lowLen + kLowDistSymbols;
  const uint32_t* litCode = codes;
  const uint32_t* distCode = codes + kLiteralSymbols;
  const uint32_t* lowCode = distCode + kDistanceSymbols;
  const uint32_t* repCode = lowCode + kLowDistSymbols;

  // Pass 2: the symbols, in the order the decoder reads them.
  for (const Token& t : tokens) {
    switch (t.kind) {
      case kLiteral: bits.Put(litCode[t.length], litLen[t.length]); break;
      case kRepeatLast: bits.Put(litCode[kSymbolRepeatLast], litLen[kSymbolRepeatLast]); break;
      case kFilter: {
        bits.Put(litCode[kSymbolFilter], litLen[kSymbolFilter]);
        // A filter's definition, chosen by t.distance, follows its symbol as raw bytes.
        for (uint8_t c : definitions[t.distance]) bits.Put(c, 8);
        break;
      }
      case kRep: {
        uint32_t s = kSymbolRecent + t.rep;
        bits.Put(litCode[s], litLen[s]);
        // The recent-match length less kRecentMinLength is coded by its bucket in the rep table,
        // plus extra bits for its place within the bucket.
        uint32_t lc = t.length - kRecentMinLength;
        int r = kLengthIndex.index[lc];
        bits.Put(repCode[r], repLen[r]);
        bits.Put(lc - kLengthBase[r], kLengthBits[r]);
        break;
      }
      case kShort: {
        uint32_t dc = t.distance - 1;
        int k = ShortIndex(dc);
        bits.Put(litCode[kSymbolShort + k], litLen[kSymbolShort + k]);
        bits.Put(dc - kShortBase[k], kShortBits[k]);
        break;
      }
      case kMatch: {
        // The length is coded after taking off its distance's LengthBonus and kMatchMinLength.
        uint32_t adj = LengthBonus(t.distance);
        uint32_t lc = t.length - adj - kMatchMinLength;
        int idx = kLengthIndex.index[lc];
        bits.Put(litCode[kSymbolMatch + idx], litLen[kSymbolMatch + idx]);
        bits.Put(lc - kLengthBase[idx], kLengthBits[idx]);
        uint32_t dc = t.distance - 1;
        int slot = DistanceSlotOf(dc);
        bits.Put(distCode[slot], distLen[slot]);
        uint32_t extra = dc - kDistanceSlots.base[slot];
        int e = kDistanceSlots.bits[slot];
        // Plain slots write all their extra bits. Higher slots write the bits above the low 4
        // plainly and send the low 4 through the low-distance code. For example, 9 extra bits
        // holding 300 give 18 in 5 bits, then the code for 12.
        if (uint32_t(slot) <= kLastPlainSlot) {
          bits.Put(extra, e);
        } else {
          if (e > 4) bits.Put(extra >> 4, e - 4);
          uint32_t low = extra & 15;
          bits.Put(lowCode[low], lowLen[low]);
        }
        break;
      }
    }
  }
  // End of block. Within an entry: bit 1, new tables follow. At the end of an entry:
  // bits 0,1 end it and make a following solid entry start with new tables.
  bits.Put(litCode[kSymbolBlockEnd], litLen[kSymbolBlockEnd]);
  // Aligning at the end of an entry makes the next entry start on a whole byte.
  if (endOfEntry) {
    bits.Put(1, 2);
    bits.AlignToByte();
  } else {
    bits.Put(1, 1);
  }
}
