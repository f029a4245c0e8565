// The writer's header bytes, decoded field by field at the offsets of the format
// rather than through the reader, plus the wide-name encoding checked against the
// reader's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/format.h"
#include "pack/block_writer.h"
#include "pack/name_field.h"

#ifdef QUZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Little-endian field readers over a built header. The caller keeps `at` inside the vector.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The stored header CRC: low 16 bits of the standard CRC-32 of bytes 2..end.
uint16_t ExpectedHeaderCrc(const std::vector<uint8_t>& header) {
  // The same reflected CRC-32 as the format uses, computed here by hand so that no writer code
  // checks itself.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 2; i < header.size(); i++) {
    crc ^= header[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  // Inverted to the finished CRC-32, then cut to its low 16 bits.
  return static_cast<uint16_t>(~crc);
}

TEST(PackBlockWriter, MainHeaderIsThirteenBytesWithFlagsAndCrc) {
  std::vector<uint8_t> header = BuildMainHeader(VolumeFlag | NewNamingFlag | FirstVolumeFlag);
  ASSERT_EQ(header.size(), 13u);
  EXPECT_EQ(header[2], 0x73);
  // The three flags together make 0x0111.
  EXPECT_EQ(U16(header, 3), 0x0111);
  EXPECT_EQ(U16(header, 5), 13);
  // Bytes 7 to 12 of the main header are written as zeros.
  for (size_t i = 7; i < 13; i++) EXPECT_EQ(header[i], 0) << i;
  EXPECT_EQ(U16(header, 0), ExpectedHeaderCrc(header));
#ifdef QUZ_HAVE_ZLIB
  // zlib's crc32 starting from 0 returns the finished CRC-32 of header bytes 2 to 12, so it must
  // agree with the hand-made value.
  EXPECT_EQ(U16(header, 0), static_cast<uint16_t>(crc32(0, header.data() + 2, 11)));
#endif
  // An embedded old-style comment is never claimed: the comment is a "CMT" block.
  EXPECT_EQ(U16(BuildMainHeader(OldCommentFlag), 3), 0);

  // With the version flag, one extra byte at offset 13 holds the version, which makes the header
  // 14 bytes.
  std::vector<uint8_t> encrypted = BuildMainHeader(HeadersEncryptedFlag | EncryptVersionFlag, 36);
  ASSERT_EQ(encrypted.size(), 14u);
  EXPECT_EQ(U16(encrypted, 5), 14);
  EXPECT_EQ(encrypted[13], 36);
  EXPECT_EQ(U16(encrypted, 0), ExpectedHeaderCrc(encrypted));
}

TEST(PackBlockWriter, EndHeaderCarriesVolumeNumberOnlyWhenFlagged) {
  // Without the volume-number flag, the number 5 is dropped and the header is only the 7-byte
  // base.
  std::vector<uint8_t> plain = BuildEndHeader(0, 5);
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_EQ(plain[2], 0x7B);
  EXPECT_EQ(U16(plain, 5), 7);
  EXPECT_EQ(U16(plain, 0), ExpectedHeaderCrc(plain));

  std::vector<uint8_t> volume = BuildEndHeader(NextVolumeFlag | EndVolumeNumberFlag, 0x0203);
  ASSERT_EQ(volume.size(), 9u);
  EXPECT_EQ(U16(volume, 3), 0x0009);
  EXPECT_EQ(U16(volume, 5), 9);
  // The number is stored little-endian at offset 7, adding 2 bytes to the header.
  EXPECT_EQ(U16(volume, 7), 0x0203);
  EXPECT_EQ(U16(volume, 0), ExpectedHeaderCrc(volume));
}

TEST(PackBlockWriter, FileHeaderFieldsSitAtTheirOffsets) {
  EntryFields fields;
  fields.flags = UnicodeNameFlag | SplitAfterFlag;
  fields.packedSize = 0x11223344;
  fields.unpackedSize = 0x55667788;
  fields.hostSystem = 2;
  fields.dataCrc = 0xCAFEBABE;
  fields.dosTime = 0x5A8C6B21;
  fields.unpackVersion = 29;
  fields.method = 0x30;
  fields.attributes = 0x21;
  fields.nameField = {'a', 0, 1, 2};
  std::vector<uint8_t> header = BuildEntryHeader(fields);
  // The 32-byte base plus the 4 name bytes, with no flag that adds fields.
  ASSERT_EQ(header.size(), 32u + 4u);
  EXPECT_EQ(header[2], 0x74);
  EXPECT_EQ(U16(header, 3), UnicodeNameFlag | SplitAfterFlag);
  EXPECT_EQ(U16(header, 5), 36);
  EXPECT_EQ(U32(header, 7), 0x11223344u);
  EXPECT_EQ(U32(header, 11), 0x55667788u);
  EXPECT_EQ(header[15], 2);
  EXPECT_EQ(U32(header, 16), 0xCAFEBABEu);
  EXPECT_EQ(U32(header, 20), 0x5A8C6B21u);
  EXPECT_EQ(header[24], 29);
  EXPECT_EQ(header[25], 0x30);
  EXPECT_EQ(U16(header, 26), 4);
  EXPECT_EQ(U32(header, 28), 0x21u);
  EXPECT_EQ(std::vector<uint8_t>(header.begin() + 32, header.end()), fields.nameField);
  EXPECT_EQ(U16(header, 0), ExpectedHeaderCrc(header));
}

TEST(PackBlockWriter, LargeEntryPutsHighSizesBeforeNameThenSaltThenTime) {
  EntryFields fields;
  fields.large = true;
  fields.packedSize = 0x0000000312345678ull;
  fields.unpackedSize = 0x0000000487654321ull;
  fields.nameField = {'x'};
  fields.hasSalt = true;
  for (int i = 0; i < 8; i++) fields.salt[i] = static_cast<uint8_t>(0xA0 + i);
  fields.extTime = {0x00, 0x80};
  std::vector<uint8_t> header = BuildEntryHeader(fields);
  ASSERT_EQ(header.size(), 40u + 1 + 8 + 2);
  // LargeFlag, SaltFlag and ExtTimeFlag are set from `large`, `hasSalt` and `extTime`. The flags
  // field on the input is left at its default.
  EXPECT_EQ(U16(header, 3), LargeFlag | SaltFlag | ExtTimeFlag);
  EXPECT_EQ(U32(header, 7), 0x12345678u);
  EXPECT_EQ(U32(header, 11), 0x87654321u);
  // High halves at 32 and 36 push the name to 40, the 8 salt bytes to 41 to 48, and the 2 time
  // bytes to 49.
  EXPECT_EQ(U32(header, 32), 3u);
  EXPECT_EQ(U32(header, 36), 4u);
  EXPECT_EQ(header[40], 'x');
  EXPECT_EQ(header[41], 0xA0);
  EXPECT_EQ(header[48], 0xA7);
  EXPECT_EQ(U16(header, 49), 0x8000);
  EXPECT_EQ(U16(header, 0), ExpectedHeaderCrc(header));
}

TEST(PackBlockWriter, RefusesLayoutsAReaderWouldMisread) {
  EntryFields big;
  big.nameField = {'x'};
  big.unpackedSize = 0x100000000ull;  // needs the high fields
  // A size above 32 bits without `large` would lose its high half, so the builder returns an empty
  // header.
  EXPECT_TRUE(BuildEntryHeader(big).empty());

  // Service data is sized without the high fields or the time: either would be
  // read back as service data.
  EntryFields service;
  service.blockType = kServiceBlock;
  service.nameField = {'C', 'M', 'T'};
  service.extTime = {0x00, 0x80};
  EXPECT_TRUE(BuildEntryHeader(service).empty());

  EntryFields longName;
  // 32 + (0xFFFF - 31) = 65536 bytes, one more than the 16-bit size field can hold.
  longName.nameField.assign(0xFFFF - 31, 'n');
  EXPECT_TRUE(BuildEntryHeader(longName).empty());
}

TEST(PackBlockWriter, DosTimePacksFieldsAndClampsOutsideItsRange) {
  struct Case {
    PackTime time;
    uint32_t dos;
  } cases[] = {
      {{2026, 12, 13, 0, 15, 31, 0}, (46u << 25) | (12u << 21) | (13u << 16) | (15u << 5) | 15u},
      {{1980, 1, 1, 0, 0, 0, 0}, (1u << 21) | (1u << 16)},
      {{1970, 6, 1, 12, 0, 0, 0}, (1u << 21) | (1u << 16)},
      {{2200, 1, 1, 0, 0, 0, 0},
       (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
  };
  // Times before 1980 clamp to 1980-01-01 00:00. Times past the last year the field can hold (1980
  // + 127) clamp to its greatest value, with 29 as the half-seconds.
  for (const Case& c : cases) EXPECT_EQ(PackDosTime(c.time), c.dos) << c.time.year;
}

TEST(PackBlockWriter, ExtendedTimeStoresOddSecondAndHighFractionBytes) {
  struct Case {
    const char* what;
    PackTime modified;
    PackTime created;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"even second, no fraction", {2020, 1, 2, 3, 4, 6, 0}, {}, {0x00, 0x80}},
      {"odd second, three bytes", {2020, 1, 2, 3, 4, 7, 0x123456}, {},
       {0x00, 0xF0, 0x56, 0x34, 0x12}},
      {"low byte zero: two bytes", {2020, 1, 2, 3, 4, 6, 0x123400}, {}, {0x00, 0xA0, 0x34, 0x12}},
      {"only the top byte", {2020, 1, 2, 3, 4, 6, 0x120000}, {}, {0x00, 0x90, 0x12}},
      {"creation time carries its own DOS time",
       {},
       {2020, 1, 2, 3, 4, 6, 0},
       {0x00, 0x08, 0x83, 0x18, 0x22, 0x50}},
      {"before 1980: clamped, no second or fraction", {1975, 1, 1, 0, 0, 1, 5}, {}, {0x00, 0x80}},
  };
  for (const Case& c : cases) {
    // Slot 0 is the modification time and slot 1 the creation time. The other two are left at
    // their defaults.
    PackTime times[4] = {c.modified, c.created, PackTime(), PackTime()};
    EXPECT_EQ(EncodeExtTime(times), c.bytes) << c.what;
  }
  PackTime none[4];
  // When every slot is default, no field is written at all.
  EXPECT_TRUE(EncodeExtTime(none).empty());
}

std::u16string DecodeWithReader(const std::vector<uint8_t>& field) {
  // The reader hands its whole 4096-byte raw name buffer to the decoder.
  std::vector<char> raw(4096, 0);
  size_t narrowLength = 0;
  while (narrowLength < field.size() && field[narrowLength] != 0) narrowLength++;
  for (size_t i = 0; i < narrowLength; i++) raw[i] = static_cast<char>(field[i]);
  WChar out[kWideNameSize];
  DecodeWideName(raw.data(), field.data() + narrowLength + 1, field.size() - narrowLength - 1,
                 out, kWideNameSize);
  return std::u16string(out);
}

TEST(PackNameField, CopiedRunMatchesTheFormatsWorkedExample) {
  // Narrow "abc", wide "abc": high byte 0, flag byte 0xC0 (a copy run), L = 1.
  EXPECT_EQ(EncodeWideName("abc", u"abc"), (std::vector<uint8_t>{0x00, 0xC0, 0x01}));
}

TEST(PackNameField, PlainAsciiNamesHaveNoWidePart) {
  NameField field;
  ASSERT_TRUE(BuildNameField(u"dir\\file name.txt", field));
  EXPECT_FALSE(field.unicode);
  EXPECT_EQ(std::string(field.bytes.begin(), field.bytes.end()), "dir\\file name.txt");
}

TEST(PackNameField, WideNamesSurviveTheReadersDecoder) {
  const std::u16string names[] = {
      u"\u00e9t\u00e9.txt",                         // Latin-1 range: one-byte units
      u"\u0416\u0443\u0440\u043d\u0430\u043b\\a",   // one shared high byte
      u"mix \u4e2d\u6587 \u0391\u03b2 \u20ac",     // several high bytes
      u"\U0001F600 emoji\\deep\\name",             // a surrogate pair
      std::u16string(300, u'\u00fc') + u"x",       // runs longer than one opcode covers
      u"ab\u00e9" + std::u16string(200, u'z'),     // a copy run longer than 129
  };
  for (const std::u16string& name : names) {
    NameField field;
    ASSERT_TRUE(BuildNameField(name, field));
    EXPECT_TRUE(field.unicode);
    // A wide name needs the zero byte that separates the narrow part from the wide encoding.
    ASSERT_NE(std::find(field.bytes.begin(), field.bytes.end(), 0), field.bytes.end());
    EXPECT_EQ(DecodeWithReader(field.bytes), name);
  }
}

TEST(PackNameField, RefusesNamesAReaderWouldCut) {
  NameField field;
  EXPECT_FALSE(BuildNameField(u"", field));
  // 1023 units is the longest name accepted. 1024 is refused whether the units are ASCII or wide.
  EXPECT_TRUE(BuildNameField(std::u16string(1023, u'a'), field));
  EXPECT_FALSE(BuildNameField(std::u16string(1024, u'a'), field));
  EXPECT_FALSE(BuildNameField(std::u16string(1024, u'\u00e9'), field));
}

}  // namespace
