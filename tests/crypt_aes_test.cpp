// AES-128 CBC: standard vectors, chaining across calls, the count conventions of
// DecryptCbc, and the instruction path against the portable tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"

#if defined(QUZ_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

// Converts pairs of hex digits to bytes; "2b7e" gives {0x2b, 0x7e}, and a lone trailing digit is
// dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Lower-case digits, so the result compares directly with the lower-case vector strings.
std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }

// Runs `body` once with the portable tables forced, then with the instructions if the processor
// has them. The forcing is a global setting, so it is cleared before the second run and left
// cleared afterwards.
template <typename Body>
void ForEachPath(Body body) {
  ForcePortableCrypto(true);
  body("portable");
  ForcePortableCrypto(false);
  if (CpuHasAes()) body("aes instructions");
}

// With a zero IV, CBC over a single block is the raw block cipher, so single-block vectors apply
// directly.
const uint8_t kZeroIv[16] = {};

struct BlockVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix B and C.1.
const BlockVector kBlockVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

// SP 800-38A F.2.1 / F.2.2, CBC-AES128.
const char kCbcKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
// The CBC vector is four blocks: 64 bytes, 128 hex digits.
const char kCbcIv[] = "000102030405060708090a0b0c0d0e0f";
const char kCbcPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kCbcCipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

TEST(CryptAes, StandardBlockVectorsBothDirections) {
  ForEachPath([](const char* path) {
    for (const BlockVector& v : kBlockVectors) {
      std::vector<uint8_t> key = FromHex(v.key);
      std::vector<uint8_t> data = FromHex(v.cipher);
      AesDecryptor dec;
      dec.InitAes(AesDirection::kDecrypt, key.data(), kZeroIv);
      // DecryptCbc returns the bytes it processed and works in place here.
      EXPECT_EQ(dec.DecryptCbc(data.data(), 16, data.data()), 16);
      EXPECT_EQ(Hex(data), v.plain) << path;

      // The same class encrypts when set up with kEncrypt; `data` now holds the plaintext, so this
      // step must give the ciphertext back.
      AesDecryptor enc;
      enc.InitAes(AesDirection::kEncrypt, key.data(), kZeroIv);
      EXPECT_EQ(enc.EncryptCbc(data.data(), 16, data.data()), 16);
      EXPECT_EQ(Hex(data), v.cipher) << path;
    }
  });
}

TEST(CryptAes, KeyScheduleMatchesStandardLastRoundKey) {
  std::vector<uint8_t> key = FromHex(kCbcKey);
  ForEachPath([&](const char* path) {
    AesDecryptor enc;
    enc.InitAes(AesDirection::kEncrypt, key.data(), kZeroIv);
    // AES-128 has eleven round keys, 0 to 10. The last must match the standard, and the first is
    // the key itself.
    EXPECT_EQ(Hex(enc.roundKeys[10], 16), "d014f9a8c9ee2589e13f0cc8b6630ca6") << path;
    EXPECT_EQ(Hex(enc.roundKeys[0], 16), kCbcKey) << path;
  });
}

// The CBC message decrypted whole, block by block, in place and out of place: the
// chaining value must carry over between calls.
TEST(CryptAes, CbcVectorInAnySplit) {
  std::vector<uint8_t> key = FromHex(kCbcKey), iv = FromHex(kCbcIv);
  const std::vector<uint8_t> cipher = FromHex(kCbcCipher);
  ForEachPath([&](const char* path) {
    // With 48 the pieces are 48 bytes and then min(48, 16) = 16, so an uneven split is covered.
    for (int split : {64, 16, 32, 48}) {
      AesDecryptor dec;
      dec.InitAes(AesDirection::kDecrypt, key.data(), iv.data());
      std::vector<uint8_t> inPlace = cipher;
      // Filled with 0xEE so any byte the decryptor skips would show in the comparison.
      std::vector<uint8_t> outOfPlace(64, 0xEE);
      // A second decryptor, since each object keeps its own chaining value.
      AesDecryptor dec2;
      dec2.InitAes(AesDirection::kDecrypt, key.data(), iv.data());
      for (int pos = 0; pos < 64; pos += split) {
        int n = std::min(split, 64 - pos);
        EXPECT_EQ(dec.DecryptCbc(inPlace.data() + pos, n, inPlace.data() + pos), n);
        EXPECT_EQ(dec2.DecryptCbc(cipher.data() + pos, n, outOfPlace.data() + pos), n);
      }
      EXPECT_EQ(Hex(inPlace), kCbcPlain) << path << " split " << split;
      EXPECT_EQ(Hex(outOfPlace), kCbcPlain) << path << " split " << split;
    }
    AesDecryptor enc;
    enc.InitAes(AesDirection::kEncrypt, key.data(), iv.data());
    std::vector<uint8_t> data = FromHex(kCbcPlain);
    // Two calls of 32 bytes: the encryption chain must also carry over between calls.
    enc.EncryptCbc(data.data(), 32, data.data());
    enc.EncryptCbc(data.data() + 32, 32, data.data() + 32);
    EXPECT_EQ(Hex(data), kCbcCipher) << path;
  });
}

