// Opening archives (the signature search, the main header, the comment scan), the
// block header reader and navigation, on hand-made archives.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "support/archive_bytes.h"
#include "support/fake_ui.h"

namespace {

using namespace archive_bytes;

bool HasLine(const FakeUi& ui, const std::string& text) {
  for (const LoggedLine& line : ui.lines)
    if (line.text == text) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Signature search

struct SearchCase {
  const char* what;
  size_t prefixSize;   // bytes before the signature
  uint8_t prefixFill;
  bool opens;
};

class ArchiveSignatureSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ArchiveSignatureSearchTest, FindsArchiveAfterPrefix) {
  ScopedFakeUi fake;
  const SearchCase& c = GetParam();
  Bytes file(c.prefixSize, c.prefixFill);
  PutBytes(file, SimpleArchive({EntryBlock(StoredFile("a.txt", "hello"))}));
  auto archive = OpenArchiveFile(file, "search.exe");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->OpenAsArchive(false), c.opens) << c.what;
  if (c.opens) {
    EXPECT_EQ(archive->archiveStart, c.prefixSize);
    // Left after the main header: the first block follows.
    EXPECT_EQ(archive->Tell(), static_cast<int64_t>(c.prefixSize + 7 + 13));
    EXPECT_EQ(archive->mainHeader.headerSize, 13);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, ArchiveSignatureSearchTest,
    ::testing::Values(SearchCase{"bare archive", 0, 0, true},
                      SearchCase{"module before the archive", 5000, 0xCC, true},
                      // The first byte of the signature everywhere in the prefix.
                      SearchCase{"prefix of 'Q' bytes", 300, 'Q', true},
                      // One read of 524,272 bytes starting at offset 7.
                      SearchCase{"last offset the search sees", 524272, 0, true},
                      SearchCase{"one byte beyond the search", 524273, 0, false},
                      // Offsets 1 to 6 are inside the first 7 bytes read.
                      SearchCase{"signature at offset 3", 3, 0, false}));

TEST(ArchiveOpenTest, PartialSignatureIsNotTakenForAnArchive) {
  ScopedFakeUi fake;
  // "Quz!" at offset 10 without the 0x1A 0x07 0x00 that completes it.
  Bytes file(10, 0);
  PutText(file, "Quz!");
  file.resize(200, 0);
  auto archive = OpenArchiveFile(file, "partial.exe");
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->OpenAsArchive(true));

  // The same partial signature before a real archive: the real one is found.
  PutBytes(file, SimpleArchive({}));
  archive = OpenArchiveFile(file, "partial2.exe");
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->OpenAsArchive(false));
  EXPECT_EQ(archive->archiveStart, 200u);
}

TEST(ArchiveOpenTest, FileEndingInsideTheMainHeaderIsNoArchive) {
  ScopedFakeUi fake;
  Bytes file = Signature();
  Bytes main = MainBlock();
  file.insert(file.end(), main.begin(), main.begin() + 5);  // cut in the common part
  auto archive = OpenArchiveFile(file, "cut.quz");
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->OpenAsArchive(true));
}

TEST(ArchiveOpenTest, BadMainHeaderCrcIsToleratedOnlyWhenAsked) {
  ScopedFakeUi fake;
  Bytes file = Signature();
  PutBytes(file, MainBlock(0, 0, /*crcDelta=*/1));  // stored CRC off by one
  PutBytes(file, EndBlock());
  auto archive = OpenArchiveFile(file, "badmain.quz");
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->OpenAsArchive(false));
  EXPECT_TRUE(HasLine(fake.ui, "The archive header is corrupt"));

  archive->Seek(0, 0);
  EXPECT_TRUE(archive->OpenAsArchive(true));
}

TEST(ArchiveOpenTest, EncryptionVersionAbove36IsRefusedWithWarning) {
  ScopedFakeUi fake;
  for (uint8_t version : {36, 37}) {
    errorState.Reset();
    Bytes file = Signature();
    PutBytes(file, MainBlock(0x0200, version));
    PutBytes(file, EndBlock());
    auto archive = OpenArchiveFile(file, "ver.quz");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->OpenAsArchive(false), version == 36) << int(version);
    EXPECT_EQ(archive->mainHeader.encryptVersion, version);
    EXPECT_EQ(errorState.code, version == 36 ? 0 : 1);
  }
}

