// The archive comment ("CMT" service block) and service data read into memory or a
// file.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "extract/extract.h"
#include "pack/ppm_encoder.h"
#include "platform/disk_file.h"
#include "support/archive_bytes.h"
#include "support/fake_ui.h"
#include "support/password.h"

namespace {

using namespace archive_bytes;

// Builds the string from the array's pointer and size, so embedded zero bytes and CR LF pairs
// survive and comparisons see the exact bytes LoadComment produced.
std::string Text(const ByteArray& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}

// `loaded` is LoadComment's return value. The two positions are the archive's Tell() just before
// and just after the load, so a test can check that reading the comment leaves the read position
// where it was.
struct CommentResult {
  bool loaded = false;
  std::string text;
  int64_t positionBefore = 0, positionAfter = 0;
};

// Opens the bytes as an archive named comment.quz, optionally with extract options such as a
// password, and loads the comment into a fresh ByteArray.
CommentResult LoadFrom(const Bytes& file, ExtractOptions* options = nullptr) {
  CommentResult result;
  auto archive = OpenArchiveFile(file, "comment.quz", options);
  // If the archive cannot be opened, this returns the default result: not loaded, empty text and
  // both positions 0.
  if (!archive || !archive->OpenAsArchive(true)) return result;
  ByteArray text;
  result.positionBefore = archive->Tell();
  result.loaded = LoadComment(*archive, text);
  result.positionAfter = archive->Tell();
  result.text = Text(text);
  return result;
}

// The stored comment holds SFX-style lines with CR LF endings. It must come back byte for byte,
// with no error code, no UI output and the read position unchanged.
TEST(ArchiveCommentTest, StoredCommentIsReadAsItStands) {
  ScopedFakeUi fake;
  std::string script = ";The comment below contains SFX script commands\r\n\r\nPath=Setup\r\nSilent=1\r\n";
  CommentResult r = LoadFrom(
      SimpleArchive({EntryBlock(Service("CMT", script)), EntryBlock(StoredFile("a", "x"))}));
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.text, script);
  EXPECT_EQ(r.positionAfter, r.positionBefore);
  EXPECT_EQ(errorState.code, 0);
  EXPECT_TRUE(fake.ui.lines.empty()) << fake.ui.Transcript();
}

// Forty nearly identical lines compress well under PPMd (method 0x33). Unpacking must give the
// same text as the stored form of the script.
TEST(ArchiveCommentTest, CompressedCommentGivesTheSameTextAsStored) {
  ScopedFakeUi fake;
  std::string script;
  for (int i = 0; i < 40; i++) script += "Shortcut=D, \"setup.exe\", \"\", \"Setup\", \"Setup " + std::to_string(i) + "\"\r\n";
  std::vector<uint8_t> packed = EncodePpmEntry(reinterpret_cast<const uint8_t*>(script.data()),
                                               script.size(), 6, 1);
  // The header announces the unpacked size. With useDataCrc off, the stored CRC is set to the CRC
  // of the plain script, not of the packed bytes.
  Entry cmt = Service("CMT", "");
  cmt.method = 0x33;
  cmt.data = packed;
  cmt.unpackedSize = script.size();
  cmt.useDataCrc = false;
  cmt.dataCrc = Crc32(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  CommentResult compressed = LoadFrom(SimpleArchive({EntryBlock(cmt)}));
  CommentResult stored = LoadFrom(SimpleArchive({EntryBlock(Service("CMT", script))}));
  // Guards that the packed form really is smaller, so the compressed path is what gets exercised.
  EXPECT_LT(packed.size(), script.size());
  EXPECT_TRUE(compressed.loaded);
  EXPECT_TRUE(stored.loaded);
  EXPECT_EQ(compressed.text, script);
  EXPECT_EQ(stored.text, script);
  EXPECT_EQ(errorState.code, 0);
}

TEST(ArchiveCommentTest, Utf16CommentBecomesAnsiAndDropsAnOddByte) {
  ScopedFakeUi fake;
  // Seven bytes: three UTF-16LE units and one byte too many.
  Entry cmt = Service("CMT", std::string("a\0b\0c\0d", 7));
  // With attribute 0x01, the seven bytes are expected to come back as "abc". Each two-byte unit
  // becomes one character, and the trailing odd "d" is dropped.
  cmt.attributes = 0x01;
  CommentResult r = LoadFrom(SimpleArchive({EntryBlock(cmt)}));
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.text, "abc");
}

