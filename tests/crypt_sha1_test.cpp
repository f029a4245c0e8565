// SHA-1 in both forms: standard digests, the in-place block rewriting of the older
// form, and the instruction-set path against the portable one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt/sha1.h"
#include "crypt_reference.h"

#if defined(QUZ_HAVE_OPENSSL)
#include <openssl/sha.h>
#endif

namespace {

using crypt_reference::Hex;

std::string DigestHex(const uint32_t digest[5]) {
  uint8_t bytes[20];
  Sha1DigestBytes(digest, bytes);
  return Hex(bytes, 20);
}

// Hashes `data` split at the given update sizes (the last size repeats) and
// returns the digest; the data buffer is hashed where it lies, so the older form
// may rewrite it.
std::string HashInPieces(std::vector<uint8_t>& data, size_t piece, bool handsOff) {
  Sha1 ctx;
  Sha1Init(&ctx);
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    size_t n = std::min(piece, data.size() - pos);
    Sha1Update(&ctx, data.data() + pos, n, handsOff);
  }
  uint32_t digest[5];
  Sha1Final(&ctx, digest, handsOff);
  return DigestHex(digest);
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Runs the body once on the portable code and, where the processor has them, once
// on the SHA instructions.
template <typename Body>
void ForEachPath(Body body) {
  ForcePortableCrypto(true);
  body("portable");
  ForcePortableCrypto(false);
  if (CpuHasSha()) body("sha instructions");
}

struct KnownDigest {
  std::string message;
  size_t repeat;
  const char* digest;
};

// FIPS 180 examples plus the padding boundaries (55/56/64 bytes).
const KnownDigest kKnownDigests[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"a", 55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {"a", 56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {"a", 64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
};

TEST(CryptSha1, StandardDigestsBothFormsBothPaths) {
  ForEachPath([](const char* path) {
    for (const KnownDigest& c : kKnownDigests) {
      std::string text;
      for (size_t i = 0; i < c.repeat; i++) text += c.message;
      for (bool handsOff : {true, false}) {
        // Pieces under 64 bytes never reach an in-place transform, so the older
        // form must give the standard digest too.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{63}}) {
          std::vector<uint8_t> data(text.begin(), text.end());
          EXPECT_EQ(HashInPieces(data, piece, handsOff), c.digest)
              << path << " repeat " << c.repeat << " piece " << piece << " handsOff " << handsOff;
        }
      }
      // The hands-off form in one call, from a const buffer.
      uint8_t out[20];
      Sha1Digest(text.data(), text.size(), out);
      EXPECT_EQ(Hex(out, 20), c.digest) << path;
    }
  });
}

TEST(CryptSha1, OlderFormRewritesOnlyBlocksTakenFromCallerData) {
  std::mt19937 rng(1);
  const std::vector<uint8_t> original = RandomBytes(rng, 128);
  // What the second block should hold: its own schedule words W[64..79].
  std::vector<uint8_t> expected = original;
  crypt_reference::Sha1Model model;
  model.TransformInPlace(expected.data() + 64);

  ForEachPath([&](const char* path) {
    std::vector<uint8_t> data = original;
    Sha1 ctx;
    Sha1Init(&ctx);
    Sha1Update(&ctx, data.data(), data.size(), false);
    // The first block went through the context's buffer: untouched.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin())) << path;
    EXPECT_EQ(Hex(data.data() + 64, 64), Hex(expected.data() + 64, 64)) << path;

    std::vector<uint8_t> kept = original;
    Sha1Init(&ctx);
    Sha1Update(&ctx, kept.data(), kept.size(), true);
    EXPECT_EQ(kept, original) << path;
  });
}

// Both forms against the step-by-step model on random data and random update
// sizes, checking the digest and what is left in the caller's buffer.
TEST(CryptSha1, MatchesModelOnRandomUpdates) {
  std::mt19937 rng(2);
  ForEachPath([&](const char* path) {
    for (int trial = 0; trial < 200; trial++) {
      bool handsOff = trial % 2 == 0;
      std::vector<uint8_t> data = RandomBytes(rng, rng() % 700);
      std::vector<uint8_t> modelData = data;
      Sha1 ctx;
      Sha1Init(&ctx);
      crypt_reference::Sha1Model model;
      size_t pos = 0;
      while (pos < data.size()) {
        size_t n = std::min<size_t>(rng() % 200, data.size() - pos);
        Sha1Update(&ctx, data.data() + pos, n, handsOff);
        model.Update(modelData.data() + pos, n, handsOff);
        pos += n;
      }
      uint32_t digest[5], modelDigest[5];
      Sha1Final(&ctx, digest, handsOff);
      model.Final(modelDigest, handsOff);
      ASSERT_EQ(DigestHex(digest), DigestHex(modelDigest)) << path << " trial " << trial;
      ASSERT_EQ(data, modelData) << path << " trial " << trial;
    }
  });
}

TEST(CryptSha1, FinalWipesContextAndCopiesHashIndependently) {
  Sha1 ctx;
  Sha1Init(&ctx);
  Sha1UpdateConst(&ctx, reinterpret_cast<const uint8_t*>("ab"), 2);
  Sha1 copy = ctx;
  Sha1UpdateConst(&ctx, reinterpret_cast<const uint8_t*>("c"), 1);
  uint32_t digest[5];
  Sha1Final(&ctx, digest, true);
  EXPECT_EQ(DigestHex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof(ctx), [](uint8_t b) { return b == 0; }));
  // The copy taken earlier still finishes "ab".
  Sha1Final(&copy, digest, true);
  EXPECT_EQ(DigestHex(digest), "da23614e02469a0d7c7bd1bdab5c9c474b1904dc");
}

#if defined(QUZ_HAVE_OPENSSL)
TEST(CryptSha1, MatchesOpenSslOnRandomInputs) {
  std::mt19937 rng(3);
  ForEachPath([&](const char* path) {
    for (int trial = 0; trial < 300; trial++) {
      size_t n = trial < 150 ? static_cast<size_t>(trial) : rng() % 20000;
      std::vector<uint8_t> data = RandomBytes(rng, n);
      uint8_t expected[20];
      SHA1(data.data(), data.size(), expected);
      uint8_t got[20];
      Sha1Digest(data.data(), data.size(), got);
      ASSERT_EQ(Hex(got, 20), Hex(expected, 20)) << path << " size " << n;
    }
  });
}
#endif

}  // namespace
