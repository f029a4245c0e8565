#include "pack/x86_filter.h"

#include <string.h>

// Readers identify the standard filters by the length and CRC-32 of the bytecode,
// never by interpreting it. These 53 bytes are a tag text completed so that the
// length, the CRC-32 (0xAD576887) and the leading XOR check byte all match; a
// reader that compiled them instead would get an empty program.
const uint8_t kX86FilterCode[53] = {
    0x00, 0x71, 0x75, 0x7a, 0x20, 0x78, 0x38, 0x36, 0x20, 0x63, 0x61, 0x6c, 0x6c, 0x20,
    0x66, 0x69, 0x6c, 0x74, 0x65, 0x72, 0x3a, 0x20, 0x6e, 0x61, 0x74, 0x69, 0x76, 0x65,
    0x20, 0x69, 0x6e, 0x20, 0x65, 0x76, 0x65, 0x72, 0x79, 0x20, 0x72, 0x65, 0x61, 0x64,
    0x65, 0x72, 0x20, 0x71, 0x75, 0x7a, 0xfc, 0xec, 0x32, 0xeb, 0xf9};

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