// Each case must give loaded false, empty text, error code 0 and no UI output.
TEST(ArchiveCommentTest, CasesWithoutAComment) {
  ScopedFakeUi fake;
  Entry empty = Service("CMT", "");  // packedSize 0
  Bytes oldStyle = Signature();
  {
    // OldCommentFlag: the embedded comment is not read, even if a CMT block follows.
    Bytes body;
    PutU16(body, 0);
    PutU32(body, 0);
    PutBytes(body, Block(0x75, 0, Bytes(6, 0)));
    // This main header carries flag 0x0002 and the body built above. The CMT block appended after
    // it must still be ignored.
    PutBytes(oldStyle, Block(0x73, 0x0002, body, 0, 0, 11));
    PutBytes(oldStyle, EntryBlock(Service("CMT", "ignored")));
    PutBytes(oldStyle, EndBlock());
  }
  // The CMT data are 16 bytes marked encrypted, and LoadFrom is given no options, so no password
  // is known.
  Entry encrypted = Service("CMT", std::string(16, 'e'), EncryptedFlag);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"no CMT block", SimpleArchive({EntryBlock(Service("ACL", "x"))})},
      {"empty CMT block", SimpleArchive({EntryBlock(empty)})},
      {"old-style comment", oldStyle},
      // Read before any password is known: skipped without a word.
      {"encrypted, no password", SimpleArchive({EntryBlock(encrypted)})},
  };
  for (const Case& c : cases) {
    // Error state and UI lines are cleared per case, so each case is judged on its own output.
    errorState.Reset();
    fake.ui.lines.clear();
    CommentResult r = LoadFrom(c.file);
    EXPECT_FALSE(r.loaded) << c.what;
    EXPECT_EQ(r.text, "") << c.what;
    EXPECT_EQ(errorState.code, 0) << c.what;
    EXPECT_TRUE(fake.ui.lines.empty()) << c.what << "\n" << fake.ui.Transcript();
  }
}

TEST(ArchiveCommentTest, EncryptedCommentWithThePassword) {
  ScopedFakeUi fake;
  // The plaintext is zero-padded to 32 bytes, two AES blocks, and encrypted in place in CBC mode.
  // The key comes from "pw" and the salt that the header also carries.
  std::string text = "Secret setup script";  // 19 bytes, padded to 32
  Bytes salt = {8, 7, 6, 5, 4, 3, 2, 1};
  Bytes packed(text.begin(), text.end());
  packed.resize(32, 0);
  AesDecryptor aes;
  DeriveKeys(&aes, u"pw", salt.data(), true, false, true);
  aes.EncryptCbc(packed.data(), 32, packed.data());
  Entry cmt = Service("CMT", "", EncryptedFlag | SaltFlag);
  cmt.unpackVersion = 36;
  cmt.data = packed;
  // The announced size of 19 is what lets the reader cut the 13 padding bytes from the decrypted
  // data.
  cmt.unpackedSize = text.size();
  cmt.useDataCrc = false;
  cmt.dataCrc = Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  cmt.salt = salt;
  ExtractOptions options;
  SetPassword(options.password, kPasswordSize, "pw");
  CommentResult r = LoadFrom(SimpleArchive({EntryBlock(cmt)}), &options);
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.text, text);
}

TEST(ArchiveCommentTest, DataCrcMismatchGivesNoCommentAndCode3) {
  ScopedFakeUi fake;
  Entry cmt = Service("CMT", "Path=x\r\n");
  cmt.useDataCrc = false;
  // The data are stored intact but the header CRC differs, so the load fails with error code 3.
  cmt.dataCrc = 0x12345678;  // not the CRC of the data
  CommentResult r = LoadFrom(SimpleArchive({EntryBlock(cmt)}));
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.text, "");  // the target is emptied
  EXPECT_EQ(errorState.code, 3);
}

