// Password + salt -> key and IV: against the step-by-step model in both SHA-1
// forms, against an independent SHA-1 for the hands-off form, non-ASCII passwords,
// and the four-entry cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/key_derivation.h"
#include "crypt_reference.h"
#include "platform/strings.h"

#if defined(QUZ_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

using crypt_reference::Hex;

const uint8_t kSalt[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
const uint8_t kOtherSalt[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFF};

void ResetCache() { memset(&keyCache, 0, sizeof(keyCache)); }

// Key and IV that DeriveKeys gave `aes`: keyed for encryption, round key 0 is the
// key and the chaining value is the IV.
std::string KeyedWith(const char* password, const uint8_t* salt, bool handsOff) {
  AesDecryptor aes;
  DeriveKeys(&aes, password, salt, handsOff, false, true);
  if (!aes.keyed) return "not keyed";
  return Hex(aes.roundKeys[0], 16) + "/" + Hex(aes.chainingValue, 16);
}

std::string ModelKey(const std::vector<uint8_t>& raw, const uint8_t* salt, bool handsOff) {
  uint8_t key[16], iv[16];
  crypt_reference::DeriveModel(raw, salt, handsOff, key, iv);
  return Hex(key, 16) + "/" + Hex(iv, 16);
}

struct DerivationCase {
  size_t length;  // password characters
  bool salted;
  // UTF-16 bytes (+ salt) fit one 64-byte block: both forms must agree.
  bool formsAgree;
};

// Around the 64-byte point where the older form starts rewriting the password
// bytes between rounds, and well past it (two in-place blocks per round).
const DerivationCase kCases[] = {
    {1, false, true}, {8, true, true}, {28, true, true}, {29, true, false}, {60, true, false},
};

std::string MakePassword(size_t length) {
  std::string s;
  for (size_t i = 0; i < length; i++) s += static_cast<char>('!' + (i * 7) % 90);
  return s;
}

TEST(CryptKeyDerivation, MatchesModelInBothForms) {
  for (const DerivationCase& c : kCases) {
    std::string password = MakePassword(c.length);
    const uint8_t* salt = c.salted ? kSalt : nullptr;
    std::vector<uint8_t> raw = crypt_reference::Latin1BytePairs(password.c_str());
    std::string byForm[2];
    for (bool handsOff : {false, true}) {
      ResetCache();
      // Where both forms must agree, the model runs once.
      std::string expected = handsOff && c.formsAgree ? byForm[0] : ModelKey(raw, salt, handsOff);
      EXPECT_EQ(KeyedWith(password.c_str(), salt, handsOff), expected)
          << "length " << c.length << " salted " << c.salted << " handsOff " << handsOff;
      byForm[handsOff] = expected;
    }
    if (!c.formsAgree) {
      EXPECT_NE(byForm[0], byForm[1]) << "length " << c.length;
    }
  }
}

// The longest password fills all 127 UTF-16 units with no room for a terminator
// in the conversion's 127-unit room; all 127 units are hashed.
TEST(CryptKeyDerivation, LongestPasswordHashesAll127Units) {
  std::string password = MakePassword(127);
  std::vector<uint8_t> raw = crypt_reference::Latin1BytePairs(password.c_str());
  ASSERT_EQ(raw.size(), 254u);
  for (bool handsOff : {false, true}) {
    uint8_t key[16], iv[16];
    ComputeKeyAndIv(raw.data(), raw.size(), kSalt, handsOff, key, iv);
    ResetCache();
    EXPECT_EQ(KeyedWith(password.c_str(), kSalt, handsOff), Hex(key, 16) + "/" + Hex(iv, 16));
  }
}

#if defined(QUZ_HAVE_OPENSSL)
// The hands-off form is plain SHA-1 over (password, salt, counter) repeated; an
// independent SHA-1 gives key and IV without going through our hash at all.
TEST(CryptKeyDerivation, HandsOffFormMatchesOpenSslStream) {
  for (size_t length : {size_t{3}, size_t{30}, size_t{100}}) {
    std::string password = MakePassword(length);
    std::vector<uint8_t> raw = crypt_reference::Latin1BytePairs(password.c_str());
    raw.insert(raw.end(), kSalt, kSalt + 8);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    uint8_t iv[16];
    unsigned int size = 0;
    uint8_t digest[20];
    for (uint32_t i = 0; i < 0x40000; i++) {
      uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i >> 16)};
      EVP_DigestUpdate(ctx, raw.data(), raw.size());
      EVP_DigestUpdate(ctx, counter, 3);
      if (i % 16384 == 0) {
        EVP_MD_CTX* copy = EVP_MD_CTX_new();
        EVP_MD_CTX_copy_ex(copy, ctx);
        EVP_DigestFinal_ex(copy, digest, &size);
        EVP_MD_CTX_free(copy);
        iv[i / 16384] = digest[19];  // low byte of the fifth word
      }
    }
    EVP_DigestFinal_ex(ctx, digest, &size);
    EVP_MD_CTX_free(ctx);
    uint8_t key[16];
    for (int w = 0; w < 4; w++) {
      for (int b = 0; b < 4; b++) key[4 * w + b] = digest[4 * w + 3 - b];
    }
    ResetCache();
    EXPECT_EQ(KeyedWith(password.c_str(), kSalt, true), Hex(key, 16) + "/" + Hex(iv, 16))
        << "length " << length;
  }
}
#endif