TEST(CryptAes, CountConventions) {
  std::vector<uint8_t> key = FromHex(kCbcKey), iv = FromHex(kCbcIv);
  const std::vector<uint8_t> cipher = FromHex(kCbcCipher);
  ForEachPath([&](const char* path) {
    AesDecryptor dec;
    dec.InitAes(AesDirection::kDecrypt, key.data(), iv.data());
    std::vector<uint8_t> data = cipher;
    // Nothing to do: no change to the data or the chaining value.
    EXPECT_EQ(dec.DecryptCbc(data.data(), 0, data.data()), 0);
    EXPECT_EQ(dec.DecryptCbc(data.data(), -16, data.data()), 0);
    EXPECT_EQ(dec.DecryptCbc(nullptr, 16, data.data()), 0);
    EXPECT_EQ(dec.DecryptCbc(data.data(), 15, data.data()), 0);
    EXPECT_EQ(data, cipher) << path;
    // 20 bytes: one block, the last 4 bytes stay as they were.
    EXPECT_EQ(dec.DecryptCbc(data.data(), 20, data.data()), 16);
    // The first 32 hex digits of the plaintext are its first block.
    EXPECT_EQ(Hex(data.data(), 16), std::string(kCbcPlain, 32)) << path;
    EXPECT_EQ(Hex(data.data() + 16, 4), Hex(cipher.data() + 16, 4)) << path;
    // The chain continues from block 1 as if the empty calls never happened.
    EXPECT_EQ(dec.DecryptCbc(data.data() + 16, 48, data.data() + 16), 48);
    EXPECT_EQ(Hex(data), kCbcPlain) << path;
  });
}

TEST(CryptAes, SettingUpAgainReplacesKeyAndChain) {
  std::vector<uint8_t> key = FromHex(kCbcKey), iv = FromHex(kCbcIv);
  std::vector<uint8_t> data = FromHex(kCbcCipher);
  AesDecryptor dec;
  std::vector<uint8_t> other(16, 0x5A);
  dec.InitAes(AesDirection::kDecrypt, other.data(), other.data());
  // Decrypting with the wrong key moves the chain, so the next setup must reset it as well as the
  // key.
  dec.DecryptCbc(data.data(), 32, data.data());
  data = FromHex(kCbcCipher);
  dec.InitAes(AesDirection::kDecrypt, key.data(), iv.data());
  dec.DecryptCbc(data.data(), 64, data.data());
  EXPECT_EQ(Hex(data), kCbcPlain);
  // Wipe must clear the keyed flag and zero every round key byte.
  dec.Wipe();
  EXPECT_FALSE(dec.keyed);
  const uint8_t* raw = &dec.roundKeys[0][0];
  EXPECT_TRUE(std::all_of(raw, raw + sizeof(dec.roundKeys), [](uint8_t b) { return b == 0; }));
}

