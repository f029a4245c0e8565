#include "crypt/sha1.h"

#include <string.h>

#include "crypt/cpu_features.h"
#include "crypt/secure_wipe.h"
#include "crypt/sha1_transform.h"
#include "platform/byte_order.h"

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Schedule word t >= 16 in the 16-word ring: w[t & 15] still holds W[t - 16].
#define SCHEDULE(t) \
  (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))

#define F1(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define F2(b, c, d) ((b) ^ (c) ^ (d))
#define F3(b, c, d) ((((b) | (c)) & (d)) | ((b) & (c)))

// One round with the five variables renamed instead of moved.
#define R0(a, b, c, d, e, t) \
  e += F1(b, c, d) + w[t] + 0x5A827999u + Rol(a, 5); b = Rol(b, 30);
#define R1(a, b, c, d, e, t) \
  e += F1(b, c, d) + SCHEDULE(t) + 0x5A827999u + Rol(a, 5); b = Rol(b, 30);
#define R2(a, b, c, d, e, t) \
  e += F2(b, c, d) + SCHEDULE(t) + 0x6ED9EBA1u + Rol(a, 5); b = Rol(b, 30);
#define R3(a, b, c, d, e, t) \
  e += F3(b, c, d) + SCHEDULE(t) + 0x8F1BBCDCu + Rol(a, 5); b = Rol(b, 30);
#define R4(a, b, c, d, e, t) \
  e += F2(b, c, d) + SCHEDULE(t) + 0xCA62C1D6u + Rol(a, 5); b = Rol(b, 30);

#define FIVE(R, t) \
  R(a, b, c, d, e, (t) + 0) R(e, a, b, c, d, (t) + 1) R(d, e, a, b, c, (t) + 2) \
  R(c, d, e, a, b, (t) + 3) R(b, c, d, e, a, (t) + 4)

