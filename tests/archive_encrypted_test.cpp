// Archives whose block headers are encrypted: every block after the main header is
// 8 bytes of salt and an AES-CBC encrypted header keyed from password and salt.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/run_state.h"
#include "archive/archive.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "extract/extract.h"
#include "support/archive_bytes.h"
#include "support/fake_ui.h"
#include "support/password.h"

namespace {

using namespace archive_bytes;

const Bytes kSaltA = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kSaltB = {9, 9, 9, 9, 9, 9, 9, 9};

bool HasLine(const FakeUi& ui, const std::string& text) {
  for (const LoggedLine& line : ui.lines)
    if (line.text == text) return true;
  return false;
}

// Signature, a main header with HeadersEncryptedFlag (and the version byte), an
// encrypted stored file and an encrypted end block.
Bytes EncryptedArchive(const std::string& password, uint8_t encryptVersion) {
  bool handsOff = encryptVersion >= 36;
  Bytes out = Signature();
  PutBytes(out, MainBlock(encryptVersion != 0 ? 0x0080 | 0x0200 : 0x0080, encryptVersion));
  Entry file = StoredFile("secret.txt", "0123456789");
  PutBytes(out, EncryptBlock(EntryBlock(file), file.data.size(), password, kSaltA, handsOff));
  PutBytes(out, EncryptBlock(EndBlock(), 0, password, kSaltB, handsOff));
  return out;
}

class ArchiveEncryptedTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ArchiveEncryptedTest, ReadsHeadersWithTheRightPassword) {
  ScopedFakeUi fake;
  ExtractOptions options;
  SetPassword(options.password, kPasswordSize, "right");
  auto archive = OpenArchiveFile(EncryptedArchive("right", GetParam()), "enc.quz", &options);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->OpenAsArchive(false));
  EXPECT_TRUE(archive->headersEncrypted);
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  EXPECT_EQ(archive->lastBlockType, 0x74);
  EXPECT_STREQ(archive->fileHeader.name, "secret.txt");
  EXPECT_EQ(memcmp(archive->headerSalt, kSaltA.data(), 8), 0);
  // Signature and main header (with its version byte when the flag is set), the
  // salt, the header padded to 48 bytes (42 read), then the 10 data bytes.
  int64_t start = 7 + 13 + (GetParam() != 0 ? 1 : 0);
  EXPECT_EQ(archive->nextOffset, start + 8 + 48 + 10);
  EXPECT_EQ(archive->Tell(), start + 8 + 48);  // at the data area
  archive->MoveToNextBlock();
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  EXPECT_EQ(archive->lastBlockType, 0x7B);
  archive->MoveToNextBlock();
  EXPECT_EQ(archive->ReadNextHeader(), 0u);
  EXPECT_EQ(errorState.code, 0);
  EXPECT_TRUE(fake.ui.passwordKinds.empty());
  EXPECT_TRUE(fake.ui.lines.empty()) << fake.ui.Transcript();
}

// Version 0 (no version byte) and 29 use the rewriting hash form, 36 the other.
INSTANTIATE_TEST_SUITE_P(Versions, ArchiveEncryptedTest, ::testing::Values(0, 29, 36));

TEST(ArchiveEncryptedHeadersTest, AsksForThePasswordWhileOpening) {
  ScopedFakeUi fake;
  fake.ui.passwordAnswers.push_back({DialogResult::kOk, "right"});
  ExtractOptions options;
  auto archive = OpenArchiveFile(EncryptedArchive("right", 36), "ask.quz", &options);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->OpenAsArchive(false));
  ASSERT_EQ(fake.ui.passwordKinds, std::vector<int>{2});
  EXPECT_EQ(PasswordText(options.password), "right");
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  EXPECT_STREQ(archive->fileHeader.name, "secret.txt");
  EXPECT_EQ(fake.ui.passwordKinds.size(), 1u);  // asked once only
}

TEST(ArchiveEncryptedHeadersTest, WrongPasswordFailsTheFirstHeaderAndClosesTheArchive) {
  ScopedFakeUi fake;
  ExtractOptions options;
  SetPassword(options.password, kPasswordSize, "wrong");
  auto archive = OpenArchiveFile(EncryptedArchive("right", 36), "wrongpw.quz", &options);
  ASSERT_TRUE(archive);
  std::string name = archive->name;
  // The comment scan at opening meets the first encrypted header.
  EXPECT_TRUE(archive->OpenAsArchive(false));
  EXPECT_FALSE(archive->IsOpen());
  EXPECT_TRUE(archive->headerDamaged);
  EXPECT_EQ(errorState.code, 3);
  EXPECT_TRUE(HasLine(fake.ui, "CRC failed in the encrypted file " + name + " (wrong password ?)"))
      << fake.ui.Transcript();
}