// Random keys, IVs and lengths: the instruction path (when present) must agree
// with the portable tables in both directions, including the 8-block interleave
// and its tail, and the round keys themselves must be identical.
TEST(CryptAes, InstructionPathMatchesPortable) {
  if (!CpuHasAes()) GTEST_SKIP() << "no AES instructions on this processor";
  // A fixed seed makes every run test the same inputs.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; trial++) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    for (auto& b : iv) b = static_cast<uint8_t>(rng());
    // From 0 to 39 blocks, so empty input is included.
    std::vector<uint8_t> data(16 * (rng() % 40));
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (AesDirection dir : {AesDirection::kDecrypt, AesDirection::kEncrypt}) {
      std::vector<uint8_t> a = data, b = data;
      AesDecryptor fast, slow;
      // The forcing is set to match each object before its setup, and again before the fast
      // object's calls.
      ForcePortableCrypto(false);
      fast.InitAes(dir, key, iv);
      ForcePortableCrypto(true);
      slow.InitAes(dir, key, iv);
      // Both paths must produce byte-identical round keys, in the decrypt direction as well.
      ASSERT_EQ(0, memcmp(fast.roundKeys, slow.roundKeys, sizeof(fast.roundKeys)));
      bool decrypt = dir == AesDirection::kDecrypt;
      // Portable in one call; fast in two pieces to cross the interleave boundary.
      if (decrypt) slow.DecryptCbc(b.data(), static_cast<int>(b.size()), b.data());
      else slow.EncryptCbc(b.data(), static_cast<int>(b.size()), b.data());
      ForcePortableCrypto(false);
      // A block boundary from 0 to the full length. With 10 blocks, the cut is 0 to 160 bytes.
      size_t cut = 16 * (rng() % (data.size() / 16 + 1));
      if (decrypt) {
        fast.DecryptCbc(a.data(), static_cast<int>(cut), a.data());
        fast.DecryptCbc(a.data() + cut, static_cast<int>(a.size() - cut), a.data() + cut);
      } else {
        fast.EncryptCbc(a.data(), static_cast<int>(cut), a.data());
        fast.EncryptCbc(a.data() + cut, static_cast<int>(a.size() - cut), a.data() + cut);
      }
      ASSERT_EQ(Hex(a), Hex(b)) << "trial " << trial << " decrypt " << decrypt;
      // Equal final chains mean any further calls would continue alike.
      ASSERT_EQ(0, memcmp(fast.chainingValue, slow.chainingValue, 16));
    }
  }
  // Leaves the forcing cleared for later tests.
  ForcePortableCrypto(false);
}

TEST(CryptAes, EncryptThenDecryptRoundTrips) {
  std::mt19937 rng(6);
  ForEachPath([&](const char* path) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    for (auto& b : iv) b = static_cast<uint8_t>(rng());
    // 4208 bytes is 263 blocks: 32 groups of eight plus a 7-block tail.
    std::vector<uint8_t> plain(4096 + 16 * 7);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> data = plain;
    AesDecryptor enc, dec;
    enc.InitAes(AesDirection::kEncrypt, key, iv);
    dec.InitAes(AesDirection::kDecrypt, key, iv);
    enc.EncryptCbc(data.data(), static_cast<int>(data.size()), data.data());
    // Checks that encryption changed the data, so an identity transform cannot pass.
    EXPECT_NE(data, plain);
    dec.DecryptCbc(data.data(), static_cast<int>(data.size()), data.data());
    EXPECT_EQ(data, plain) << path;
  });
}

#if defined(QUZ_HAVE_OPENSSL)
// Padding is off, so for whole blocks the output is as long as the input. The extra 16 bytes are
// room for Final, and the vector is trimmed to n + tail.
std::vector<uint8_t> OpenSslCbc(bool encrypt, const uint8_t* key, const uint8_t* iv,
                                const std::vector<uint8_t>& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, tail = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

TEST(CryptAes, MatchesOpenSslOnRandomInputs) {
  std::mt19937 rng(7);
  ForEachPath([&](const char* path) {
    for (int trial = 0; trial < 200; trial++) {
      uint8_t key[16], iv[16];
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      for (auto& b : iv) b = static_cast<uint8_t>(rng());
      // Up to 99 blocks of random data, decrypted by OpenSSL to give the expected plaintext.
      std::vector<uint8_t> data(16 * (rng() % 100));
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> expected = OpenSslCbc(false, key, iv, data);
      AesDecryptor dec;
      dec.InitAes(AesDirection::kDecrypt, key, iv);
      // Random multiples of 16 per call, as the pipeline's reads come.
      for (size_t pos = 0; pos < data.size();) {
        // Each piece is 0 to 128 bytes in whole blocks, capped at what remains; zero-length pieces
        // are included.
        size_t n = std::min<size_t>(16 * (rng() % 9), data.size() - pos);
        dec.DecryptCbc(data.data() + pos, static_cast<int>(n), data.data() + pos);
        pos += n;
      }
      ASSERT_EQ(Hex(data), Hex(expected)) << path << " trial " << trial;

      // The decrypted plaintext, encrypted again in one call, must equal OpenSSL's encryption of
      // it.
      std::vector<uint8_t> encrypted = expected;
      AesDecryptor enc;
      enc.InitAes(AesDirection::kEncrypt, key, iv);
      enc.EncryptCbc(encrypted.data(), static_cast<int>(encrypted.size()), encrypted.data());
      ASSERT_EQ(Hex(encrypted), Hex(OpenSslCbc(true, key, iv, expected))) << path;
    }
  });
}
#endif

}  // namespace