TEST(ArchiveOpenTest, MainFlagsAndCommentScan) {
  ScopedFakeUi fake;
  struct Case {
    const char* what;
    uint16_t mainFlags;
    std::vector<Bytes> blocks;
    bool solid, hasComment;
  } cases[] = {
      {"plain", 0, {EntryBlock(StoredFile("a", "x"))}, false, false},
      {"solid", 0x0008, {}, true, false},
      {"CMT service block first", 0,
       {EntryBlock(Service("ACL", "")), EntryBlock(Service("CMT", "text")),
        EntryBlock(StoredFile("a", "x"))},
       false, true},
      // The scan stops at the first block that is not a service block.
      {"CMT after a file", 0,
       {EntryBlock(StoredFile("a", "x")), EntryBlock(Service("CMT", "text"))}, false, false},
      // Names compare exactly.
      {"lower-case cmt", 0, {EntryBlock(Service("cmt", "text"))}, false, false},
  };
  for (const Case& c : cases) {
    auto archive = OpenArchiveFile(SimpleArchive(c.blocks, c.mainFlags), "flags.quz");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->OpenAsArchive(false)) << c.what;
    EXPECT_EQ(archive->solid, c.solid) << c.what;
    EXPECT_EQ(archive->hasComment, c.hasComment) << c.what;
    // The scan leaves the position and offsets as the main header left them.
    EXPECT_EQ(archive->Tell(), 20) << c.what;
    EXPECT_EQ(archive->nextOffset, 20) << c.what;
  }
}

TEST(ArchiveOpenTest, OldCommentFlagMarksAComment) {
  ScopedFakeUi fake;
  // A main header with an embedded old-style comment block (type 0x75) after its
  // first 13 bytes; headerSize covers both.
  Bytes embedded = Block(0x75, 0, Bytes(6, 0));
  Bytes body;
  PutU16(body, 0);
  PutU32(body, 0);
  PutBytes(body, embedded);
  Bytes file = Signature();
  PutBytes(file, Block(0x73, 0x0002, body, 0, 0, /*crcLength=*/11));
  PutBytes(file, EndBlock());
  auto archive = OpenArchiveFile(file, "oldcmt.quz");
  ASSERT_TRUE(archive);
  // Only 13 bytes of such a main header are read and checked.
  ASSERT_TRUE(archive->OpenAsArchive(false));
  EXPECT_TRUE(archive->hasComment);
  EXPECT_EQ(archive->nextOffset, 7 + 13 + 13);
}

TEST(ArchiveOpenTest, OpenByNameReportsANonArchive) {
  ScopedFakeUi fake;
  std::string path = WriteTemp("plain.txt", Bytes(100, 'a'));
  Archive archive(nullptr);
  EXPECT_FALSE(archive.OpenByName(path.c_str(), nullptr));
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_TRUE(HasLine(fake.ui, "The archive is either in unknown format or damaged"));
}

TEST(ArchiveOpenDeathTest, CheckOrFailEndsTheRunWithCode2) {
  std::string path = WriteTemp("plain2.txt", Bytes(100, 'a'));
  EXPECT_EXIT(
      {
        Archive archive(nullptr);
        archive.Open(path.c_str(), nullptr, false, false);
        archive.CheckOrFail(true);
      },
      ::testing::ExitedWithCode(2), "");
}

// ---------------------------------------------------------------------------
// Header reader

// Reads the block after the main header.
struct FirstBlock {
  std::unique_ptr<Archive> archive;
  uint32_t size = 0;
};

FirstBlock ReadFirst(const Bytes& file, const char* fileName = "first.quz") {
  FirstBlock result;
  result.archive = OpenArchiveFile(file, fileName);
  if (!result.archive || !result.archive->OpenAsArchive(true)) return result;
  result.size = result.archive->ReadNextHeader();
  return result;
}

