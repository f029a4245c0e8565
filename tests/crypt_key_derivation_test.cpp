// Password + salt -> key and IV: against the step-by-step model in both SHA-1
// forms, against an independent SHA-1 for the hands-off form, non-ASCII passwords,
// and the four-entry cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/key_derivation.h"
#include "crypt_reference.h"
#include "pack/input_scan.h"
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
std::string KeyedWith(const std::u16string& password, const uint8_t* salt, bool handsOff) {
  AesDecryptor aes;
  DeriveKeys(&aes, password.c_str(), salt, handsOff, false, true);
  if (!aes.keyed) return "not keyed";
  return Hex(aes.roundKeys[0], 16) + "/" + Hex(aes.chainingValue, 16);
}

// The same for a password written as UTF-8.
std::string KeyedWith(const std::string& password, const uint8_t* salt, bool handsOff) {
  return KeyedWith(FromUtf8(password), salt, handsOff);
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
      EXPECT_EQ(KeyedWith(password, salt, handsOff), expected)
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
    EXPECT_EQ(KeyedWith(password, kSalt, handsOff), Hex(key, 16) + "/" + Hex(iv, 16));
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
    EXPECT_EQ(KeyedWith(password, kSalt, true), Hex(key, 16) + "/" + Hex(iv, 16))
        << "length " << length;
  }
}
#endif

// Known answers computed apart from this code (Python's hashlib, following the
// derivation step by step over the UTF-16LE bytes of the password): ASCII, a
// Windows-1252 word, CJK, a character outside the Basic Multilingual Plane
// (a surrogate pair), and a CJK password past the 64-byte point.
TEST(CryptKeyDerivation, KnownAnswersForPasswordsInAnyScript) {
  struct Vector {
    const char* password;  // UTF-8
    bool salted;
    bool bothForms;  // raw bytes within 64: the older form gives the same
    const char* keyAndIv;
  };
  const Vector vectors[] = {
      {"password", true, true, "bc1ba3a18db9d853811b839dbcf781cd/af6e96246e3f088ecbb91dbc70a54498"},
      {"password", false, true, "9bde0a0b8000e732fe25f1ba7e77012c/353b447f82c586792fc594e64c4e67f9"},
      {"p\u00E4ssw\u00F6rd", true, true,
       "fd76738709da54bbc83c1bd3d7add7d7/8e3a2c0800f4af27007e39bf808575e1"},
      {"p\u00E4ssw\u00F6rd", false, true,
       "6ec7e921930aaa45a327c1da8f850222/75088487b2db3e86db49afb88989a40f"},
      {"\u5BC6\u7801", true, true, "588d94be99ccb0b253f55679dfc9a5c9/60319fb20e28c18263c5faa0b0e9b315"},
      {"\u5BC6\u7801", false, true, "17d875163c0b500a972248ba6feb36c6/f26d3693d912e389c9524eade4e38f78"},
      {"\U0001F511\u9375", true, true,
       "15be8bf3b3cddf7f059732bb42bc19dd/34f2093bbd4f67e605b852912a59d19d"},
      {"\u30D1\u30B9\u30EF\u30FC\u30C9\u306F\u79D8\u5BC6\u306E\u8A00\u8449\u3067\u3059\u3002"
       "\u9577\u3044\u65E5\u672C\u8A9E\u306E\u30D1\u30B9\u30EF\u30FC\u30C9\u3067\u3082\u540C"
       "\u3058\u9375\u306B\u306A\u308B",
       true, false, "c2bdbbaec12f2052140fd303398923e9/dc50f292c6a0f998a9d57c05939a0ffd"},
  };
  for (const Vector& v : vectors) {
    for (bool handsOff : {true, false}) {
      if (!handsOff && !v.bothForms) continue;
      ResetCache();
      EXPECT_EQ(KeyedWith(std::string(v.password), v.salted ? kSalt : nullptr, handsOff),
                v.keyAndIv)
          << v.password << " salted " << v.salted << " handsOff " << handsOff;
    }
  }
}