inline void TransformOne(uint32_t state[5], uint8_t* block, bool rewrite, uint32_t* w) {
  for (int t = 0; t < 16; t++) w[t] = LoadBe32(block + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#if defined(__OPTIMIZE_SIZE__)
  // Builds for size (the installer module) take the rounds as a loop: the
  // unrolled form is 5 KB of its code, and a key derivation without the SHA
  // instructions stays well under a second either way.
  for (int t = 0; t < 80; t++) {
    uint32_t f;
    uint32_t k;
    if (t < 20) {
      f = F1(b, c, d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = F2(b, c, d);
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = F3(b, c, d);
      k = 0x8F1BBCDCu;
    } else {
      f = F2(b, c, d);
      k = 0xCA62C1D6u;
    }
    uint32_t word = t < 16 ? w[t] : SCHEDULE(t);
    uint32_t next = Rol(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = next;
  }
#else
  FIVE(R0, 0) FIVE(R0, 5) FIVE(R0, 10)
  R0(a, b, c, d, e, 15) R1(e, a, b, c, d, 16) R1(d, e, a, b, c, 17) R1(c, d, e, a, b, 18)
  R1(b, c, d, e, a, 19)
  FIVE(R2, 20) FIVE(R2, 25) FIVE(R2, 30) FIVE(R2, 35)
  FIVE(R3, 40) FIVE(R3, 45) FIVE(R3, 50) FIVE(R3, 55)
  FIVE(R4, 60) FIVE(R4, 65) FIVE(R4, 70) FIVE(R4, 75)
#endif
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // The ring now holds W[64 + k] in word k: exactly what the in-place transform
  // leaves in the caller's block.
  if (rewrite) {
    for (int k = 0; k < 16; k++) StoreLe32(block + 4 * k, w[k]);
  }
}

inline void Transform(uint32_t state[5], uint8_t* blocks, size_t count, bool rewrite) {
  if (UseShaInstructions()) {
    Sha1TransformShaNi(state, blocks, count, rewrite);
  } else {
    Sha1TransformPortable(state, blocks, count, rewrite);
  }
}

}  // namespace

void Sha1TransformPortable(uint32_t state[5], uint8_t* blocks, size_t count, bool rewrite) {
  uint32_t w[16];
  for (size_t n = 0; n < count; n++) TransformOne(state, blocks + 64 * n, rewrite, w);
  // One wipe per call rather than per block: the schedule of the last block is
  // what would otherwise stay behind on the stack.
  SecureWipe(w, sizeof(w));
}

void Sha1Init(Sha1* ctx) {
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xEFCDAB89u;
  ctx->state[2] = 0x98BADCFEu;
  ctx->state[3] = 0x10325476u;
  ctx->state[4] = 0xC3D2E1F0u;
  ctx->countLow = 0;
  ctx->countHigh = 0;
}

void Sha1Update(Sha1* ctx, uint8_t* data, size_t length, bool handsOff) {
  if (length == 0) return;
  size_t j = (ctx->countLow >> 3) & 63;
  uint32_t low = ctx->countLow + static_cast<uint32_t>(length << 3);
  if (low < ctx->countLow) ctx->countHigh++;
  ctx->countLow = low;
  ctx->countHigh += static_cast<uint32_t>(length >> 29);

  size_t i = 0;
  if (j + length > 63) {
    i = 64 - j;
    memcpy(ctx->buffer + j, data, i);
    // The context's own buffer is scratch: whether it is rewritten does not matter.
    Transform(ctx->state, ctx->buffer, 1, false);
    // Whole blocks straight from the caller's data; the older form rewrites them.
    size_t blocks = (length - i) / 64;
    if (blocks > 0) {
      Transform(ctx->state, data + i, blocks, !handsOff);
      i += 64 * blocks;
    }
    j = 0;
  }
  if (length > i) memcpy(ctx->buffer + j, data + i, length - i);
}

void Sha1Final(Sha1* ctx, uint32_t digest[5], bool handsOff) {
  // The length bytes are taken before padding changes the count. Padding goes
  // through the buffer only (no caller data is transformed in place), so both
  // forms pad identically; handsOff is kept for the interface's symmetry.
  (void)handsOff;
  uint8_t length[8];
  for (int k = 0; k < 4; k++) {
    length[k] = static_cast<uint8_t>(ctx->countHigh >> (24 - 8 * k));
    length[4 + k] = static_cast<uint8_t>(ctx->countLow >> (24 - 8 * k));
  }
  size_t j = (ctx->countLow >> 3) & 63;
  ctx->buffer[j++] = 0x80;
  if (j > 56) {
    memset(ctx->buffer + j, 0, 64 - j);
    Transform(ctx->state, ctx->buffer, 1, false);
    j = 0;
  }
  memset(ctx->buffer + j, 0, 56 - j);
  memcpy(ctx->buffer + 56, length, 8);
  Transform(ctx->state, ctx->buffer, 1, false);
  for (int k = 0; k < 5; k++) digest[k] = ctx->state[k];
  SecureWipe(ctx, sizeof(*ctx));
}

void Sha1DigestBytes(const uint32_t digest[5], uint8_t out[kSha1DigestSize]) {
  for (int k = 0; k < 5; k++) {
    out[4 * k] = static_cast<uint8_t>(digest[k] >> 24);
    out[4 * k + 1] = static_cast<uint8_t>(digest[k] >> 16);
    out[4 * k + 2] = static_cast<uint8_t>(digest[k] >> 8);
    out[4 * k + 3] = static_cast<uint8_t>(digest[k]);
  }
}

void Sha1Digest(const void* data, size_t length, uint8_t out[kSha1DigestSize]) {
  Sha1 ctx;
  uint32_t digest[5];
  Sha1Init(&ctx);
  Sha1UpdateConst(&ctx, static_cast<const uint8_t*>(data), length);
  Sha1Final(&ctx, digest, true);
  Sha1DigestBytes(digest, out);
  SecureWipe(digest, sizeof(digest));
}
