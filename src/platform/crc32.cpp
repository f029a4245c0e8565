// CRC-32, reflected, polynomial 0xEDB88320: slicing-by-8, and carry-less
// multiplication folding (128-bit or 512-bit vectors) where the processor has it.
//
// The byte-wise loop costs one table look-up and a shift per byte on a serial
// dependency chain; slicing-by-8 folds eight bytes into the running value with
// eight independent look-ups; carry-less multiplication folds 64 bytes per step.
// Measured with bench/crc32_bench (1 MiB, Release, x86-64, CPU time): byte-wise
// 0.4 GB/s, sliced 2.0 GB/s, folded 12 GB/s with 128-bit and 50 GB/s with 512-bit
// vectors (zlib's crc32 in the same run: 5 GB/s).
#include "platform/crc32.h"

#include "platform/crc32_fold.h"
#include "platform/byte_order.h"

namespace {

// crcTables[0] is the ordinary byte table; crcTables[k][b] is the CRC of byte b
// followed by k zero bytes, which lets eight bytes be folded at once.
uint32_t crcTables[8][256];

inline void EnsureTable() {
  // Entry 1 is never 0 in a built table.
  if (QUZ_UNLIKELY(crcTables[0][1] == 0)) BuildCrcTable();
}

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTables[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = crcTables[0][i];
    for (int t = 1; t < 8; t++) {
      c = crcTables[0][c & 0xFF] ^ (c >> 8);
      crcTables[t][i] = c;
    }
  }
}

const uint32_t* CrcTable() {
  EnsureTable();
  return crcTables[0];
}

uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t size) {
  EnsureTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  while (size >= 8) {
    uint32_t one = LoadLe32(p) ^ crc;
    uint32_t two = LoadLe32(p + 4);
    crc = crcTables[7][one & 0xFF] ^ crcTables[6][(one >> 8) & 0xFF] ^
          crcTables[5][(one >> 16) & 0xFF] ^ crcTables[4][one >> 24] ^
          crcTables[3][two & 0xFF] ^ crcTables[2][(two >> 8) & 0xFF] ^
          crcTables[1][(two >> 16) & 0xFF] ^ crcTables[0][two >> 24];
    p += 8;
    size -= 8;
  }
  while (size > 0) {
    crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  return crc;
}

uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t size) {
  EnsureTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) crc = crcTables[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size >= kCrcFoldMinimum) {
    CrcFoldLevel level = CrcFoldBestLevel();
    if (level == kCrcFoldNone) return Crc32UpdateSliced(crc, p, size);
    EnsureTable();
    size_t folded = 0;
    crc = Crc32FoldAt(level, crc, p, size, &folded);
    p += folded;
    size -= folded;
  }
  return Crc32UpdateSliced(crc, p, size);
}
