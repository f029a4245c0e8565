// The data pipeline: reads cut at the entry's packed size, volumes crossed inside
// one read, decryption of padded stored data, the memory target, CRC and progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "crypt/key_derivation.h"
#include "extract/unpack_io.h"
#include "platform/crc32.h"
#include "support/archive_bytes.h"
#include "support/extract_fixtures.h"
#include "support/password.h"
#if QUZ_HAVE_ZLIB
#include <zlib.h>
#endif

using archive_bytes::Bytes;
using archive_bytes::Entry;

namespace {

// Header flag bits the tests set by hand. kSplitBefore and kSplitAfter go on the volume parts of
// one entry. kEncrypted goes on data that must be decrypted. kSalt goes with entry.salt, which is
// the salt DeriveKeys uses.
constexpr uint16_t kSplitBefore = 0x0001;
constexpr uint16_t kSplitAfter = 0x0002;
constexpr uint16_t kEncrypted = 0x0004;
constexpr uint16_t kSalt = 0x0400;

// Builds deterministic text of letters 'a' to 'z' at any size, so the expected content can be
// rebuilt for comparison. The i / 13 term shifts the plain 26-step cycle so that data read from
// the wrong offset still differs. For example, i = 0 gives 'a', and i = 26 gives (182 + 2) % 26 =
// 2, which is 'c', not 'a' again.
std::string Pattern(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; i++) text += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return text;
}

}  // namespace

TEST_F(ExtractTest, ReadPackedNeverReadsPastTheEntrysData) {
  std::string path = WriteArchive("r.quz", Archive({Stored("a.txt", "ABCDEFGHIJ"), Stored("b.txt", "next")}));
  ::Archive archive(nullptr);
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr, false, false));
  ASSERT_TRUE(archive.OpenAsArchive(false));
  ASSERT_NE(0u, archive.ReadNextHeader());
  // Goes back from the next block's offset by fullPackedSize, which lands on the start of a.txt's
  // packed bytes. ReadPacked reads from that position.
  archive.Seek(archive.nextOffset - static_cast<int64_t>(archive.fileHeader.fullPackedSize), 0);
  UnpackIO io;
  io.ResetCounters();
  io.SetTarget(&archive, nullptr);
  // Limits the reader to a.txt's 10 packed bytes. The reads then return 0 for a zero-byte request,
  // 4 for the 4 asked, 6 of the 64 asked, and 0 once the limit is used up, without touching
  // b.txt's block.
  io.packedLeft = 10;
  uint8_t buffer[80] = {};
  EXPECT_EQ(0, io.ReadPacked(buffer, 0));
  EXPECT_EQ(4, io.ReadPacked(buffer, 4));
  EXPECT_EQ(6, io.ReadPacked(buffer + 4, 64));
  EXPECT_EQ(0, io.ReadPacked(buffer + 10, 64));
  EXPECT_EQ("ABCDEFGHIJ", std::string(reinterpret_cast<char*>(buffer), 10));
  // The next block is still where it was.
  EXPECT_EQ(archive.nextOffset, archive.Tell());
  archive.Close();
  // After Close, packedLeft is already 0, yet the read is expected to give -1. So a failed read
  // stays distinguishable from the 0 that marks the end of the entry's data.
  EXPECT_EQ(-1, io.ReadPacked(buffer, 16));
}

// The target holds 4 bytes of an 8-byte buffer filled with '#'. "abc" takes 3 bytes. "de" needs 2
// but only 1 is left, so it is dropped whole. "f" then fits the last byte, and bytes 4 to 7 stay
// '#'.
TEST(UnpackIOTest, MemoryTargetDropsWholeBlocksThatDoNotFit) {
  uint8_t memory[8];
  memset(memory, '#', sizeof(memory));
  UnpackIO io;
  io.ResetCounters();
  io.SetMemoryTarget(memory, 4);
  io.WriteUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  io.WriteUnpacked(reinterpret_cast<const uint8_t*>("de"), 2);  // one byte of room left
  io.WriteUnpacked(reinterpret_cast<const uint8_t*>("f"), 1);
  EXPECT_EQ("abcf####", std::string(reinterpret_cast<char*>(memory), 8));
  // unpackedWritten counts every byte handed over (3 + 2 + 1), including the dropped block.
  EXPECT_EQ(6, io.unpackedWritten);
  // The CRC covers every block handed over, so the dropped one shows as a mismatch.
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, "abcdef", 6), io.unpackedCrc);
}

TEST(UnpackIOTest, TestOnlyComputesTheSameCrcAsWriting) {
  std::string data = Pattern(100000);
  uint32_t crcs[2];
  // Pass 0 writes into a memory target and pass 1 only tests. Both passes feed the same 100000
  // bytes in 4099-byte blocks: 24 full blocks and a last one of 1624.
  for (int testOnly = 0; testOnly < 2; testOnly++) {
    std::vector<uint8_t> memory(data.size());
    UnpackIO io;
    io.ResetCounters();
    if (!testOnly) io.SetMemoryTarget(memory.data(), memory.size());
    io.testOnly = testOnly != 0;
    for (size_t at = 0; at < data.size(); at += 4099) {
      size_t n = std::min<size_t>(4099, data.size() - at);
      io.WriteUnpacked(reinterpret_cast<const uint8_t*>(data.data()) + at, n);
    }
    // The running CRC starts at 0xFFFFFFFF, so its complement is the finished CRC-32 that zlib's
    // crc32 with a seed of 0 returns.
    crcs[testOnly] = ~io.unpackedCrc;
  }
  EXPECT_EQ(crcs[0], crcs[1]);
#if QUZ_HAVE_ZLIB
  EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()), crcs[0]);
#endif
}

