// Entry names in every encoding a name field can carry, and the extended time
// record.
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

std::u16string Wide(const WChar* w) { return std::u16string(w); }

// Reads the single file header of an archive made from `entry`.
struct ReadEntry {
  std::unique_ptr<Archive> archive;
  uint32_t size = 0;
  explicit ReadEntry(const Entry& entry) {
    archive = OpenArchiveFile(SimpleArchive({EntryBlock(entry)}), "names.quz");
    if (archive && archive->OpenAsArchive(false)) size = archive->ReadNextHeader();
  }
  const FileHeader& header() const { return archive->fileHeader; }
};

Entry NamedEntry(const Bytes& nameField, bool unicode) {
  Entry entry = StoredFile("", "x", unicode ? 0x0200 : 0);
  entry.name = nameField;
  return entry;
}

struct WideNameCase {
  const char* what;
  Bytes field;            // the whole name field
  const char* narrow;     // expected `name` (null: depends on the code pages)
  std::u16string wide;    // expected `wideName` (empty: none, flag cleared)
};

class ArchiveWideNameTest : public ::testing::TestWithParam<WideNameCase> {};

TEST_P(ArchiveWideNameTest, DecodesTheNameField) {
  ScopedFakeUi fake;
  const WideNameCase& c = GetParam();
  ReadEntry read(NamedEntry(c.field, true));
  ASSERT_NE(read.size, 0u) << c.what;
  EXPECT_FALSE(read.archive->headerDamaged) << c.what;
  if (c.narrow != nullptr) {
    EXPECT_EQ(std::string(read.header().name), c.narrow) << c.what;
  }
  EXPECT_EQ(Wide(read.header().wideName), c.wide) << c.what;
  EXPECT_EQ((read.header().flags & UnicodeNameFlag) != 0, !c.wide.empty()) << c.what;
}

Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

const WideNameCase kWideNameCases[] = {
    // Narrow abc, zero, highByte 0, flag byte 0xC0 (opcode 3), L = 1: a run of
    // L + 2 = 3 units copied from the narrow name.
    {"run copied from the narrow name", B({'a', 'b', 'c', 0, 0x00, 0xC0, 0x01}), "abc", u"abc"},
    // Opcode 0 (one byte), 1 (byte + highByte page), 2 (two bytes, little-endian)
    // and 0 again: flag byte 00 01 10 00 = 0x18.
    {"one unit of each short opcode", B({'x', 'y', 'z', 'w', 0, 0x04, 0x18, 'A', 0x10, 0xAC, 0x20, 'B'}),
     "xyzw", u"A\u0410\u20ACB"},
    // Opcode 3 with bit 7 in L: (narrow byte + correction) in the highByte page.
    // narrow "ab" + correction 0x20 -> 0x81, 0x82 in page 0x04.
    {"run with correction", B({'a', 'b', 0, 0x04, 0xC0, 0x80, 0x20}), "ab", u"\u0481\u0482"},
    // The encoded stream ends inside an opcode: what was decoded stays.
    {"stream cut inside an opcode", B({'a', 'b', 0, 0x00, 0x80, 'Q'}), "ab", u""},
    {"stream cut after one unit", B({'a', 'b', 0, 0x00, 0x20, 'Q', 0x01}), "ab", u"Q"},
    // Nothing after the zero byte: no wide name.
    {"zero byte but no encoding", B({'a', 'b', 0}), "ab", u""},
    // No zero byte: the whole field is UTF-8.
    {"UTF-8 name", B({0xC3, 0xA9, '.', 't', 'x', 't'}), nullptr, u"\u00E9.txt"},
    {"UTF-8 with path", B({'d', '/', 0xE2, 0x82, 0xAC}), nullptr, u"d\\\u20AC"},
    // Slashes become backslashes in both forms.
    {"separators", B({'a', '/', 'b', 0, 0x00, 0xC0, 0x01}), "a\\b", u"a\\b"},
};

INSTANTIATE_TEST_SUITE_P(Encodings, ArchiveWideNameTest, ::testing::ValuesIn(kWideNameCases));

TEST(ArchiveNameTest, Utf8NameGivesFiveUnitsAndAnOemNarrowName) {
  ScopedFakeUi fake;
  ReadEntry read(NamedEntry(B({0xC3, 0xA9, 0x2E, 0x74, 0x78, 0x74}), true));
  ASSERT_NE(read.size, 0u);
  ASSERT_EQ(Wide(read.header().wideName).size(), 5u);
  EXPECT_EQ(read.header().wideName[0], 0x00E9);
  // The narrow twin is the name converted to ANSI and then to OEM; its ASCII
  // tail survives any code page.
  std::string narrow = read.header().name;
  ASSERT_GE(narrow.size(), 4u);
  EXPECT_EQ(narrow.substr(narrow.size() - 4), ".txt");
}

TEST(ArchiveNameTest, NarrowNameWithoutUnicodeFlagIgnoresTheEncoding) {
  ScopedFakeUi fake;
  ReadEntry read(NamedEntry(B({'a', 'b', 'c', 0, 0x00, 0xC0, 0x01}), false));
  ASSERT_NE(read.size, 0u);
  EXPECT_STREQ(read.header().name, "abc");
  EXPECT_EQ(read.header().wideName[0], 0);
}