TEST(ArchiveHeaderTest, StoredFileHeaderFields) {
  ScopedFakeUi fake;
  Entry entry = StoredFile("dir/file.txt", "content!");
  entry.attributes = 0x21;
  entry.dosTime = 0x5A8E6C21;
  FirstBlock first = ReadFirst(SimpleArchive({EntryBlock(entry)}));
  ASSERT_TRUE(first.archive);
  Archive& a = *first.archive;
  EXPECT_EQ(first.size, 32u + 12u);
  EXPECT_EQ(a.lastBlockType, 0x74);
  EXPECT_FALSE(a.headerDamaged);
  EXPECT_EQ(a.computedCrc, a.fileHeader.headerCrc);
  EXPECT_STREQ(a.fileHeader.name, "dir\\file.txt");
  EXPECT_EQ(a.fileHeader.wideName[0], 0);
  EXPECT_EQ(a.fileHeader.fullPackedSize, 8u);
  EXPECT_EQ(a.fileHeader.fullUnpackedSize, 8u);
  EXPECT_EQ(a.fileHeader.attributes, 0x21u);
  EXPECT_EQ(a.fileHeader.method, 0x30);
  EXPECT_EQ(a.fileHeader.unpackVersion, 29);
  EXPECT_EQ(a.fileHeader.dataCrc, Crc32(reinterpret_cast<const uint8_t*>("content!"), 8));
  EXPECT_EQ(a.headerOffset, 20);
  EXPECT_EQ(a.nextOffset, 20 + 44 + 8);
  // 0x5A8E6C21: 2025-04-14 13:33:02.
  EXPECT_EQ(a.fileHeader.modified.year, 2025);
  EXPECT_EQ(a.fileHeader.modified.month, 4);
  EXPECT_EQ(a.fileHeader.modified.day, 14);
  EXPECT_EQ(a.fileHeader.modified.hour, 13);
  EXPECT_EQ(a.fileHeader.modified.minute, 33);
  EXPECT_EQ(a.fileHeader.modified.second, 2);
  EXPECT_EQ(a.fileHeader.created.year, 0);
  EXPECT_EQ(a.fileHeader.accessed.year, 0);
  EXPECT_EQ(a.fileHeader.archived.year, 0);
  EXPECT_EQ(errorState.code, 0);
  EXPECT_TRUE(fake.ui.lines.empty());
}

TEST(ArchiveHeaderTest, LargeAndUnknownSizes) {
  ScopedFakeUi fake;
  struct Case {
    uint16_t flags;
    uint64_t packed, unpacked;
    uint64_t expectPacked, expectUnpacked;
  } cases[] = {
      // Without LargeFlag an unpacked size of 0xFFFFFFFF means "unknown".
      {0, 0, 0xFFFFFFFFull, 0, 0x7FFFFFFF00000000ull},
      {0x0100, 0, 0xFFFFFFFFull, 0, 0xFFFFFFFFull},
      {0x0100, 0, 0x123456789ABull, 0, 0x123456789ABull},
  };
  for (const Case& c : cases) {
    Entry entry = StoredFile("big", "", c.flags);
    entry.packedSize = c.packed;
    entry.unpackedSize = c.unpacked;
    FirstBlock first = ReadFirst(SimpleArchive({EntryBlock(entry)}));
    ASSERT_TRUE(first.archive);
    ASSERT_NE(first.size, 0u);
    EXPECT_EQ(first.archive->fileHeader.fullPackedSize, c.expectPacked);
    EXPECT_EQ(first.archive->fileHeader.fullUnpackedSize, c.expectUnpacked);
  }
}

