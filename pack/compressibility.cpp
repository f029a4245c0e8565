#include "pack/compressibility.h"
#include "platform/byte_order.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace {

constexpr int kHashBits = 12;
// What a match costs in the real coder on average: a length symbol, a distance
// slot and its extra bits (about 24 bits for distances of a few KiB).
constexpr uint64_t kMatchBits = 24;
constexpr unsigned kMaxMatch = 257;

}  // namespace

uint64_t EstimatePackedSize(const uint8_t* data, size_t size) {
  std::vector<uint32_t> table(size_t(1) << kHashBits, 0);  // position + 1, 0 for none
  uint64_t counts[256] = {};
  uint64_t literals = 0;
  uint64_t matchBits = 0;
  size_t i = 0;
  while (i + 4 <= size) {
    uint32_t value = LoadLe32(data + i);
    uint32_t hash = (value * 2654435761u) >> (32 - kHashBits);
    uint32_t candidate = table[hash];
    table[hash] = static_cast<uint32_t>(i + 1);
    if (candidate != 0 && LoadLe32(data + candidate - 1) == value) {
      size_t from = candidate - 1;
      unsigned length = 4;
      while (i + length < size && length < kMaxMatch && data[from + length] == data[i + length]) {
        length++;
      }
      matchBits += kMatchBits;
      i += length;
      continue;
    }
    counts[data[i]]++;
    literals++;
    i++;
  }
  for (; i < size; i++) {
    counts[data[i]]++;
    literals++;
  }
  double literalBits = 0;
  for (uint64_t count : counts) {
    if (count) literalBits += double(count) * log2(double(literals) / double(count));
  }
  return (uint64_t(literalBits) + matchBits + 7) / 8;
}

bool LooksCompressible(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  // Capped so that the positions fit the table's 32 bits whatever the caller gives.
  if (size > (1u << 30)) size = 1u << 30;
  return EstimatePackedSize(data, size) < size - size / 100;
}