TEST(ArchiveNameTest, LongNamesAreCut) {
  ScopedFakeUi fake;
  {
    // 3000 narrow characters: `name` keeps 1023. (Closed before the next archive
    // reuses its file name: Windows refuses to replace an open file.)
    ReadEntry read(NamedEntry(Bytes(3000, 'n'), false));
    ASSERT_NE(read.size, 0u);
    EXPECT_EQ(strlen(read.header().name), 1023u);
    EXPECT_FALSE(read.archive->headerDamaged);
  }

  // A run far longer than the wide buffer stops at its capacity.
  Bytes field(2000, 'w');
  PutBytes(field, B({0, 0x00}));
  for (int i = 0; i < 10; i++) PutBytes(field, B({0xFF, 0x7F, 0x7F, 0x7F, 0x7F}));
  ReadEntry runs(NamedEntry(field, true));
  ASSERT_NE(runs.size, 0u);
  EXPECT_EQ(Wide(runs.header().wideName).size(), 1023u);
  EXPECT_EQ(runs.header().wideName[1022], u'w');
}

TEST(ArchiveNameTest, UnicodeNameFieldBeyond4095BytesIsDecodedOnlyAsFarAsRead) {
  ScopedFakeUi fake;
  // 5000-byte field: narrow name, zero, then a stream that would claim far more
  // than the 4095 bytes the reader takes. Only the bytes taken are decoded.
  Bytes field = B({'a', 0, 0x00});
  while (field.size() < 5000) PutBytes(field, B({0x00, 'q', 'q', 'q', 'q'}));
  ReadEntry read(NamedEntry(field, true));
  ASSERT_NE(read.size, 0u);
  EXPECT_EQ(Wide(read.header().wideName).size(), 1023u);
  EXPECT_EQ(read.header().wideName[0], u'q');
  // The rest of the field is taken as the following fields: the CRC still holds
  // because it covers what was read.
  EXPECT_FALSE(read.archive->headerDamaged);
}

TEST(DecodeWideNameTest, NeverWritesPastCapacity) {
  const char narrow[16] = "abcdefghijklmno";
  struct Case {
    Bytes encoded;
    size_t capacity;
    std::u16string expected;
  } cases[] = {
      {B({0x00, 0xC0, 0x7F}), 4, u"abc"},          // plain run of 129 into 4 units
      {B({0x00, 0xC0, 0xFF, 0x01}), 3, u"bc"},     // corrected run
      {B({0x00, 0x00, 'x', 'y', 'z', 'w'}), 3, u"xy"},
      {B({0x00}), 3, u""},
      {B({}), 3, u""},
  };
  for (const Case& c : cases) {
    WChar out[8];
    for (WChar& unit : out) unit = 0xBEEF;
    DecodeWideName(narrow, c.encoded.data(), c.encoded.size(), out, c.capacity);
    EXPECT_EQ(std::u16string(out), c.expected);
    for (size_t i = c.capacity; i < 8; i++) EXPECT_EQ(out[i], 0xBEEF) << "unit " << i;
  }
}

// ---------------------------------------------------------------------------
// Extended time

struct ExtTimeCase {
  const char* what;
  Bytes field;
  // Expected (second, fraction) of the four times; year 0 means unset.
  int modifiedSecond, modifiedFraction;
  bool createdSet, accessedSet, archivedSet;
  int createdSecond, createdFraction;
};

class ArchiveExtTimeTest : public ::testing::TestWithParam<ExtTimeCase> {};

// dosTime 0x5A8E6C21 is 2025-04-14 13:33:02; 0x4A210000 is 2017-01-01 00:00:00.
TEST_P(ArchiveExtTimeTest, ReadsTheRecord) {
  ScopedFakeUi fake;
  const ExtTimeCase& c = GetParam();
  Entry entry = StoredFile("t", "", ExtTimeFlag);
  entry.extTime = c.field;
  ReadEntry read(entry);
  ASSERT_NE(read.size, 0u) << c.what;
  const FileHeader& h = read.header();
  EXPECT_FALSE(read.archive->headerDamaged) << c.what;
  EXPECT_EQ(h.modified.year, 2025) << c.what;
  EXPECT_EQ(h.modified.minute, 33) << c.what;
  EXPECT_EQ(h.modified.second, c.modifiedSecond) << c.what;
  EXPECT_EQ(h.modified.fraction, c.modifiedFraction) << c.what;
  EXPECT_EQ(h.created.year != 0, c.createdSet) << c.what;
  EXPECT_EQ(h.accessed.year != 0, c.accessedSet) << c.what;
  EXPECT_EQ(h.archived.year != 0, c.archivedSet) << c.what;
  if (c.createdSet) {
    EXPECT_EQ(h.created.year, 2017) << c.what;
    EXPECT_EQ(h.created.second, c.createdSecond) << c.what;
    EXPECT_EQ(h.created.fraction, c.createdFraction) << c.what;
  }
}

const ExtTimeCase kExtTimeCases[] = {
    {"modified present, nothing more", B({0x00, 0x80}), 2, 0, false, false, false, 0, 0},
    // Odd second and three fraction bytes, least significant first.
    {"odd second, full fraction", B({0x00, 0xF0, 0x56, 0x34, 0x12}), 3, 0x123456, false, false,
     false, 0, 0},
    // One fraction byte is the most significant one.
    {"one fraction byte", B({0x00, 0x90, 0xAB}), 2, 0xAB0000, false, false, false, 0, 0},
    {"creation time", B({0x00, 0x08, 0x00, 0x00, 0x21, 0x4A}), 2, 0, true, false, false, 0, 0},
    {"creation with two fraction bytes", B({0x00, 0x0E, 0x00, 0x00, 0x21, 0x4A, 0x22, 0x11}), 2,
     0, true, false, false, 1, 0x112200},
    {"archiving time", B({0x08, 0x00, 0x00, 0x00, 0x21, 0x4A}), 2, 0, false, false, true, 0, 0},
    {"access time", B({0x80, 0x00, 0x00, 0x00, 0x21, 0x4A}), 2, 0, false, true, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Records, ArchiveExtTimeTest, ::testing::ValuesIn(kExtTimeCases));

}  // namespace