// Non-ASCII characters go through the ANSI code page to UTF-16 before hashing:
// with code page 1252, 0xE4 is U+00E4 and 0x80 is U+20AC, hashed as E4 00 AC 20.
TEST(CryptKeyDerivation, NonAsciiPasswordHashesUtf16OfAnsiCodePage) {
  const char password[] = "p\xE4\x80";
  WChar wide[8] = {};
  AnsiToWide(password, wide, 8);
  if (wide[1] != 0x00E4 || wide[2] != 0x20AC) {
    GTEST_SKIP() << "the ANSI code page here is not 1252";
  }
  std::vector<uint8_t> raw = {'p', 0, 0xE4, 0x00, 0xAC, 0x20};
  for (bool handsOff : {false, true}) {
    ResetCache();
    EXPECT_EQ(KeyedWith(password, kSalt, handsOff), ModelKey(raw, kSalt, handsOff));
  }
  // Not the same as hashing the narrow bytes widened one by one.
  ResetCache();
  EXPECT_NE(KeyedWith(password, kSalt, true),
            ModelKey(crypt_reference::Latin1BytePairs(password), kSalt, true));
}

TEST(CryptKeyDerivation, EmptyPasswordAndOldSchemeDoNothing) {
  ResetCache();
  AesDecryptor aes;
  DeriveKeys(&aes, "", kSalt, true, false, false);
  EXPECT_FALSE(aes.keyed);
  DeriveKeys(&aes, "secret", kSalt, false, true, false);
  EXPECT_FALSE(aes.keyed);
  EXPECT_EQ(keyCache.nextIndex, 0);
  EXPECT_EQ(keyCache.entries[0].password[0], 0);
}

TEST(CryptKeyDerivation, OverlongPasswordIsCutTo127Bytes) {
  std::string longPassword = MakePassword(200);
  std::string cut = longPassword.substr(0, 127);
  ResetCache();
  std::string fromLong = KeyedWith(longPassword.c_str(), nullptr, true);
  EXPECT_EQ(std::string(keyCache.entries[0].password), cut);
  ResetCache();
  EXPECT_EQ(fromLong, KeyedWith(cut.c_str(), nullptr, true));
}

TEST(CryptKeyDerivation, CacheAnswersRepeatsAndFillsRoundRobin) {
  ResetCache();
  std::string first = KeyedWith("secret", kSalt, true);
  ASSERT_EQ(keyCache.nextIndex, 1);
  const KeyCacheEntry& e0 = keyCache.entries[0];
  EXPECT_STREQ(e0.password, "secret");
  EXPECT_EQ(e0.saltPresent, 1);
  EXPECT_EQ(0, memcmp(e0.salt, kSalt, 8));
  EXPECT_EQ(e0.handsOff, 1);

  // A hit is served from the cache: a marked entry shows up in the result, and
  // the next index does not move.
  keyCache.entries[0].key[0] ^= 0xFF;
  std::string hit = KeyedWith("secret", kSalt, true);
  EXPECT_NE(hit, first);
  EXPECT_EQ(hit.substr(2), first.substr(2));
  EXPECT_EQ(keyCache.nextIndex, 1);
  keyCache.entries[0].key[0] ^= 0xFF;

  // Each of these differs in one respect and is derived afresh.
  struct Miss {
    const char* password;
    const uint8_t* salt;
    bool handsOff;
  };
  const Miss misses[] = {
      {"secret", kOtherSalt, true},  // another salt
      {"secret", nullptr, true},     // no salt
      {"secret", kSalt, false},      // the other form
      {"secreT", kSalt, true},       // the fifth: replaces entry 0
  };
  int expectedIndex = 1;
  for (const Miss& m : misses) {
    KeyedWith(m.password, m.salt, m.handsOff);
    expectedIndex = (expectedIndex + 1) % kKeyCacheEntries;
    EXPECT_EQ(keyCache.nextIndex, expectedIndex) << m.password;
  }
  EXPECT_STREQ(keyCache.entries[0].password, "secreT");
  EXPECT_EQ(keyCache.entries[2].saltPresent, 0);
  EXPECT_EQ(keyCache.entries[3].handsOff, 0);
  // "secret" with kSalt is gone from entry 0, so it is derived again (and gives
  // the right key, not the marked one).
  EXPECT_EQ(KeyedWith("secret", kSalt, true), first);
  EXPECT_EQ(keyCache.nextIndex, 2);

  WipeKeyCache();
  EXPECT_EQ(keyCache.entries[1].password[0], 0);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(keyCache.entries);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof(keyCache.entries), [](uint8_t b) { return b == 0; }));
}

// The key the reader derives decrypts what it was derived for: a block encrypted
// with the model's key and IV.
TEST(CryptKeyDerivation, DerivedDecryptorDecrypts) {
  ResetCache();
  uint8_t key[16], iv[16];
  crypt_reference::DeriveModel(crypt_reference::Latin1BytePairs("pw"), kSalt, false, key, iv);
  uint8_t block[32];
  for (int i = 0; i < 32; i++) block[i] = static_cast<uint8_t>(i);
  AesDecryptor enc;
  enc.InitAes(AesDirection::kEncrypt, key, iv);
  enc.EncryptCbc(block, 32, block);
  AesDecryptor dec;
  DeriveKeys(&dec, "pw", kSalt, false, false, false);
  ASSERT_TRUE(dec.keyed);
  EXPECT_EQ(dec.direction, AesDirection::kDecrypt);
  dec.DecryptCbc(block, 32, block);
  for (int i = 0; i < 32; i++) EXPECT_EQ(block[i], i);
}

}  // namespace
