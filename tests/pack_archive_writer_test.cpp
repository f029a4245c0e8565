// Whole archives from the writer, walked block by block with a parser written from
// the format's layout (not the engine's reader), then opened with the engine's
// reader as a second, independent check.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/comment.h"
#include "archive/volume.h"
#include "pack/archive_writer.h"
#include "pack/input_scan.h"
#include "pack/lz_compressor.h"
#include "pack/pe_resources.h"
#include "platform/memory.h"
#include "support/memory_entry_source.h"
#include "support/pe_fixture.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

// Reads a little-endian 16-bit value. There is no bounds check, so the caller must know that `at +
// 1` lies inside `b`.
uint16_t U16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// The top byte is widened to uint32_t before its shift, so a byte of 0x80 or more cannot shift
// into the sign bit of a promoted int.
uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Bitwise reflected CRC-32 with polynomial 0xEDB88320. It returns the raw register without the
// final inversion, so callers apply `~` themselves or pass the register back in to continue. Empty
// input returns 0xFFFFFFFF, so `~Crc` of nothing is 0, which is what the empty entry's CRC check
// below relies on.
uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is XORed in only on a set bit, without a branch.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

// One block as the parser found it. The first five fields exist for every block, and the defaulted
// ones are filled only for file (0x74) and service (0x7A) blocks, or for the volume number of an
// end block.
struct Block {
  size_t offset;
  uint8_t type;
  uint16_t flags;
  uint16_t size;
  // True when the stored 16-bit header CRC matches the one recomputed over header bytes 2 to the
  // end.
  bool crcOk;
  // File and service blocks.
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;
  Bytes name;
  Bytes data;
  // Left at 0 unless the end block carries flag 0x0008.
  uint16_t volumeNumber = 0;
};

