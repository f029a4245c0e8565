// Loads and stores of multi-byte numbers at any address, in a stated byte order.
// The archive format is little-endian throughout; the bit reader and SHA-1 read
// big-endian words. On a little-endian host the little-endian forms are a single
// unaligned move and the big-endian ones add a byte swap.
#pragma once
#include <stdint.h>
#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUZ_HOST_LITTLE_ENDIAN 1
#else
#define QUZ_HOST_LITTLE_ENDIAN 0
#endif

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLe32(const uint8_t* p) {
#if QUZ_HOST_LITTLE_ENDIAN
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
#else
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
#endif
}

inline uint64_t LoadLe64(const uint8_t* p) {
#if QUZ_HOST_LITTLE_ENDIAN
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
#else
  return LoadLe32(p) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
#endif
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
#if QUZ_HOST_LITTLE_ENDIAN
  memcpy(p, &v, 4);
#else
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
#endif
}

inline uint32_t LoadBe32(const uint8_t* p) {
#if QUZ_HOST_LITTLE_ENDIAN && defined(__GNUC__)
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
#else
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
#endif
}

inline uint64_t LoadBe64(const uint8_t* p) {
#if QUZ_HOST_LITTLE_ENDIAN && defined(__GNUC__)
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
#else
  return (static_cast<uint64_t>(LoadBe32(p)) << 32) | LoadBe32(p + 4);
#endif
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