TEST(ArchiveHeaderTest, UnknownBlocksAreSkipped) {
  ScopedFakeUi fake;
  // A bare 7-byte block of an unknown type: the next block follows directly.
  Bytes bare = Block(0x70, 0, {});
  // With flag 0x8000 a 32-bit data size follows, and a data area of that size.
  Bytes body;
  PutU32(body, 5);
  Bytes withData = Block(0x77, 0x8000, body);
  PutBytes(withData, Bytes(5, 0xEE));
  auto archive =
      OpenArchiveFile(SimpleArchive({bare, withData, EntryBlock(StoredFile("a", "x"))}), "u.quz");
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->OpenAsArchive(false));
  std::vector<int> types;
  std::vector<int64_t> offsets;
  while (archive->ReadNextHeader() != 0) {
    types.push_back(archive->lastBlockType);
    offsets.push_back(archive->headerOffset);
    archive->MoveToNextBlock();
  }
  EXPECT_EQ(types, (std::vector<int>{0x70, 0x77, 0x74, 0x7B}));
  EXPECT_EQ(offsets, (std::vector<int64_t>{20, 27, 27 + 11 + 5, 27 + 11 + 5 + 33 + 1}));
  EXPECT_EQ(errorState.code, 0);
}

struct DamageCase {
  const char* what;
  Bytes file;
  uint32_t firstResult;     // 0: the first read fails, 1: a header is returned
  bool damaged;
  int32_t code;
  const char* line;         // expected log line, or null for none
};

class ArchiveDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ArchiveDamageTest, ReportsAsSpecified) {
  ScopedFakeUi fake;
  const DamageCase& c = GetParam();
  auto archive = OpenArchiveFile(c.file, "damaged.quz");
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->OpenAsArchive(true));
  // The comment scan at opening has read the first block already.
  errorState.Reset();
  fake.ui.lines.clear();
  archive->headerDamaged = false;
  uint32_t size = archive->ReadNextHeader();
  EXPECT_EQ(size != 0, c.firstResult != 0) << c.what;
  EXPECT_EQ(archive->headerDamaged, c.damaged) << c.what;
  EXPECT_EQ(errorState.code, c.code) << c.what;
  if (c.line != nullptr) {
    EXPECT_TRUE(HasLine(fake.ui, c.line)) << c.what << "\n" << fake.ui.Transcript();
  } else {
    EXPECT_TRUE(fake.ui.lines.empty()) << c.what << "\n" << fake.ui.Transcript();
  }
}

Bytes Prefix(const Bytes& file, size_t size) { return Bytes(file.begin(), file.begin() + size); }

Bytes WithBadFileCrc() {
  Entry entry = StoredFile("bad.txt", "data");
  entry.crcDelta = 1;  // breaks the stored header CRC
  return SimpleArchive({EntryBlock(entry)});
}

Bytes WithShortHeaderSize() {
  // Header size 5: below the 7 common bytes.
  return SimpleArchive({Block(0x74, 0, {}, 0, /*sizeOverride=*/5)});
}

Bytes WithWrappingSize() {
  // A packed size of 2^64 - 20 wraps the next offset below this block.
  Entry entry = StoredFile("wrap", "", 0x0100);
  entry.packedSize = ~0ull - 19;
  return SimpleArchive({EntryBlock(entry)});
}

Bytes TruncatedInFileHeader() {
  // The archive ends 10 bytes into the file header.
  return Prefix(SimpleArchive({EntryBlock(StoredFile("cut.txt", "data"))}), 20 + 10);
}

Bytes EmptyAfterMain() { return Prefix(SimpleArchive({}), 20); }

