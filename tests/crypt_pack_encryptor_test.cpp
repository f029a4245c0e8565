// The writer's encryptors: what they write must decrypt with the reader's own
// DeriveKeys + DecryptCbc, however the data arrives.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt/key_derivation.h"
#include "pack/crypt_encryptor.h"

namespace {

// `data` is taken by value, so the caller's bytes stay as they are; the copy is decrypted in place
// and returned whole, padding included.
std::vector<uint8_t> ReaderDecrypt(const char16_t* password, const uint8_t* salt, bool handsOff,
                                   std::vector<uint8_t> data) {
  AesDecryptor dec;
  DeriveKeys(&dec, password, salt, handsOff, false, false);
  dec.DecryptCbc(data.data(), static_cast<int>(data.size()), data.data());
  return data;
}

TEST(CryptPackEncryptor, EntriesDecryptWithReaderKeyInAnyWriteSizes) {
  std::mt19937 rng(21);
  AesEntryEncryptor enc(u"entry pw", false);
  // Sizes around the block and the internal 64 KiB buffer.
  for (size_t size : {size_t{0}, size_t{5}, size_t{16}, size_t{100}, size_t{65536}, size_t{65541},
                      size_t{200000}}) {
    for (bool handsOff : {false, true}) {
      // One encryptor is reused for every size and form, so each Begin must start cleanly after
      // the previous End.
      enc.SetHandsOff(handsOff);
      std::vector<uint8_t> plain(size);
      for (auto& b : plain) b = static_cast<uint8_t>(rng());
      uint8_t salt[kSaltSize];
      ASSERT_TRUE(enc.NextSalt(salt));
      VectorSink sink;
      ASSERT_TRUE(enc.Begin(salt, sink));
      for (size_t pos = 0; pos < size;) {
        // Write sizes run from 0 to 69999 and are capped at what is left, so pieces may be empty,
        // or smaller or larger than the 64 KiB buffer. For size 0 the loop never runs and only
        // Begin and End are called.
        size_t n = std::min<size_t>(rng() % 70000, size - pos);
        ASSERT_TRUE(enc.Write(plain.data() + pos, n, sink));
        pos += n;
      }
      ASSERT_TRUE(enc.End(sink));
      // The output must match the size the writer reserves exactly, not merely fit within it.
      ASSERT_EQ(sink.bytes.size(), enc.MaxEncryptedSize(size));
      std::vector<uint8_t> back = ReaderDecrypt(u"entry pw", salt, handsOff, sink.bytes);
      // The decrypted bytes include the padding after the plaintext, which is cut off before
      // comparing.
      back.resize(size);
      EXPECT_EQ(back, plain) << "size " << size << " handsOff " << handsOff;
    }
  }
}

TEST(CryptPackEncryptor, EverySaltIsFresh) {
  AesEntryEncryptor enc(u"pw", true);
  uint8_t a[kSaltSize], b[kSaltSize];
  enc.NextSalt(a);
  enc.NextSalt(b);
  // Two salts taken in a row from one encryptor must differ.
  EXPECT_NE(0, memcmp(a, b, kSaltSize));
}

TEST(CryptPackEncryptor, EmptyPasswordRefusesToStart) {
  AesEntryEncryptor enc(u"", true);
  uint8_t salt[kSaltSize];
  enc.NextSalt(salt);
  VectorSink sink;
  // An empty password must make Begin fail, so that nothing is written unencrypted.
  EXPECT_FALSE(enc.Begin(salt, sink));
}

TEST(CryptPackEncryptor, HeaderBlockIsSaltThenPaddedCiphertext) {
  std::vector<uint8_t> header(45);
  for (size_t i = 0; i < header.size(); i++) header[i] = static_cast<uint8_t>(i + 1);
  for (bool handsOff : {false, true}) {
    std::vector<uint8_t> block;
    ASSERT_TRUE(EncryptHeaderBlock(u"hdr pw", handsOff, header.data(), header.size(), &block));
    // The 45 header bytes pad to 48, that is three 16-byte blocks, after the 8-byte salt: 56 bytes
    // in all.
    ASSERT_EQ(block.size(), 8u + 48u);
    std::vector<uint8_t> body(block.begin() + 8, block.end());
    // The block's first 8 bytes serve as the salt for the reader's derivation.
    std::vector<uint8_t> back = ReaderDecrypt(u"hdr pw", block.data(), handsOff, body);
    back.resize(header.size());
    EXPECT_EQ(back, header);
  }
  std::vector<uint8_t> none;
  EXPECT_FALSE(EncryptHeaderBlock(u"", true, header.data(), header.size(), &none));
  // A refused header leaves the output vector empty.
  EXPECT_TRUE(none.empty());
}

}  // namespace