TEST(ArchiveCommentTest, DataShorterThanAnnouncedAreDamagedAndCostNoMemory) {
  // 5 bytes whose CRC is stored, announced larger: the comment is damaged. The
  // largest size that is read at all must not be allocated first.
  for (uint64_t announced : {uint64_t{40}, uint64_t{kServiceMemoryLimit}}) {
    ScopedFakeUi fake;
    errorState.Reset();
    Entry cmt = Service("CMT", "hello");
    // Only 5 bytes are stored while 40 or kServiceMemoryLimit are announced. The read falls short,
    // and the comment is treated as damaged rather than refused for size.
    cmt.unpackedSize = announced;
    CommentResult r = LoadFrom(SimpleArchive({EntryBlock(cmt)}));
    EXPECT_FALSE(r.loaded) << announced;
    EXPECT_TRUE(r.text.empty()) << announced;
    EXPECT_EQ(kExitBadCrc, errorState.code) << announced;
  }
}

// A PPMd-packed comment of `text` whose header announces `announced` bytes.
Entry PackedComment(const std::string& text, const Bytes& packed, uint64_t announced) {
  Entry cmt = Service("CMT", "");
  cmt.method = 0x33;
  cmt.data = packed;
  cmt.unpackedSize = announced;
  cmt.useDataCrc = false;
  // The CRC always covers the whole text, so across cases only the announced size varies.
  cmt.dataCrc = Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return cmt;
}

Bytes PpmPacked(const std::string& text) {
  return EncodePpmEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 4, 1);
}

// A script is kilobytes: a comment that unpacks to more than the limit is refused
// with a message, whether its header tells its size, hides it (unknown size) or
// claims gigabytes over a few bytes, and is never unpacked or held past the limit.
TEST(ArchiveCommentTest, CommentsPastTheMemoryLimitAreRefused) {
  // atLimit is exactly kServiceMemoryLimit bytes, and bomb is 4096 bytes more. Both shrink under
  // PPMd, so their sizes are only learned by unpacking.
  const std::string atLimit(kServiceMemoryLimit, 'a');
  const std::string bomb(kServiceMemoryLimit + 4096, 'z');
  const Bytes packedAtLimit = PpmPacked(atLimit);
  const Bytes packedBomb = PpmPacked(bomb);
  // Five stored bytes with a header claiming 0xFFFFFFF0 bytes. This must be refused for size, not
  // read as damaged.
  Entry claim = Service("CMT", "hello");
  claim.unpackedSize = 0xFFFFFFF0ull;
  struct Case {
    const char* what;
    Entry cmt;
    bool loaded;
  } cases[] = {
      {"at the limit", PackedComment(atLimit, packedAtLimit, atLimit.size()), true},
      {"at the limit, size unknown", PackedComment(atLimit, packedAtLimit, 0xFFFFFFFFull), true},
      {"past the limit", PackedComment(bomb, packedBomb, bomb.size()), false},
      {"past the limit, size unknown", PackedComment(bomb, packedBomb, 0xFFFFFFFFull), false},
      {"4 GiB claimed over 5 bytes", claim, false},
  };
  for (const Case& c : cases) {
    ScopedFakeUi fake;
    errorState.Reset();
    CommentResult r = LoadFrom(SimpleArchive({EntryBlock(c.cmt)}));
    EXPECT_EQ(c.loaded, r.loaded) << c.what;
    // Accepted cases must give exactly atLimit, code kExitOk and no UI output. Refused cases must
    // give empty text, kExitWarning and exactly one message.
    if (c.loaded) {
      EXPECT_EQ(atLimit, r.text) << c.what;
      EXPECT_EQ(kExitOk, errorState.code) << c.what;
      EXPECT_TRUE(fake.ui.lines.empty()) << c.what << "\n" << fake.ui.Transcript();
    } else {
      EXPECT_TRUE(r.text.empty()) << c.what;
      EXPECT_EQ(kExitWarning, errorState.code) << c.what;
      ASSERT_EQ(1u, fake.ui.lines.size()) << c.what << "\n" << fake.ui.Transcript();
      EXPECT_EQ("The archive comment is larger than 1 MiB and was not read",
                fake.ui.lines[0].text)
          << c.what;
    }
    // Accepted or refused, the read position after the load equals the position before it.
    EXPECT_EQ(r.positionAfter, r.positionBefore) << c.what;
  }
}

struct ServiceCase {
  const char* what;
  Entry entry;
  bool ok;
  int32_t code;
};

