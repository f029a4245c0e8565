// Building the canonical Huffman decode tables and their quick look-up.
#include "unpack/decode_table.h"

#include <string.h>

void ClearDecodeTable(DecodeTable* table) { memset(table, 0, sizeof(*table)); }

void BuildDecodeTable(const uint8_t* lengths, uint32_t count, DecodeTable* table) {
  // Four partial counts: one counter incremented by consecutive equal lengths
  // waits for its own previous store each time; this loop was a third of the
  // table build (perf on `quz t` of the -m3 -s corpus archive).
  uint32_t partial[4][16] = {};
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ++partial[0][lengths[i] & 15];
    ++partial[1][lengths[i + 1] & 15];
    ++partial[2][lengths[i + 2] & 15];
    ++partial[3][lengths[i + 3] & 15];
  }
  for (; i < count; ++i) ++partial[0][lengths[i] & 15];
  uint32_t lengthCount[16];
  for (uint32_t k = 0; k < 16; ++k) lengthCount[k] = partial[0][k] + partial[1][k] + partial[2][k] + partial[3][k];
  lengthCount[0] = 0;
  memset(table->symbols, 0, count * sizeof(table->symbols[0]));

  table->limits[0] = 0;
  table->starts[0] = 0;
  uint32_t n = 0;
  for (uint32_t k = 1; k < 16; ++k) {
    n = 2 * (n + lengthCount[k]);
    uint32_t limit = n << (15 - k);
    table->limits[k] = limit > 0xFFFF ? 0xFFFF : limit;
    table->starts[k] = table->starts[k - 1] + lengthCount[k - 1];
  }

  uint32_t next[16];
  memcpy(next, table->starts, sizeof(next));
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t length = lengths[j] & 15;
    if (length != 0) table->symbols[next[length]++] = static_cast<uint16_t>(j);
  }
  table->symbolCount = count;

  // The quick table caches the cascade. The cascade gives length L exactly to the
  // (even) peeks v with limits[L-1] <= v < limits[L], limits never decreasing. A
  // prefix gets an entry when all its peeks fall in one such range with
  // L <= kQuickBits; limits[L-1] is then a multiple of 2^(16-L) (a clamped 0xFFFF
  // range holds no even peek), so the symbol index depends only on the prefix.
  // Every other prefix keeps 0 and runs the cascade, so damaged or over-full tables
  // decode exactly as the cascade would.
  //
  // Walking the ranges and filling each code's run of 2^(kQuickBits-L) prefixes at
  // once, instead of asking the cascade for each prefix: an archive of many small
  // files loads a table set per file, and the per-prefix search was 11% of `quz t`
  // on the corpus's -m3 -s archive (perf), a plain per-prefix walk still 7%.
  // bench/unpack_bench BM_BuildTableSet, with the split counts above: 3.6 -> 0.76
  // microseconds CPU per table set.
  constexpr uint32_t shift = 16 - kQuickBits;
  constexpr uint32_t prefixes = 1u << kQuickBits;
  memset(table->quick, 0, sizeof(table->quick));
  for (uint32_t length = 1; length <= kQuickBits; ++length) {
    uint32_t low = table->limits[length - 1];
    // First prefix whose smallest peek is >= low (low is then a multiple of the run,
    // so runs start aligned); end: first prefix whose largest even peek
    // ((p << shift) + 2^shift - 2) is not below limits[length].
    uint32_t first = (low + (1u << shift) - 1) >> shift;
    uint32_t end = (table->limits[length] + 1) >> shift;
    if (end > prefixes) end = prefixes;
    const uint32_t run = 1u << (kQuickBits - length);
    for (uint32_t prefix = first; prefix < end; prefix += run) {
      uint32_t index = table->starts[length] + (((prefix << shift) - low) >> (16 - length));
      if (index >= count) index = 0;
      const uint16_t entry = static_cast<uint16_t>((table->symbols[index] << 4) | length);
      uint32_t stop = end - prefix < run ? end : prefix + run;
      for (uint32_t p = prefix; p < stop; ++p) table->quick[p] = entry;
    }
  }
}
