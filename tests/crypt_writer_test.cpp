// The writer's side: salts from the OS source, padding and encryption that the
// reader's derivation and decryptor undo.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt/aes_encryptor.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_random.h"
#include "support/password.h"

namespace {

TEST(CryptWriter, SaltsComeFromRandomSource) {
  uint8_t a[kSaltBytes], b[kSaltBytes];
  ASSERT_TRUE(NewSalt(a));
  ASSERT_TRUE(NewSalt(b));
  // Two salts in a row must differ.
  EXPECT_NE(0, memcmp(a, b, kSaltBytes));
  std::vector<uint8_t> big(4096, 0);
  ASSERT_TRUE(SecureRandom(big.data(), big.size()));
  // 4096 random bytes: every value appears (failure odds about 2^-20).
  std::vector<int> seen(256, 0);
  for (uint8_t v : big) seen[v]++;
  // No byte value may be left unseen.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

TEST(CryptWriter, EncryptedDataDecryptsWithReaderKey) {
  std::mt19937 rng(9);
  for (bool handsOff : {false, true}) {
    // These sizes sit around the 16-byte block: empty, under, exactly one and just over.
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}}) {
      std::vector<uint8_t> plain(size);
      for (auto& b : plain) b = static_cast<uint8_t>(rng());
      uint8_t salt[kSaltBytes];
      ASSERT_TRUE(NewSalt(salt));
      std::vector<uint8_t> data = plain;
      // The buffer is grown to the padded size first, because Encrypt works in place and writes
      // the padded length.
      data.resize(PaddedSize(size));
      AesEncryptor enc;
      enc.Init(u"writer pw", salt, handsOff);
      ASSERT_TRUE(enc.IsKeyed());
      // Encrypt returns the number of bytes it wrote, which must be the padded size.
      ASSERT_EQ(enc.Encrypt(data.data(), size), PaddedSize(size));

      AesDecryptor dec;
      DeriveKeys(&dec, u"writer pw", salt, handsOff, false, false);
      // The whole padded buffer is decrypted, then trimmed back to the plaintext size.
      dec.DecryptCbc(data.data(), static_cast<int>(data.size()), data.data());
      data.resize(size);
      EXPECT_EQ(data, plain) << "size " << size << " handsOff " << handsOff;
    }
  }
}

// Consecutive calls continue one CBC stream, as the reader decrypts it.
TEST(CryptWriter, PiecesContinueTheChain) {
  std::vector<uint8_t> plain(96);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<uint8_t>(i * 3);
  std::vector<uint8_t> whole = plain, pieces = plain;
  AesEncryptor a, b;
  // Both encryptors use the same password and no salt, so they get the same key. Their outputs can
  // differ only if the split calls fail to carry the chain on.
  a.Init(u"pw", nullptr, true);
  b.Init(u"pw", nullptr, true);
  a.Encrypt(whole.data(), whole.size());
  // Both pieces are whole 16-byte blocks, so no padding is added between them.
  b.Encrypt(pieces.data(), 32);
  b.Encrypt(pieces.data() + 32, 64);
  EXPECT_EQ(whole, pieces);
}

TEST(CryptWriter, NoPasswordMeansNoEncryption) {
  AesEncryptor enc;
  enc.Init(u"", nullptr, true);
  EXPECT_FALSE(enc.IsKeyed());
  uint8_t data[16] = {1, 2, 3};
  // Without a key Encrypt writes nothing, returns 0 and leaves the data as it was.
  EXPECT_EQ(enc.Encrypt(data, 16), 0u);
  EXPECT_EQ(data[0], 1);
}

}  // namespace