// An ACL service entry holding "data", with the given method byte and unpack version.
Entry WithMethod(uint8_t method, uint8_t version) {
  Entry e = Service("ACL", "data");
  e.method = method;
  e.unpackVersion = version;
  return e;
}

Entry WithBadHeaderCrc() {
  Entry e = Service("ACL", "data");
  // Offsets the stored header CRC, so that by the case's expectation the header counts as damaged
  // with code 3.
  e.crcDelta = 1;
  return e;
}

TEST(ArchiveServiceDataTest, RefusesWhatCannotBeRead) {
  ScopedFakeUi fake;
  ServiceCase cases[] = {
      {"stored", WithMethod(0x30, 29), true, 0},
      {"method below stored", WithMethod(0x2F, 29), false, 0},
      {"method above best", WithMethod(0x36, 29), false, 0},
      {"unpack version 37", WithMethod(0x30, 37), false, 0},
      {"damaged header", WithBadHeaderCrc(), false, 3},
  };
  for (const ServiceCase& c : cases) {
    auto archive = OpenArchiveFile(SimpleArchive({EntryBlock(c.entry)}), "svc.quz");
    ASSERT_TRUE(archive->OpenAsArchive(true));
    ASSERT_NE(archive->ReadNextHeader(), 0u);
    // The header is read before the reset, so only ReadServiceData's own effect on the error code
    // is checked.
    errorState.Reset();
    ByteArray data;
    EXPECT_EQ(ReadServiceData(*archive, &data, nullptr), c.ok) << c.what;
    EXPECT_EQ(errorState.code, c.code) << c.what;
    if (c.ok) {
      EXPECT_EQ(Text(data), "data") << c.what;
    }
  }
}

// Other service data read into memory (security descriptors) have the same
// limit; checking data without keeping them has none.
TEST(ArchiveServiceDataTest, MemoryLimitAppliesToMemoryOnly) {
  ScopedFakeUi fake;
  // One byte over the limit, stored uncompressed.
  const std::string large(kServiceMemoryLimit + 1, 'd');
  Bytes file = SimpleArchive({EntryBlock(Service("ACL", large))});
  auto archive = OpenArchiveFile(file, "acl.quz");
  ASSERT_TRUE(archive->OpenAsArchive(false));
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  // Remembers where the data start, so the second read can go over the same bytes after the
  // refused memory read.
  const int64_t dataStart = archive->Tell();
  errorState.Reset();
  ByteArray data;
  EXPECT_FALSE(ReadServiceData(*archive, &data, nullptr));
  EXPECT_EQ(0u, data.Size());
  EXPECT_EQ(kExitWarning, errorState.code);
  // The single message names the service, here "ACL".
  ASSERT_EQ(1u, fake.ui.lines.size()) << fake.ui.Transcript();
  EXPECT_EQ("The service data ACL are larger than 1 MiB and were not read", fake.ui.lines[0].text);

  archive->Seek(dataStart, 0);
  errorState.Reset();
  // With neither a memory target nor a file, the data are only checked. No size limit applies, and
  // the call succeeds with kExitOk.
  EXPECT_TRUE(ReadServiceData(*archive, nullptr, nullptr));
  EXPECT_EQ(kExitOk, errorState.code);
}

TEST(ArchiveServiceDataTest, ReadsIntoAFile) {
  ScopedFakeUi fake;
  std::string content(100000, 's');  // more than one stored-copy buffer
  // Every seventh byte becomes a letter, for example i = 7 gives 'h'. A chunk copied to the wrong
  // offset or dropped would then change the written file.
  for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
  auto archive =
      OpenArchiveFile(SimpleArchive({EntryBlock(Service("STM", content))}), "stream.quz");
  ASSERT_TRUE(archive->OpenAsArchive(false));
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  std::string outPath = TempFolder() + "/stream.out";
  DiskFile out;
  ASSERT_TRUE(out.Create(outPath.c_str(), nullptr));
  // With no memory target and a file given, the data go to the file.
  EXPECT_TRUE(ReadServiceData(*archive, nullptr, &out));
  // The file is closed before it is read back through a separate stream.
  out.Close();
  std::ifstream in(outPath, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, content);
}

}  // namespace
