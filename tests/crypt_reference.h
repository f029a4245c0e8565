// Straightforward models of the hash and the key derivation, written for clarity
// and not speed, that the product code is checked against. They follow the format
// description step by step (including the in-place block rewriting of the older
// form), share nothing with the product code, and are only used by the crypt tests.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

// One model derivation hashes up to 10^6 blocks byte by byte; unoptimised Debug
// builds would spend half a minute on the derivation tests without this.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O2")
#endif

namespace crypt_reference {

// Lower-case hex of a byte string, for readable comparisons in the tests.
inline std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t GetLe(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

struct Sha1Model {
  uint32_t state[5];
  uint32_t countLow = 0, countHigh = 0;
  uint8_t buffer[64] = {};

  Sha1Model() {
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
    state[4] = 0xC3D2E1F0u;
  }

  // The block itself is the message schedule: after the call it holds W[64..79].
  void TransformInPlace(uint8_t* b) {
    for (int t = 0; t < 16; t++) {
      uint8_t* p = b + 4 * t;
      uint32_t v = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      PutLe(p, v);
    }
    auto w = [&](int t) { return GetLe(b + 4 * (t & 15)); };
    uint32_t a = state[0], bb = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; t++) {
      uint32_t wt;
      if (t < 16) {
        wt = w(t);
      } else {
        wt = Rol(w(t - 3) ^ w(t - 8) ^ w(t - 14) ^ w(t - 16), 1);
        PutLe(b + 4 * (t & 15), wt);
      }
      uint32_t f, k;
      if (t < 20) {
        f = (bb & c) | (~bb & d);
        k = 0x5A827999u;
      } else if (t < 40) {
        f = bb ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (t < 60) {
        f = (bb & c) | (bb & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = bb ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      uint32_t temp = Rol(a, 5) + f + e + k + wt;
      e = d;
      d = c;
      c = Rol(bb, 30);
      bb = a;
      a = temp;
    }
    state[0] += a;
    state[1] += bb;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }

  void Transform(uint8_t* b, bool handsOff) {
    if (handsOff) {
      uint8_t copy[64];
      memcpy(copy, b, 64);
      TransformInPlace(copy);
    } else {
      TransformInPlace(b);
    }
  }

  void Update(uint8_t* data, size_t length, bool handsOff) {
    size_t j = (countLow >> 3) & 63;
    uint32_t before = countLow;
    countLow += static_cast<uint32_t>(length << 3);
    if (countLow < before) countHigh++;
    countHigh += static_cast<uint32_t>(length >> 29);
    size_t i;
    if (j + length > 63) {
      i = 64 - j;
      memcpy(buffer + j, data, i);
      Transform(buffer, handsOff);
      for (; i + 63 < length; i += 64) Transform(data + i, handsOff);
      j = 0;
    } else {
      i = 0;
    }
    memcpy(buffer + j, data + i, length - i);
  }

  void Final(uint32_t digest[5], bool handsOff) {
    uint8_t length[8];
    for (int k = 0; k < 4; k++) {
      length[k] = static_cast<uint8_t>(countHigh >> (24 - 8 * k));
      length[4 + k] = static_cast<uint8_t>(countLow >> (24 - 8 * k));
    }
    uint8_t one = 0x80;
    Update(&one, 1, handsOff);
    while ((countLow & 504) != 448) {
      uint8_t zero = 0;
      Update(&zero, 1, handsOff);
    }
    Update(length, 8, handsOff);
    for (int k = 0; k < 5; k++) digest[k] = state[k];
  }
};

// The derivation with one update per round, from the UTF-16 password bytes.
inline void DeriveModel(std::vector<uint8_t> raw, const uint8_t* salt, bool handsOff,
                        uint8_t key[16], uint8_t iv[16]) {
  if (salt != nullptr) raw.insert(raw.end(), salt, salt + 8);
  Sha1Model ctx;
  for (uint32_t i = 0; i < 0x40000; i++) {
    ctx.Update(raw.data(), raw.size(), handsOff);
    uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                          static_cast<uint8_t>(i >> 16)};
    ctx.Update(counter, 3, handsOff);
    if (i % 16384 == 0) {
      Sha1Model copy = ctx;
      uint32_t digest[5];
      copy.Final(digest, handsOff);
      iv[i / 16384] = static_cast<uint8_t>(digest[4]);
    }
  }
  uint32_t digest[5];
  ctx.Final(digest, handsOff);
  for (int w = 0; w < 4; w++) {
    for (int b = 0; b < 4; b++) key[4 * w + b] = static_cast<uint8_t>(digest[w] >> (8 * b));
  }
}

// ASCII and code-page-free passwords: each byte becomes one UTF-16 unit.
inline std::vector<uint8_t> Latin1BytePairs(const char* s) {
  std::vector<uint8_t> out;
  for (; *s != 0; s++) {
    out.push_back(static_cast<uint8_t>(*s));
    out.push_back(0);
  }
  return out;
}

}  // namespace crypt_reference

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