TEST(ArchiveEncryptedHeadersDeathTest, DeclinedPromptEndsTheRunWith255) {
  Bytes file = EncryptedArchive("right", 36);
  std::string path = WriteTemp("declined.quz", file);
  EXPECT_EXIT(
      {
        ScopedFakeUi fake;
        fake.ui.passwordAnswers.push_back({DialogResult::kCancel, ""});
        Archive archive(nullptr);
        archive.Open(path.c_str(), nullptr, false, false);
        archive.OpenAsArchive(false);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(ArchiveEncryptedHeadersTest, TruncatedSaltEndsQuietly) {
  ScopedFakeUi fake;
  ExtractOptions options;
  SetPassword(options.password, kPasswordSize, "right");
  Bytes file = Signature();
  PutBytes(file, MainBlock(0x0080));
  PutBytes(file, Bytes{1, 2, 3});  // three of the eight salt bytes
  auto archive = OpenArchiveFile(file, "shortsalt.quz", &options);
  ASSERT_TRUE(archive->OpenAsArchive(false));
  archive->Seek(20, 0);
  EXPECT_EQ(archive->ReadNextHeader(), 0u);
  EXPECT_EQ(errorState.code, 0);
  EXPECT_TRUE(fake.ui.lines.empty()) << fake.ui.Transcript();
}

// Finds ciphertext whose decryption under (password, salt) is an end block header
// with ZeroTailFlag: its CRC is then almost surely wrong. `zeroTail` selects
// ciphertext ending in 7 zero bytes.
Bytes FindEndBlockCiphertext(const std::string& password, const Bytes& salt, bool zeroTail) {
  AesDecryptor aes;
  DeriveKeys(&aes, FromUtf8(password).c_str(), salt.data(), true, false, false);
  uint8_t iv[16];
  memcpy(iv, aes.chainingValue, 16);
  for (uint32_t seed = 1;; seed++) {
    uint8_t cipher[16];
    for (int i = 0; i < 16; i++)
      cipher[i] = static_cast<uint8_t>(((seed * 2654435761u) >> (i % 4 * 8)) ^ (i * 37 + seed));
    if (zeroTail) memset(cipher + 9, 0, 7);
    else if (memchr(cipher + 9, 0, 7) != nullptr) continue;
    uint8_t plain[16];
    memcpy(aes.chainingValue, iv, 16);
    aes.DecryptCbc(cipher, 16, plain);
    uint16_t size = static_cast<uint16_t>(plain[5] | (plain[6] << 8));
    if (plain[2] == 0x7B && (plain[3] & 0x04) && size >= 7) return Bytes(cipher, cipher + 16);
  }
}

TEST(ArchiveEncryptedHeadersTest, ZeroTailForgivesABadEndBlock) {
  ScopedFakeUi fake;
  ExtractOptions options;
  SetPassword(options.password, kPasswordSize, "right");
  for (bool zeroTail : {true, false}) {
    errorState.Reset();
    fake.ui.lines.clear();
    Bytes file = Signature();
    PutBytes(file, MainBlock(0x0280, 36));
    size_t endStart = file.size();
    PutBytes(file, kSaltA);
    PutBytes(file, FindEndBlockCiphertext("right", kSaltA, zeroTail));
    // Enough following bytes for any header size the garbage may claim.
    PutBytes(file, Bytes(70000, zeroTail ? 0 : 0x55));
    auto archive = OpenArchiveFile(file, "zerotail.quz", &options);
    SCOPED_TRACE(zeroTail ? "zero tail" : "non-zero tail");
    // The comment scan at opening reads the end block first.
    ASSERT_TRUE(archive->OpenAsArchive(false));
    EXPECT_EQ(archive->IsOpen(), zeroTail);
    EXPECT_EQ(errorState.code, zeroTail ? 0 : 3);
    if (zeroTail) {
      archive->Seek(static_cast<int64_t>(endStart), 0);
      EXPECT_NE(archive->ReadNextHeader(), 0u);
      EXPECT_EQ(archive->lastBlockType, 0x7B);
      EXPECT_NE(archive->computedCrc, archive->endHeader.headerCrc);
    } else {
      EXPECT_TRUE(HasLine(fake.ui, std::string("CRC failed in the encrypted file ") +
                                       archive->name + " (wrong password ?)"));
    }
  }
}

}  // namespace
