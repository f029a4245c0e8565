#include "pack/x86_filter.h"

#include <string.h>

#include <algorithm>
#include <vector>

// Readers identify the standard filters by the length and CRC-32 of the bytecode,
// never by interpreting it. These 53 bytes have the length, CRC-32 (0xAD576887) and
// leading XOR check byte of the standard entry; a reader that interpreted them
// instead would find static data and a lone return, and leave the block as it is.
const uint8_t kX86FilterCode[53] = {
    0x36, 0xbf, 0xee, 0x2e, 0xaf, 0x44, 0x0f, 0x07, 0x06, 0xc4, 0x0c, 0x6c, 0x2d, 0x8d,
    0x84, 0x0c, 0xcd, 0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e,
    0xcc, 0xa4, 0x0d, 0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac,
    0x2c, 0x8c, 0xae, 0x44, 0x0e, 0x2e, 0x00, 0x68, 0xb3, 0x62, 0x39};

bool LooksLikeX86Code(const uint8_t* data, size_t size) {
  if (size >= 64 && data[0] == 'M' && data[1] == 'Z') {
    uint32_t peOffset;
    memcpy(&peOffset, data + 60, 4);
    return peOffset <= size - 4 && memcmp(data + peOffset, "PE\0\0", 4) == 0;
  }
  if (size >= 20 && memcmp(data, "\x7f" "ELF", 4) == 0) {
    uint16_t machine = uint16_t(data[18] | (data[19] << 8));
    return machine == 3 || machine == 62;
  }
  return false;
}

namespace {

// What a reader stores back for the word `a` found at offset `o`.
int32_t DecodeAddress(int32_t a, uint32_t o) {
  if (a < 0) {
    if (int32_t(uint32_t(a) + o) >= 0) return int32_t(uint32_t(a) + 0x1000000u);
    return a;
  }
  if (a < 0x1000000) return int32_t(uint32_t(a) - o);
  return a;
}

}  // namespace

bool EncodeX86Block(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  if (size < 4 || size >= 0x3C000) return false;  // readers leave such blocks alone
  for (uint32_t i = 0; i < size - 4;) {
    if (data[i++] != 0xE8) continue;
    uint32_t o = i + fileOffset;
    int32_t x;
    memcpy(&x, data + i, 4);
    // Try the forms a reader maps back to x, and keep the first that works; every
    // candidate is checked against the reader's rule, so none can be misread.
    int32_t candidates[3] = {int32_t(uint32_t(x) + o), int32_t(uint32_t(x) - 0x1000000u), x};
    bool done = false;
    for (int32_t a : candidates) {
      if (DecodeAddress(a, o) == x) {
        memcpy(data + i, &a, 4);
        done = true;
        break;
      }
    }
    // Only offsets near 2 GiB can leave a word without a form; the caller then
    // stores the block unfiltered.
    if (!done) return false;
    i += 4;
  }
  return true;
}

namespace {

// How many of the words are copies of an earlier one.
uint32_t Repeats(std::vector<uint32_t>& words) {
  if (words.empty()) return 0;
  std::sort(words.begin(), words.end());
  uint32_t distinct = 1;
  for (size_t i = 1; i < words.size(); i++) distinct += words[i] != words[i - 1];
  return uint32_t(words.size()) - distinct;
}

}  // namespace

bool X86BlockPays(const uint8_t* raw, const uint8_t* filtered, uint32_t size) {
  // The filter only pays where CALL targets repeat: calls to one function from
  // many places become one word. In data and in code with few direct calls it
  // turns repeats into noise instead.
  std::vector<uint32_t> rawWords, filteredWords;
  for (uint32_t i = 0; size >= 4 && i < size - 4;) {
    if (raw[i++] != 0xE8) continue;
    uint32_t a, b;
    memcpy(&a, raw + i, 4);
    memcpy(&b, filtered + i, 4);
    rawWords.push_back(a);
    filteredWords.push_back(b);
    i += 4;
  }
  return Repeats(filteredWords) > Repeats(rawWords);
}