// A password typed in the ANSI code page reaches the derivation as the UTF-16 of
// its characters (what the module's front end converts): with code page 1252,
// 0xE4 is U+00E4 and 0x80 is U+20AC, hashed as E4 00 AC 20, so archives keyed
// from ANSI passwords open with the same word given in its real characters.
TEST(CryptKeyDerivation, AnsiPasswordGivesTheUtf16OfItsCharacters) {
  const char password[] = "p\xE4\x80";
  WChar wide[8] = {};
  AnsiToWide(password, wide, 8);
  if (wide[1] != 0x00E4 || wide[2] != 0x20AC) {
    GTEST_SKIP() << "the ANSI code page here is not 1252";
  }
  std::vector<uint8_t> raw = {'p', 0, 0xE4, 0x00, 0xAC, 0x20};
  for (bool handsOff : {false, true}) {
    ResetCache();
    EXPECT_EQ(KeyedWith(std::u16string(wide), kSalt, handsOff), ModelKey(raw, kSalt, handsOff));
    ResetCache();
    EXPECT_EQ(KeyedWith(std::string("p\u00E4\u20AC"), kSalt, handsOff),
              ModelKey(raw, kSalt, handsOff));
  }
}

TEST(CryptKeyDerivation, EmptyPasswordAndOldSchemeDoNothing) {
  ResetCache();
  AesDecryptor aes;
  DeriveKeys(&aes, u"", kSalt, true, false, false);
  EXPECT_FALSE(aes.keyed);
  DeriveKeys(&aes, u"secret", kSalt, false, true, false);
  EXPECT_FALSE(aes.keyed);
  EXPECT_EQ(keyCache.nextIndex, 0);
  EXPECT_EQ(keyCache.entries[0].password[0], 0);
}

// The derivation hashes at most 127 UTF-16 units; the cache keeps those units.
TEST(CryptKeyDerivation, OverlongPasswordIsCutTo127Units) {
  std::u16string longPassword(200, u'\u5BC6');
  for (size_t i = 0; i < longPassword.size(); i++) longPassword[i] += static_cast<char16_t>(i);
  std::u16string cut = longPassword.substr(0, 127);
  ResetCache();
  std::string fromLong = KeyedWith(longPassword, nullptr, true);
  EXPECT_EQ(std::u16string(keyCache.entries[0].password), cut);
  ResetCache();
  EXPECT_EQ(fromLong, KeyedWith(cut, nullptr, true));
}

TEST(CryptKeyDerivation, CacheAnswersRepeatsAndFillsRoundRobin) {
  ResetCache();
  std::string first = KeyedWith("secret", kSalt, true);
  ASSERT_EQ(keyCache.nextIndex, 1);
  const KeyCacheEntry& e0 = keyCache.entries[0];
  EXPECT_EQ(std::u16string(e0.password), u"secret");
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
    const char16_t* password;
    const uint8_t* salt;
    bool handsOff;
  };
  const Miss misses[] = {
      {u"secret", kOtherSalt, true},  // another salt
      {u"secret", nullptr, true},     // no salt
      {u"secret", kSalt, false},      // the other form
      {u"secre\u00DF", kSalt, true},  // the fifth, one unit apart: replaces entry 0
  };
  int expectedIndex = 1;
  for (const Miss& m : misses) {
    KeyedWith(m.password, m.salt, m.handsOff);
    expectedIndex = (expectedIndex + 1) % kKeyCacheEntries;
    EXPECT_EQ(keyCache.nextIndex, expectedIndex);
  }
  EXPECT_EQ(std::u16string(keyCache.entries[0].password), u"secre\u00DF");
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
  DeriveKeys(&dec, u"pw", kSalt, false, false, false);
  ASSERT_TRUE(dec.keyed);
  EXPECT_EQ(dec.direction, AesDirection::kDecrypt);
  dec.DecryptCbc(block, 32, block);
  for (int i = 0; i < 32; i++) EXPECT_EQ(block[i], i);
}

}  // namespace