const DamageCase kDamageCases[] = {
    {"file header CRC mismatch", WithBadFileCrc(), 1, true, 1,
     "The file \"bad.txt\" header is corrupt"},
    {"header size below 7", WithShortHeaderSize(), 0, true, 3, "The file \"???\" header is corrupt"},
    {"packed size wrapping the offset", WithWrappingSize(), 0, true, 3,
     "The file \"???\" header is corrupt"},
    // A cut header reads zeros for the missing fields and fails its CRC, but is
    // still returned; the name is empty.
    {"archive cut inside a file header", TruncatedInFileHeader(), 1, true, 1,
     "The file \"\" header is corrupt"},
    // Nothing after the main header and nothing beyond the end: no message.
    {"clean end of file", EmptyAfterMain(), 0, false, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveDamageTest, ::testing::ValuesIn(kDamageCases));

TEST(ArchiveHeaderTest, SizesBeyondTheFileEndWithUnexpectedEnd) {
  ScopedFakeUi fake;
  // The header is intact but claims 1000 bytes of data where the file has 4.
  Entry entry = StoredFile("long.bin", "data");
  entry.packedSize = 1000;
  Bytes file = Signature();
  PutBytes(file, MainBlock());
  PutBytes(file, EntryBlock(entry));
  auto archive = OpenArchiveFile(file, "beyond.quz");
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->OpenAsArchive(false));
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  EXPECT_FALSE(archive->headerDamaged);
  archive->MoveToNextBlock();
  EXPECT_EQ(archive->ReadNextHeader(), 0u);
  EXPECT_EQ(errorState.code, 1);
  EXPECT_TRUE(HasLine(fake.ui, "Unexpected end of archive")) << fake.ui.Transcript();
}

TEST(ArchiveHeaderTest, OldEntryCommentLimitsTheCrcToTheFieldsRead) {
  ScopedFakeUi fake;
  // Six bytes of an old-style entry comment follow the fields inside the header;
  // the stored CRC covers only the fields.
  Entry entry = StoredFile("c.txt", "x", 0x0008);
  entry.extra = {1, 2, 3, 4, 5, 6};
  entry.crcLength = 30 + 5;  // bytes 2..36: fixed fields and the name
  FirstBlock first = ReadFirst(SimpleArchive({EntryBlock(entry)}));
  ASSERT_NE(first.size, 0u);
  EXPECT_FALSE(first.archive->headerDamaged);
  EXPECT_EQ(errorState.code, 0);
  // computedCrc is still over everything read.
  EXPECT_NE(first.archive->computedCrc, first.archive->fileHeader.headerCrc);

  // The same header without the flag is damaged. (The first archive is closed
  // before its file is rewritten: Windows refuses to replace an open file.)
  first.archive.reset();
  ScopedFakeUi fake2;
  entry.flags = 0;
  first = ReadFirst(SimpleArchive({EntryBlock(entry)}));
  ASSERT_NE(first.size, 0u);
  EXPECT_TRUE(first.archive->headerDamaged);
}

TEST(ArchiveHeaderTest, ServiceHeaderDataAndDamage) {
  ScopedFakeUi fake;
  Entry stm = Service("STM", "stream-bytes", 0x0400);
  stm.serviceData = {':', 0, 's', 0};
  stm.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  FirstBlock first = ReadFirst(SimpleArchive({EntryBlock(stm)}));
  ASSERT_NE(first.size, 0u);
  const ServiceHeader& h = first.archive->serviceHeader;
  EXPECT_EQ(first.archive->lastBlockType, 0x7A);
  EXPECT_STREQ(h.name, "STM");
  ASSERT_EQ(h.serviceData.Size(), 4u);
  EXPECT_EQ(memcmp(h.serviceData.Data(), stm.serviceData.data(), 4), 0);
  EXPECT_EQ(memcmp(h.salt, stm.salt.data(), 8), 0);

  // A damaged service header gets "- ???" after its name and is still returned;
  // service data from the previous block does not survive into this one.
  Entry damaged = Service("ACL", "x");
  damaged.crcDelta = 1;
  auto archive =
      OpenArchiveFile(SimpleArchive({EntryBlock(stm), EntryBlock(damaged)}), "svc.quz");
  ASSERT_TRUE(archive->OpenAsArchive(true));
  errorState.Reset();
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  archive->MoveToNextBlock();
  ASSERT_NE(archive->ReadNextHeader(), 0u);
  EXPECT_STREQ(archive->serviceHeader.name, "ACL- ???");
  EXPECT_EQ(archive->serviceHeader.serviceData.Size(), 0u);
  EXPECT_TRUE(archive->headerDamaged);
  EXPECT_EQ(errorState.code, 1);
  EXPECT_TRUE(HasLine(fake.ui, "The file \"ACL- ???\" header is corrupt")) << fake.ui.Transcript();
}

