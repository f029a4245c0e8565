// Building the canonical Huffman decode tables and their quick look-up.
#include "unpack/decode_table.h"

#include <string.h>

void ClearDecodeTable(DecodeTable* table) { memset(table, 0, sizeof(*table)); }

void BuildDecodeTable(const uint8_t* lengths, uint32_t count, DecodeTable* table) {
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; ++i) ++lengthCount[lengths[i] & 15];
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
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = lengths[i] & 15;
    if (length != 0) table->symbols[next[length]++] = static_cast<uint16_t>(i);
  }
  table->symbolCount = count;

  // The quick table caches the cascade. The cascade's length is non-decreasing in
  // the peeked value (limits never decrease), so a prefix whose smallest and
  // largest values give the same length L <= kQuickBits gives it for every value
  // in between; and the symbol index then depends only on the top L bits. Any other
  // prefix keeps 0 and runs the cascade, so damaged or over-full tables decode
  // exactly as the cascade would.
  const uint32_t shift = 16 - kQuickBits;
  uint32_t lowLength = 1;
  for (uint32_t prefix = 0; prefix < (1u << kQuickBits); ++prefix) {
    uint32_t vLow = prefix << shift;
    uint32_t vHigh = vLow | ((1u << shift) - 2);
    while (lowLength < 15 && vLow >= table->limits[lowLength]) ++lowLength;
    uint32_t highLength = lowLength;
    while (highLength < 15 && vHigh >= table->limits[highLength]) ++highLength;
    uint16_t entry = 0;
    if (highLength == lowLength && lowLength <= kQuickBits) {
      uint32_t index = table->starts[lowLength] + ((vLow - table->limits[lowLength - 1]) >> (16 - lowLength));
      if (index >= count) index = 0;
      entry = static_cast<uint16_t>((lowLength << 12) | table->symbols[index]);
    }
    table->quick[prefix] = entry;
  }
}