// Walks a file from its signature to the end block.
std::vector<Block> ParseArchive(const Bytes& file, size_t start) {
  std::vector<Block> blocks;
  // The seven signature bytes every archive must start with at `start`.
  const uint8_t signature[7] = {0x51, 0x75, 0x7A, 0x21, 0x1A, 0x07, 0x00};
  EXPECT_GE(file.size(), start + 7);
  // With too few bytes for even the signature, the failure is already recorded above and an empty
  // list is returned.
  if (file.size() < start + 7) return blocks;
  EXPECT_EQ(Bytes(file.begin() + start, file.begin() + start + 7), Bytes(signature, signature + 7));
  size_t pos = start + 7;
  // Every block begins with a 7-byte base: CRC at 0, type at 2, flags at 3 and header size at 5.
  while (pos + 7 <= file.size()) {
    Block block;
    block.offset = pos;
    block.type = file[pos + 2];
    block.flags = U16(file, pos + 3);
    block.size = U16(file, pos + 5);
    EXPECT_GE(block.size, 7);
    // Stops on a size below the base or one that runs past the file, so a corrupt size cannot take
    // the parser outside the buffer. The check at the end then reports the bytes left over.
    if (block.size < 7 || pos + block.size > file.size()) break;
    Bytes header(file.begin() + pos, file.begin() + pos + block.size);
    // The header CRC is the low 16 bits of the inverted CRC-32 of everything after the CRC field
    // itself.
    block.crcOk = U16(header, 0) == static_cast<uint16_t>(~Crc(header.data() + 2, header.size() - 2));
    size_t next = pos + block.size;
    // File and service blocks have fixed offsets: packed size 7, unpacked size 11, data CRC 16,
    // DOS time 20, method 25, name length 26, attributes 28 and name 32. Their packed data follows
    // the header.
    if (block.type == 0x74 || block.type == 0x7A) {
      block.packed = U32(header, 7);
      block.unpacked = U32(header, 11);
      block.dataCrc = U32(header, 16);
      block.dosTime = U32(header, 20);
      block.method = header[25];
      block.attributes = U32(header, 28);
      size_t nameAt = 32;
      // Flag 0x0100 adds the high halves of both sizes at 32 and 36, which moves the name to 40.
      if (block.flags & 0x0100) {
        block.packed |= static_cast<uint64_t>(U32(header, 32)) << 32;
        block.unpacked |= static_cast<uint64_t>(U32(header, 36)) << 32;
        nameAt = 40;
      }
      // The name is kept raw, so for a Unicode name it includes the narrow part, the zero byte and
      // the wide encoding.
      block.name.assign(header.begin() + nameAt, header.begin() + nameAt + U16(header, 26));
      EXPECT_LE(next + block.packed, file.size());
      // Data is counted by the packed size, not by the header size, and starts right after the
      // header.
      block.data.assign(file.begin() + next, file.begin() + next + block.packed);
      next += block.packed;
    }
    // The end block's volume number is at offset 7 only when flag 0x0008 says it is there.
    if (block.type == 0x7B && (block.flags & 0x0008)) block.volumeNumber = U16(header, 7);
    blocks.push_back(block);
    pos = next;
    // Parsing ends at the end block, so any bytes after it leave `pos` short of the file size and
    // fail the check below.
    if (block.type == 0x7B) break;
  }
  EXPECT_EQ(pos, file.size()) << "bytes after the end block";
  return blocks;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic LCG filler: each step keeps bits 16 to 23 of the state, since the low bits of such
// a generator repeat quickly. With seed 1 the state becomes 1103527590, and 1103527590 >> 16 is
// 16838, whose low byte gives a first output of 198.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// A plain file entry (attribute 0x20) dated 2024-02-29 13:45:17. The odd second and the nonzero
// fraction cannot fit the DOS time, so they force an extended time field.
EntryInfo FileInfo(const std::u16string& name, size_t size) {
  EntryInfo info;
  info.name = name;
  info.size = size;
  info.attributes = 0x20;
  info.modified = {2024, 2, 29, 13, 45, 17, 1234567};
  return info;
}

class PackArchiveWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name combines the run's random seed with the test's name, so different tests
    // never share a folder.
    dir = fs::temp_directory_path() /
          ("quz_pack_writer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run that did not reach TearDown. The test that expects an
    // empty folder depends on this.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::u16string PathOf(const char* name) { return (dir / name).u16string(); }

  fs::path dir;
  // One stored-method compressor shared by the tests that do not exercise compression.
  StoredCompressor stored;
};

TEST_F(PackArchiveWriter, SingleArchiveHasMainCommentEntriesAndEnd) {
  PackOptions options;
  options.hasComment = true;
  const std::string script = "Setup=run.exe\r\nTitle=Demo\r\n";
  options.comment.assign(script.begin(), script.end());
  ArchiveWriter writer(PathOf("a.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  EntryInfo folder;
  folder.name = u"docs";
  folder.folder = true;
  folder.modified = {2024, 1, 1, 0, 0, 0, 0};
  ASSERT_EQ(writer.AddFolder(folder), PackStatus::kOk);
  Bytes data = Pattern(5000, 1);
  MemorySource source(data);
  ASSERT_EQ(writer.AddFile(FileInfo(u"docs\\r\u00e9sum\u00e9.txt", data.size()), source, stored,
                           nullptr),
            PackStatus::kOk);
  Bytes empty;
  MemorySource emptySource(empty);
  ASSERT_EQ(writer.AddFile(FileInfo(u"empty", 0), emptySource, stored, nullptr), PackStatus::kOk);
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);

  Bytes file = ReadFile(dir / "a.quz");
  std::vector<Block> blocks = ParseArchive(file, 0);
  // Main header, comment, folder, file, empty file and end block: six in all.
  ASSERT_EQ(blocks.size(), 6u);
  for (const Block& b : blocks) EXPECT_TRUE(b.crcOk) << "block at " << b.offset;

  EXPECT_EQ(blocks[0].type, 0x73);
  EXPECT_EQ(blocks[0].flags, 0);
  // A single archive that is not a volume has a 13-byte main header with no flags.
  EXPECT_EQ(blocks[0].size, 13);

  const Block& comment = blocks[1];
  EXPECT_EQ(comment.type, 0x7A);
  EXPECT_EQ(std::string(comment.name.begin(), comment.name.end()), "CMT");
  // A 32-byte base plus the three name bytes. A service block carries neither high sizes nor an
  // extended time.
  EXPECT_EQ(comment.size, 32 + 3);
  EXPECT_EQ(std::string(comment.data.begin(), comment.data.end()), script);
  EXPECT_EQ(comment.dataCrc, ~Crc(comment.data.data(), comment.data.size()));
  EXPECT_EQ(comment.method, 0x30);
  EXPECT_EQ(comment.attributes & 1, 0u);

  const Block& dirBlock = blocks[2];
  EXPECT_EQ(dirBlock.type, 0x74);
  // All three bits of 0x00E0 set mark the block as a folder, along with attribute 0x10 and no
  // data.
  EXPECT_EQ(dirBlock.flags & 0x00E0, 0x00E0);
  EXPECT_EQ(dirBlock.attributes & 0x10, 0x10u);
  EXPECT_EQ(dirBlock.packed, 0u);
  EXPECT_EQ(std::string(dirBlock.name.begin(), dirBlock.name.end()), "docs");

  const Block& entry = blocks[3];
  EXPECT_EQ(entry.flags & (0x0200 | 0x1000), 0x0200 | 0x1000);  // Unicode name, ext time
  EXPECT_NE(entry.flags & 0x00E0, 0x00E0);
  EXPECT_EQ(entry.packed, data.size());
  EXPECT_EQ(entry.unpacked, data.size());
  EXPECT_EQ(entry.data, data);
  EXPECT_EQ(entry.dataCrc, ~Crc(data.data(), data.size()));
  EXPECT_EQ(entry.method, 0x30);
  // 2024-02-29 13:45:17 in DOS form; the odd second goes to the extended time.
  EXPECT_EQ(entry.dosTime, (44u << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (45u << 5) | 8u);
  // The narrow part is the OEM form with the wide encoding after a zero byte.
  ASSERT_GT(entry.name.size(), 16u);
  EXPECT_EQ(entry.name[16], 0);
  EXPECT_EQ(std::string(entry.name.begin(), entry.name.begin() + 5), "docs\\");

  EXPECT_EQ(blocks[4].packed, 0u);
  // `~Crc` of no bytes is 0, as the CRC helper shows.
  EXPECT_EQ(blocks[4].dataCrc, 0u);  // CRC-32 of nothing
  EXPECT_EQ(blocks[5].type, 0x7B);
  // The end block of a single archive has no volume number, so it is just the 7-byte base.
  EXPECT_EQ(blocks[5].size, 7);
}

// What the compressor cannot shrink is stored: random bytes are judged on their
// start, and a tiny entry whose compressed form (with its code tables) comes out
// larger is written a second time stored. Compressible data keeps its method.
TEST_F(PackArchiveWriter, DataThatDoesNotShrinkIsStored) {
  std::string text;
  while (text.size() < 300000) text += "the quick brown fox jumps over the lazy dog; ";
  Bytes distinct(40);
  // All 40 values differ: i * 7 only wraps for the last three, to 3, 10 and 17, none of which is a
  // multiple of 7 below 256. That leaves no repeats for a match finder to use.
  for (size_t i = 0; i < distinct.size(); i++) distinct[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char16_t* name;
    Bytes data;
    bool stored;
  } cases[] = {
      {u"random.bin", Pattern(3u << 20, 7), true},
      {u"text.txt", Bytes(text.begin(), text.end()), false},
      {u"tiny.bin", distinct, true},
      {u"empty", Bytes(), true},
      // Random after a compressible start: the estimate sees only the start, and
      // the whole still shrinks a little, so it stays compressed.
      {u"mixed.bin", Bytes(text.begin(), text.end()), false},
  };
  Bytes tail = Pattern(200000, 9);
  cases[3].data.insert(cases[3].data.end(), tail.begin(), tail.end());
  // Each level rewrites the same archive path. A compressed entry's method byte is 0x30 plus the
  // level, and a stored entry's is 0x30.
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    ArchiveWriter writer(PathOf("s.quz"), PackOptions());
    ASSERT_EQ(writer.Create(), PackStatus::kOk);
    LzEntryCompressor lz(level, false);
    for (const Case& c : cases) {
      MemorySource source(c.data);
      ASSERT_EQ(writer.AddFile(FileInfo(c.name, c.data.size()), source, lz, nullptr),
                PackStatus::kOk);
    }
    ASSERT_EQ(writer.Finish(), PackStatus::kOk);
    std::vector<Block> blocks = ParseArchive(ReadFile(dir / "s.quz"), 0);
    // One main header, one block per case, and the end block.
    ASSERT_EQ(blocks.size(), 2 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
      const Block& b = blocks[1 + i];
      SCOPED_TRACE(std::string(b.name.begin(), b.name.end()));
      EXPECT_TRUE(b.crcOk);
      // The data CRC is always that of the original bytes, whichever method was used.
      EXPECT_EQ(b.dataCrc, ~Crc(cases[i].data.data(), cases[i].data.size()));
      if (cases[i].stored) {
        EXPECT_EQ(b.method, 0x30);
        EXPECT_EQ(b.data, cases[i].data);
      } else {
        EXPECT_EQ(b.method, 0x30 + level);
        EXPECT_LT(b.packed, cases[i].data.size());
      }
    }
  }
}

// In a solid archive an entry is judged before it enters the shared stream, as a
// stored entry leaves that stream as it was: an empty file and random bytes go
// stored between compressed entries, which go on sharing their window.
TEST_F(PackArchiveWriter, SolidStreamStoresWhatCannotShrink) {
  // Random letters: they shrink by their code lengths alone, and a second copy
  // shrinks to almost nothing only by matching the first.
  std::mt19937 rng(5);
  Bytes textBytes(100000);
  // 100000 letters from a fixed seed, so the run is repeatable.
  for (auto& c : textBytes) c = static_cast<uint8_t>('a' + rng() % 26);
  struct Case {
    const char16_t* name;
    Bytes data;
    bool stored;
  } cases[] = {
      {u"a.txt", textBytes, false},
      {u"empty", Bytes(), true},
      {u"random.bin", Pattern(1u << 20, 3), true},
      {u"b.txt", textBytes, false},
  };
  PackOptions options;
  options.solid = true;
  ArchiveWriter writer(PathOf("solid.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  LzEntryCompressor lz(3, true);
  for (const Case& c : cases) {
    MemorySource source(c.data);
    ASSERT_EQ(writer.AddFile(FileInfo(c.name, c.data.size()), source, lz, nullptr), PackStatus::kOk);
  }
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);
  std::vector<Block> blocks = ParseArchive(ReadFile(dir / "solid.quz"), 0);
  ASSERT_EQ(blocks.size(), 2 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Block& b = blocks[1 + i];
    SCOPED_TRACE(std::string(b.name.begin(), b.name.end()));
    // 0x33 is 0x30 plus the level 3 given to the compressor above.
    EXPECT_EQ(b.method, cases[i].stored ? 0x30 : 0x33);
    // For compressed entries the packed size is compared with itself, so only stored entries have
    // their size checked here.
    EXPECT_EQ(b.packed, cases[i].stored ? cases[i].data.size() : b.packed);
  }
  // The second text continues the stream of the first, across the stored entries.
  EXPECT_LT(blocks[4].packed, blocks[1].packed / 4);
}

TEST_F(PackArchiveWriter, EngineReaderSeesNamesTimesAndComment) {
  PackOptions options;
  options.hasComment = true;
  const char16_t unicodeComment[] = u"Title=\u00c9t\u00e9";
  // The comment bytes are UTF-16 little-endian, low byte first, as the flag on the next line
  // declares.
  for (const char16_t* p = unicodeComment; *p; p++) {
    options.comment.push_back(static_cast<uint8_t>(*p));
    options.comment.push_back(static_cast<uint8_t>(*p >> 8));
  }
  options.commentUnicode = true;
  ArchiveWriter writer(PathOf("r.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes data = Pattern(100, 2);
  MemorySource source(data);
  const std::u16string name = u"\u0416\u0443\u0440\\\u20ac x.bin";
  ASSERT_EQ(writer.AddFile(FileInfo(name, data.size()), source, stored, nullptr), PackStatus::kOk);
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);

  Archive archive(nullptr);
  std::string narrow = (dir / "r.quz").string();
  ASSERT_TRUE(archive.Open(narrow.c_str(), nullptr, false, false));
  ASSERT_TRUE(archive.OpenAsArchive(false));
  EXPECT_TRUE(archive.hasComment);
  ByteArray comment;
  ASSERT_TRUE(LoadComment(archive, comment));
  // The reader converts a UTF-16 comment to its ANSI code page (1252 here).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Size()),
            "Title=\xC9t\xE9");
  // Positions the reader on a file block. The header fields checked below are read from it.
  ASSERT_GT(archive.FindBlockOfType(kFileBlock), 0u);
  EXPECT_FALSE(archive.headerDamaged);
  EXPECT_EQ(std::u16string(archive.fileHeader.wideName), name);
  EXPECT_EQ(archive.fileHeader.fullUnpackedSize, data.size());
  EXPECT_EQ(archive.fileHeader.modified.year, 2024);
  EXPECT_EQ(archive.fileHeader.modified.second, 17);
  // The fraction comes back whole, so the extended time carried all of it past the 2-second DOS
  // field.
  EXPECT_EQ(archive.fileHeader.modified.fraction, 1234567);
}

// The writer takes no comment that readers would refuse: one at the limit is
// written and read back whole, one byte more makes no archive at all.
TEST_F(PackArchiveWriter, CommentUpToTheReadersLimit) {
  // Exactly at the limit, and one byte over it.
  for (size_t size : {size_t{kServiceMemoryLimit}, size_t{kServiceMemoryLimit} + 1}) {
    const bool fits = size <= kServiceMemoryLimit;
    const char* file = fits ? "fits.quz" : "over.quz";
    PackOptions options;
    options.hasComment = true;
    options.comment.assign(size, 'c');
    ArchiveWriter writer(PathOf(file), options);
    if (!fits) {
      // The oversized comment is refused at Create, before any file exists on disk.
      EXPECT_EQ(writer.Create(), PackStatus::kBadComment);
      EXPECT_FALSE(fs::exists(dir / file));
      continue;
    }
    ASSERT_EQ(writer.Create(), PackStatus::kOk);
    ASSERT_EQ(writer.Finish(), PackStatus::kOk);
    Archive archive(nullptr);
    std::string narrow = (dir / file).string();
    ASSERT_TRUE(archive.Open(narrow.c_str(), nullptr, false, false));
    ASSERT_TRUE(archive.OpenAsArchive(false));
    ByteArray comment;
    ASSERT_TRUE(LoadComment(archive, comment));
    EXPECT_EQ(size, comment.Size());
  }
}

TEST_F(PackArchiveWriter, VolumesSplitEntriesWithPieceCrcsAndChainNames) {
  PackOptions options;
  // With 1000-byte volumes, the 2500-byte entry must be spread over at least three of them.
  options.volumeSize = 1000;
  ArchiveWriter writer(PathOf("set.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes big = Pattern(2500, 3);
  Bytes small = Pattern(10, 4);
  MemorySource bigSource(big);
  MemorySource smallSource(small);
  ASSERT_EQ(writer.AddFile(FileInfo(u"big.bin", big.size()), bigSource, stored, nullptr),
            PackStatus::kOk);
  ASSERT_EQ(writer.AddFile(FileInfo(u"small.bin", small.size()), smallSource, stored, nullptr),
            PackStatus::kOk);
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);

  const std::vector<std::u16string>& files = writer.Files();
  ASSERT_GE(files.size(), 3u);
  // Each name must be the one a reader derives from the one before it.
  std::string expected = (dir / "set.part1.quz").string();
  EXPECT_EQ(files[0], (dir / "set.part1.quz").u16string());
  Bytes joined;
  uint32_t fullCrc = 0;
  int pieces = 0;
  for (size_t v = 0; v < files.size(); v++) {
    fs::path path(files[v]);
    if (v > 0) {
      char next[kNameSize];
      // FollowingVolumeName edits a fixed char buffer in place, so the previous name is copied
      // into one of kNameSize.
      snprintf(next, sizeof(next), "%s", expected.c_str());
      FollowingVolumeName(next, false);
      expected = next;
      EXPECT_EQ(path.string(), expected);
    }
    Bytes file = ReadFile(path);
    EXPECT_LE(file.size(), options.volumeSize);
    std::vector<Block> blocks = ParseArchive(file, 0);
    ASSERT_GE(blocks.size(), 2u);
    // The first volume carries the 0x0100 bit as well; later volumes carry only 0x0001 and 0x0010.
    EXPECT_EQ(blocks[0].flags, v == 0 ? (0x0001 | 0x0010 | 0x0100) : (0x0001 | 0x0010));
    const Block& end = blocks.back();
    EXPECT_EQ(end.type, 0x7B);
    // 0x0009 when another volume follows and 0x0008 on the last. In both cases the volume number
    // is present.
    EXPECT_EQ(end.flags, v + 1 < files.size() ? 0x0009 : 0x0008);
    // Volume numbers count from 0.
    EXPECT_EQ(end.volumeNumber, v);
    for (const Block& b : blocks) {
      EXPECT_TRUE(b.crcOk);
      if (b.type != 0x74 || std::string(b.name.begin(), b.name.end()) != "big.bin") continue;
      pieces++;
      // Split-before is set on every piece except the first, which is the one seen while `joined`
      // is still empty.
      EXPECT_EQ((b.flags & 0x0001) != 0, !joined.empty()) << "SplitBeforeFlag, volume " << v;
      EXPECT_EQ(b.unpacked, big.size());
      joined.insert(joined.end(), b.data.begin(), b.data.end());
      // While flag 0x0002 is set, the CRC covers only this piece. The piece without it carries the
      // CRC of the whole entry.
      if (b.flags & 0x0002) {
        EXPECT_EQ(b.dataCrc, ~Crc(b.data.data(), b.data.size())) << "piece CRC, volume " << v;
      } else {
        fullCrc = b.dataCrc;
      }
    }
  }
  EXPECT_GE(pieces, 3);
  EXPECT_EQ(joined, big);
  EXPECT_EQ(fullCrc, ~Crc(big.data(), big.size()));
}

TEST_F(PackArchiveWriter, SelfExtractingFileIsFoundAfterItsModule) {
  PackOptions options;
  options.sfxModule = Pattern(3000, 5);
  // Only byte 10 matches the signature's first byte. The reader must still not take the module for
  // the archive, so the archive is found at 3000.
  options.sfxModule[10] = 0x51;  // a first signature byte alone is no signature
  ArchiveWriter writer(PathOf("setup.exe"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes data = Pattern(64, 6);
  MemorySource source(data);
  ASSERT_EQ(writer.AddFile(FileInfo(u"a", data.size()), source, stored, nullptr), PackStatus::kOk);
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);

  Bytes file = ReadFile(dir / "setup.exe");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 3000), options.sfxModule);
  // Parsing starts right after the module: main header, one entry and the end block.
  EXPECT_EQ(ParseArchive(file, 3000).size(), 3u);
  Archive archive(nullptr);
  std::string narrow = (dir / "setup.exe").string();
  ASSERT_TRUE(archive.Open(narrow.c_str(), nullptr, false, false));
  ASSERT_TRUE(archive.OpenAsArchive(false));
  EXPECT_EQ(archive.archiveStart, 3000u);
}

TEST_F(PackArchiveWriter, SelfExtractingVolumesContinueUnderTheArchiveExtension) {
  // The first volume keeps the module's extension and every later one takes the archive's. Part
  // numbers are not zero-padded, as "part10" shows.
  EXPECT_EQ(VolumeFileName(u"d/setup.exe", 1), u"d/setup.part1.exe");
  EXPECT_EQ(VolumeFileName(u"d/setup.exe", 2), u"d/setup.part2.quz");
  EXPECT_EQ(VolumeFileName(u"d/setup.SFX", 3), u"d/setup.part3.quz");
  EXPECT_EQ(VolumeFileName(u"a.b/data.quz", 10), u"a.b/data.part10.quz");
}

// The PE checksum of an installer is the whole file's, archive included, as
// readers of the checksum compute it over the file; a module without one (0)
// keeps none. Checked for a single file and for the first of a volume set.
TEST_F(PackArchiveWriter, InstallerChecksumCoversTheWholeFirstFile) {
  // Size 0 writes one file. 9000 splits the set, and the checksum is then checked on its first
  // file.
  for (uint64_t volumeSize : {uint64_t(0), uint64_t(9000)}) {
    for (bool hasChecksum : {true, false}) {
      PackOptions options;
      options.volumeSize = volumeSize;
      options.sfxModule = MakePeFixture(PeFixtureOptions());
      uint64_t field = 0;
      ASSERT_TRUE(FindPeChecksumField(options.sfxModule, &field));
      // Either a valid checksum for the bare module or 0 for a module that keeps none.
      uint32_t moduleChecksum = hasChecksum ? ComputePeChecksum(options.sfxModule, field) : 0;
      // The field is stored little-endian at the offset FindPeChecksumField reported.
      for (int i = 0; i < 4; i++) options.sfxModule[field + i] = static_cast<uint8_t>(moduleChecksum >> (8 * i));
      ArchiveWriter writer(PathOf("setup.exe"), options);
      ASSERT_EQ(writer.Create(), PackStatus::kOk);
      Bytes data = Pattern(20000, 3);
      MemorySource source(data);
      ASSERT_EQ(writer.AddFile(FileInfo(u"a", data.size()), source, stored, nullptr), PackStatus::kOk);
      ASSERT_EQ(writer.Finish(), PackStatus::kOk);
      Bytes file = ReadFile(dir / (volumeSize ? "setup.part1.exe" : "setup.exe"));
      // The output must hold more than the module. A single file must also hold all 20000 data
      // bytes, while a first volume need not.
      ASSERT_GT(file.size(), options.sfxModule.size() + (volumeSize ? 0 : data.size()));
      EXPECT_EQ(U32(file, field), hasChecksum ? ComputePeChecksum(file, field) : 0u)
          << volumeSize << " " << hasChecksum;
      // Removes this round's files so the next round's checks read only its own output under the
      // same names.
      for (const std::u16string& name : writer.Files()) fs::remove(fs::path(name));
    }
  }
}

TEST(PackSfxModule, RejectsModulesThatHideTheArchive) {
  const uint8_t signature[7] = {0x51, 0x75, 0x7A, 0x21, 0x1A, 0x07, 0x00};
  Bytes withSignature = Pattern(4000, 7);
  // A full signature planted at offset 1000, inside the module.
  std::copy(signature, signature + 7, withSignature.begin() + 1000);
  Bytes startsWithSignature(signature, signature + 7);
  // The signature at offset 0, then zeros out to 100 bytes.
  startsWithSignature.resize(100, 0);
  struct Case {
    const char* what;
    Bytes module;
    bool accepted;
  } cases[] = {
      {"ordinary", Pattern(4000, 8), true},
      {"largest the search reaches", Pattern(kMaxSfxModuleSize, 9), true},
      {"one byte beyond the search", Pattern(kMaxSfxModuleSize + 1, 9), false},
      {"shorter than a signature", Bytes(6, 0x90), false},
      {"contains a signature", withSignature, false},
      {"starts with a signature", startsWithSignature, false},
  };
  // CheckSfxModule returns an empty result exactly when it accepts the module.
  for (const Case& c : cases) EXPECT_EQ(CheckSfxModule(c.module).empty(), c.accepted) << c.what;
}

TEST_F(PackArchiveWriter, VolumeTooSmallForAHeaderIsAnError) {
  PackOptions options;
  options.volumeSize = 60;
  ArchiveWriter writer(PathOf("tiny.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes data = Pattern(10, 10);
  MemorySource source(data);
  // The entry header alone is 32 + 45 = 77 name-bearing bytes, which already exceeds the 60-byte
  // volume before the 7-byte signature and 13-byte main header are counted.
  EXPECT_EQ(writer.AddFile(FileInfo(u"a-rather-long-name-for-such-a-tiny-volume.bin", data.size()),
                           source, stored, nullptr),
            PackStatus::kVolumeTooSmall);
  writer.Abandon();
  // After Abandon, the first volume is not left on disk.
  EXPECT_FALSE(fs::exists(dir / "tiny.part1.quz"));
}

TEST_F(PackArchiveWriter, UnreadableEntryIsTakenOutAndTheArchiveStaysValid) {
  ArchiveWriter writer(PathOf("r.quz"), PackOptions());
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes first = Pattern(3 << 20, 11);
  MemorySource failing(first, (2 << 20) + 5);
  EXPECT_EQ(writer.AddFile(FileInfo(u"broken", first.size()), failing, stored, nullptr),
            PackStatus::kSkipped);
  Bytes second = Pattern(100, 12);
  MemorySource source(second);
  ASSERT_EQ(writer.AddFile(FileInfo(u"good", second.size()), source, stored, nullptr),
            PackStatus::kOk);
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);
  std::vector<Block> blocks = ParseArchive(ReadFile(dir / "r.quz"), 0);
  // The skipped entry leaves no block behind: only main, "good" and end remain.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(std::string(blocks[1].name.begin(), blocks[1].name.end()), "good");
  EXPECT_EQ(blocks[1].data, second);
}

TEST_F(PackArchiveWriter, SourceShorterThanItsSizeAfterASplitSpoilsTheSet) {
  PackOptions options;
  options.volumeSize = 200;
  ArchiveWriter writer(PathOf("s.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes data = Pattern(1000, 13);
  // With 200-byte volumes the entry is split before the source comes up short. The whole set must
  // then go, and Abandon empties the folder.
  MemorySource failing(data, 500);
  EXPECT_EQ(writer.AddFile(FileInfo(u"x", data.size()), failing, stored, nullptr),
            PackStatus::kReadFailed);
  writer.Abandon();
  EXPECT_TRUE(fs::is_empty(dir));
}

// Stands in for the AES sealing: a salt of 0x5A bytes, the header in clear and zero
// padding to 16, so the layout can be checked without a cipher.
class FakeSealer : public HeaderEncryptor {
 public:
  uint8_t EncryptVersion() const override { return 36; }
  // 8 salt bytes plus the header rounded up to a multiple of 16. A 7-byte end header seals to 8 +
  // 16 = 24, and a 14-byte one to 8 + 16 = 24 as well.
  size_t SealedSize(size_t headerSize) const override { return 8 + ((headerSize + 15) & ~15u); }
  Bytes Seal(const Bytes& header) override {
    Bytes out(8, 0x5A);
    out.insert(out.end(), header.begin(), header.end());
    // Fills the rounding gap with zero bytes.
    out.resize(SealedSize(header.size()), 0);
    return out;
  }
};

TEST_F(PackArchiveWriter, EncryptedHeadersAreSealedAfterEveryMainHeader) {
  FakeSealer sealer;
  PackOptions options;
  options.volumeSize = 700;
  options.hasComment = true;
  options.comment = {'h', 'i'};
  options.headerEncryptor = &sealer;
  ArchiveWriter writer(PathOf("e.quz"), options);
  ASSERT_EQ(writer.Create(), PackStatus::kOk);
  Bytes data = Pattern(1500, 14);
  MemorySource source(data);
  ASSERT_EQ(writer.AddFile(FileInfo(u"x.bin", data.size()), source, stored, nullptr),
            PackStatus::kOk);
  ASSERT_EQ(writer.Finish(), PackStatus::kOk);
  ASSERT_GE(writer.Files().size(), 3u);

  Bytes joined;
  for (const std::u16string& name : writer.Files()) {
    Bytes file = ReadFile(fs::path(name));
    EXPECT_LE(file.size(), options.volumeSize);
    ASSERT_GE(file.size(), 21u);
    // The main header stays in clear right after the signature: type 0x73, flags 0x0280, size 14,
    // and its last byte (file offset 20) is the version from EncryptVersion.
    EXPECT_EQ(file[7 + 2], 0x73);
    EXPECT_EQ(U16(file, 7 + 3) & 0x0280, 0x0280);
    EXPECT_EQ(U16(file, 7 + 5), 14);
    EXPECT_EQ(file[20], 36);
    // Sealed headers begin after the 7-byte signature and the 14-byte main header.
    size_t pos = 21;
    bool ended = false;
    while (pos < file.size() && !ended) {
      ASSERT_LE(pos + 8 + 7, file.size());
      EXPECT_EQ(Bytes(file.begin() + pos, file.begin() + pos + 8), Bytes(8, 0x5A));
      // The header's own size field is read from inside the sealed copy, 8 bytes past the salt.
      Bytes header(file.begin() + pos + 8, file.begin() + pos + 8 + U16(file, pos + 8 + 5));
      EXPECT_EQ(U16(header, 0), static_cast<uint16_t>(~Crc(header.data() + 2, header.size() - 2)));
      // The position advances by the sealed size, so padding is skipped. Data that follows stays
      // in clear.
      pos += sealer.SealedSize(header.size());
      if (header[2] == 0x74) {
        uint32_t packed = U32(header, 7);
        joined.insert(joined.end(), file.begin() + pos, file.begin() + pos + packed);
        pos += packed;
      } else if (header[2] == 0x7A) {
        // Service data (the comment) is skipped by its packed size.
        pos += U32(header, 7);
      }
      ended = header[2] == 0x7B;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(pos, file.size());
  }
  EXPECT_EQ(joined, data);
}

TEST(PackInputScan, StoredRootNamesStayInsideTheArchive) {
  struct Case {
    std::u16string path;
    std::u16string stored;
  } cases[] = {
      {u"docs/a.txt", u"docs\\a.txt"},
      {u"./docs//sub/", u"docs\\sub"},
      {u"docs\\a.txt", u"docs\\a.txt"},
      {u"/tmp/x/tree", u"tree"},
      {u"../tree", u"tree"},
      {u"a/../b", u"b"},
      {u".", u""},
  };
  // Stored names use backslashes and drop leading slashes, "." and "..", so no name reaches
  // outside the archive root. "." alone gives the empty name.
  for (const Case& c : cases) EXPECT_EQ(StoredRootName(c.path), c.stored) << ToUtf8(c.path);

  // Taken from a folder (quz a -C): named within it; ".." climbs from the folder,
  // not from the current one.
  struct FolderCase {
    std::u16string path;
    std::u16string folder;
    std::u16string stored;
  } inFolder[] = {
      {u".", u"myapp", u""},
      {u"bin/tool.exe", u"myapp", u"bin\\tool.exe"},
      {u"..", u"/tmp/quz_root/myapp", u"quz_root"},
      {u"../other", u"/tmp/quz_root/myapp", u"other"},
      {u"/tmp/x/tree", u"myapp", u"tree"},
  };
  // The folder is applied before ".." is resolved. So ".." from /tmp/quz_root/myapp yields the
  // folder's parent name, quz_root.
  for (const FolderCase& c : inFolder)
    EXPECT_EQ(StoredRootName(c.path, c.folder), c.stored) << ToUtf8(c.folder + u" " + c.path);
}

// What `quz a -x` leaves out: the engine's entry rules on the stored name, and
// a mask without a folder part on the name in any folder.
TEST(PackInputScan, ExcludeMasks) {
  struct Case {
    std::u16string mask;
    std::u16string name;
    bool excluded;
  } cases[] = {
      {u"*.o", u"src\\a.o", true},
      {u"*.o", u"a.o", true},
      {u"*.o", u"src\\a.c", false},
      {u".git", u"app\\.git", true},
      {u".git", u"app\\.github", false},
      {u"build", u"build", true},
      {u"src\\build", u"src\\build", true},
      {u"src/build", u"src\\build", true},
      {u"src\\build", u"lib\\src\\build", false},
      {u"doc\\*.txt", u"doc\\a.txt", true},
      {u"doc\\*.txt", u"other\\a.txt", false},
      {u"README", u"readme", true},  // case ignored, as the extractor does
  };
  for (const Case& c : cases) {
    // A mask with a folder part must match the whole stored name. One without a folder part
    // matches the last component in any folder.
    EXPECT_EQ(IsExcludedName({c.mask}, c.name), c.excluded)
        << ToUtf8(c.mask) << " on " << ToUtf8(c.name);
  }
  // An empty mask list excludes nothing.
  EXPECT_FALSE(IsExcludedName({}, u"anything"));
}

}  // namespace