// ---------------------------------------------------------------------------
// File header post-processing

TEST(ArchiveHeaderTest, FolderAndAttributeRules) {
  ScopedFakeUi fake;
  struct Case {
    uint8_t hostSystem, unpackVersion;
    uint16_t flags;
    uint32_t attributes;
    bool folder;
    uint32_t attributesAfterRead;  // after ConvertFileHeader
    uint32_t attributesNormalized; // after NormalizeAttributes
    bool volumeLabel;
  } cases[] = {
      {2, 29, 0x00E0, 0x10, true, 0x10, 0x10, false},
      {2, 29, 0x0060, 0x10, false, 0x10, 0x10, false},
      // Very old entries mark folders by attribute only.
      {2, 15, 0, 0x10, true, 0x10, 0x10, false},
      {2, 29, 0, 0x10, false, 0x10, 0x10, false},
      // Hosts 3 to 5 keep their attributes until normalised.
      {3, 29, 0, 0x81A4, false, 0x81A4, 0x20, false},
      {3, 29, 0x00E0, 0x41ED, true, 0x41ED, 0x10, false},
      // Hosts 6 and above are replaced at once.
      {6, 29, 0, 0x1234, false, 0x20, 0x20, false},
      {0, 29, 0, 0x08, false, 0x08, 0x08, true},
      {3, 29, 0, 0x08, false, 0x08, 0x20, false},
  };
  for (const Case& c : cases) {
    Entry entry = StoredFile("n", "", c.flags);
    entry.hostSystem = c.hostSystem;
    entry.unpackVersion = c.unpackVersion;
    entry.attributes = c.attributes;
    FirstBlock first = ReadFirst(SimpleArchive({EntryBlock(entry)}));
    ASSERT_NE(first.size, 0u);
    Archive& a = *first.archive;
    SCOPED_TRACE(testing::Message() << "host " << int(c.hostSystem) << " attr " << c.attributes);
    EXPECT_EQ(a.IsFolderEntry(), c.folder);
    EXPECT_EQ(a.fileHeader.attributes, c.attributesAfterRead);
    EXPECT_EQ(a.IsVolumeLabel(), c.volumeLabel);
    a.NormalizeAttributes();
    EXPECT_EQ(a.fileHeader.attributes, c.attributesNormalized);
  }
}

// ---------------------------------------------------------------------------
// Navigation

TEST(ArchiveNavigationTest, FindBlockOfTypeStopsAtTheEndBlock) {
  ScopedFakeUi fake;
  auto archive = OpenArchiveFile(
      SimpleArchive({EntryBlock(Service("CMT", "c")), EntryBlock(Service("ACL", "a"))}), "n.quz");
  ASSERT_TRUE(archive->OpenAsArchive(false));
  EXPECT_EQ(archive->FindBlockOfType(0x74), 0u);
  EXPECT_EQ(archive->lastBlockType, 0x7B);

  archive->Seek(20, 0);
  EXPECT_NE(archive->FindBlockOfType(0x7B), 0u);
  EXPECT_EQ(archive->lastBlockType, 0x7B);
}

TEST(ArchiveNavigationTest, FindServiceBlockMatchesNamesExactly) {
  ScopedFakeUi fake;
  auto archive = OpenArchiveFile(
      SimpleArchive({EntryBlock(Service("CMTX", "1")), EntryBlock(StoredFile("CMT", "2")),
                     EntryBlock(Service("CMT", "3"))}),
      "s.quz");
  ASSERT_TRUE(archive->OpenAsArchive(false));
  ASSERT_NE(archive->FindServiceBlock("CMT"), 0u);
  EXPECT_EQ(archive->serviceHeader.fullPackedSize, 1u);
  EXPECT_EQ(archive->Tell(), archive->nextOffset - 1);  // positioned at the data
  EXPECT_EQ(archive->FindServiceBlock("ACL"), 0u);
  archive->Seek(20, 0);
  EXPECT_EQ(archive->FindServiceBlock("cmt"), 0u);
}

}  // namespace
