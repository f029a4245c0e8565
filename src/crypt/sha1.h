// SHA-1 in the two forms the archive format needs.
//
// The older key scheme (unpack version 29) hashed whole 64-byte blocks straight
// from the caller's buffer and used that buffer as the message schedule, so the
// block is left holding W[64..79] afterwards. Keys derived from long passwords
// depend on that side effect, so it is reproduced exactly: with handsOff false,
// Sha1Update rewrites every whole block it transforms in place (see Sha1Update);
// with handsOff true the caller's data is never touched. Data that never reaches
// an in-place transform gives the standard digest with either form.
#pragma once
#include "platform/base.h"

constexpr size_t kSha1BlockSize = 64;
constexpr size_t kSha1DigestWords = 5;
constexpr size_t kSha1DigestSize = 20;

// A plain value: copying it copies the hashing state (the key derivation finalises
// copies to take its intermediate digests).
struct Sha1 {
  uint32_t state[5];
  uint32_t countLow;   // bits hashed, low half
  uint32_t countHigh;  // bits hashed, high half
  uint8_t buffer[kSha1BlockSize];  // bytes not yet transformed
};

void Sha1Init(Sha1* ctx);
// Hashes `length` bytes. With handsOff false, the whole blocks taken straight from
// `data` (those after the context's buffer has been filled and transformed, while
// 64 bytes remain) are rewritten with their last 16 schedule words, little-endian.
void Sha1Update(Sha1* ctx, uint8_t* data, size_t length, bool handsOff);
// The standard form for data the caller wants left alone.
inline void Sha1UpdateConst(Sha1* ctx, const uint8_t* data, size_t length) {
  Sha1Update(ctx, const_cast<uint8_t*>(data), length, true);
}
// Pads, produces the digest as five 32-bit words and wipes the context.
void Sha1Final(Sha1* ctx, uint32_t digest[5], bool handsOff);
// The digest words as the usual 20 big-endian bytes.
void Sha1DigestBytes(const uint32_t digest[5], uint8_t out[kSha1DigestSize]);
// One-shot standard SHA-1 of a const buffer.
void Sha1Digest(const void* data, size_t length, uint8_t out[kSha1DigestSize]);