TEST_F(ExtractTest, StoredEntriesOfEveryShapeComeOutIntact) {
  struct StoredCase {
    const char* name;
    size_t size;
  };
  // Empty, one byte, sizes that start inside the archive's read-ahead and go on
  // past it, exactly one copy block, one more, several blocks.
  const StoredCase cases[] = {{"empty", 0},          {"one", 1},           {"ahead", 65536},
                              {"ahead1", 65537},     {"block", 262144},    {"block1", 262145},
                              {"large", 600001}};
  std::vector<Bytes> blocks;
  // All the cases go into one archive, so each entry's data start at a different offset after the
  // others.
  for (const StoredCase& c : cases) blocks.push_back(Stored(c.name, Pattern(c.size)));
  std::string path = WriteArchive("s.quz", Archive(blocks));
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  for (const StoredCase& c : cases) EXPECT_EQ(Pattern(c.size), ReadDestinationFile(c.name)) << c.name;
  // Progress moves forward only and reaches the end of the archive's data.
  ASSERT_FALSE(ui.percents.empty());
  for (size_t i = 1; i < ui.percents.size(); i++) EXPECT_LE(ui.percents[i - 1], ui.percents[i]);
  // Allows the last reported percentage to fall a little short of 100.
  EXPECT_GE(ui.percents.back(), 95);
}

TEST_F(ExtractTest, EncryptedStoredEntryIsPaddedAndCutToItsSize) {
  const std::string plain = "twenty bytes of text";  // not a multiple of 16
  const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes padded(plain.begin(), plain.end());
  // The 20 plain bytes are zero-padded to 32, which is two whole AES blocks, and then encrypted in
  // place with CBC.
  padded.resize(32, 0);
  AesDecryptor aes;
  DeriveKeys(&aes, u"secret", salt.data(), false, false, true);
  aes.EncryptCbc(padded.data(), static_cast<int>(padded.size()), padded.data());

  Entry entry = archive_bytes::StoredFile("e.txt", "", kEncrypted | kSalt);
  entry.data = padded;
  // The header's size of 20 is what extraction must cut the 32 decrypted bytes down to.
  entry.unpackedSize = plain.size();
  // Turned off so the header carries the CRC of the 20 plain bytes as set here. A CRC over
  // entry.data would cover the encrypted padding instead.
  entry.useDataCrc = false;
  entry.dataCrc = archive_bytes::Crc32(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  entry.salt = salt;
  std::string path = WriteArchive("e.quz", Archive({archive_bytes::EntryBlock(entry)}));
  EXPECT_EQ(kExitOk, Run(path, [](ExtractOptions& o) { SetPassword(o.password, kPasswordSize, "secret"); }))
      << ui.Transcript();
  EXPECT_EQ(plain, ReadDestinationFile("e.txt"));
}

// One stored entry over three volumes: the reads cross both boundaries, each
// part's packed CRC is checked at the change, the whole CRC at the end.
class ThreeVolumeTest : public ExtractTest {
 protected:
  std::string WriteSet(bool breakMiddlePart) {
    // The three parts are 5000, 6900 and 3000 bytes, 14900 in all. The middle part is taken from
    // its own Pattern with the first 100 bytes dropped.
    const std::string parts[] = {Pattern(5000), Pattern(7000).substr(100), Pattern(3000)};
    whole = parts[0] + parts[1] + parts[2];
    const uint16_t flags[] = {kSplitAfter, kSplitBefore | kSplitAfter, kSplitBefore};
    std::string first;
    for (int i = 0; i < 3; i++) {
      Entry entry = archive_bytes::StoredFile("big.txt", parts[i], flags[i]);
      // Each part's header states the size of the whole file, not of its own part.
      entry.unpackedSize = whole.size();
      // Only the last part carries the CRC of the whole file. When breakMiddlePart is set, the
      // middle part gets a wrong value in place of its own data CRC.
      if (i == 2) {
        entry.useDataCrc = false;
        entry.dataCrc = archive_bytes::Crc32(reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
      } else if (i == 1 && breakMiddlePart) {
        entry.useDataCrc = false;
        entry.dataCrc = 0xBADBAD;
      }
      Bytes volume = archive_bytes::Signature();
      uint16_t mainFlags = 0x0001 | 0x0010 | (i == 0 ? 0x0100 : 0);
      archive_bytes::PutBytes(volume, archive_bytes::MainBlock(mainFlags));
      archive_bytes::PutBytes(volume, archive_bytes::EntryBlock(entry));
      archive_bytes::PutBytes(volume, archive_bytes::EndBlock(i < 2 ? 0x0001 : 0));
      // The volumes are named set.part1.quz to set.part3.quz. Only the first path is returned, so
      // extraction must find the other two by name.
      std::string path = WriteArchive("set.part" + std::to_string(i + 1) + ".quz", volume);
      if (i == 0) first = path;
    }
    return first;
  }
  std::string whole;
};

TEST_F(ThreeVolumeTest, SplitEntryIsReassembled) {
  std::string path = WriteSet(false);
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  EXPECT_EQ(whole, ReadDestinationFile("big.txt"));
  EXPECT_TRUE(Logged("Extracting from set.part2.quz"));
  EXPECT_TRUE(Logged("Extracting from set.part3.quz"));
  EXPECT_TRUE(ErrorLines().empty()) << ui.Transcript();
}

// The broken middle CRC is reported as one error line. The exit code is still kExitOk and the file
// is kept, because the whole-file CRC matches.
TEST_F(ThreeVolumeTest, DamagedPartChecksumIsReportedAndTheWholeCrcDecides) {
  std::string path = WriteSet(true);
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  EXPECT_EQ(std::vector<std::string>{"Packed data CRC failed in big.txt"}, ErrorLines());
  EXPECT_EQ(whole, ReadDestinationFile("big.txt"));
}
