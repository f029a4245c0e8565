// Code-page conversions of the OS layer: every byte of the ANSI (1252) and OEM
// (437) code pages, OEM <-> ANSI, and the upper-casing used by the matcher.
#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/strings.h"

namespace {

// The Windows side converts with the system's own tables; they are the ones
// tested here only when the process runs with those code pages.
bool AnsiIs1252() {
  // Probes the process's ANSI code page with one mapping that 1252 defines, byte 0x80 to U+20AC;
  // any other result means the system tables differ, and the tests that need 1252 skip.
  WChar euro[2];
  return OsMultiByteToWideChar(kCpAcp, 0, "\x80", 1, euro, 2) == 1 && euro[0] == 0x20AC;
}
// The same probe for the OEM page: in 437, byte 0xE1 decodes to U+00DF.
bool OemIs437() {
  WChar c[2];
  return OsMultiByteToWideChar(kCpOemcp, 0, "\xE1", 1, c, 2) == 1 && c[0] == 0x00DF;
}

TEST(PlatformCodePage, EveryByteRoundTripsThroughUtf16) {
  struct Page {
    uint32_t codePage;
    bool available;
  };
  // Each page is tested only when its probe passed, so a process with other code pages skips that
  // page quietly instead of failing.
  const Page pages[] = {{kCpAcp, AnsiIs1252()}, {kCpOemcp, OemIs437()}};
  for (const Page& page : pages) {
    if (!page.available) continue;
    // Covers bytes 1 to 255, each converted as a single byte with an explicit count of 1: every
    // one must give exactly one UTF-16 unit and come back as the same byte.
    for (int b = 1; b < 256; b++) {
      char in = static_cast<char>(b);
      WChar unit[2] = {0, 0};
      ASSERT_EQ(OsMultiByteToWideChar(page.codePage, 0, &in, 1, unit, 2), 1) << b;
      char back[2] = {0, 0};
      // Starts true, so the check below proves that the call cleared it rather than never writing
      // it.
      bool usedDefault = true;
      ASSERT_EQ(OsWideCharToMultiByte(page.codePage, 0, unit, 1, back, 2, nullptr, &usedDefault), 1)
          << b;
      EXPECT_EQ(static_cast<uint8_t>(back[0]), b)
          << "code page " << page.codePage << " byte " << b << " unit " << unit[0];
      EXPECT_FALSE(usedDefault) << b;
    }
  }
}

TEST(PlatformCodePage, KnownCharacters) {
  if (!AnsiIs1252() || !OemIs437()) GTEST_SKIP() << "the process does not use 1252/437";
  struct Case {
    uint32_t codePage;
    uint8_t byte;
    WChar unit;
  };
  // The rows for 0x81, 0x8D, 0x8F, 0x90 and 0x9D are bytes that 1252 leaves undefined; they must
  // map to the C1 control of the same value, which is what lets every byte round-trip in the test
  // above.
  const Case cases[] = {
      {kCpAcp, 0x80, 0x20AC}, {kCpAcp, 0x81, 0x0081},  // undefined: the C1 control
      {kCpAcp, 0x8D, 0x008D}, {kCpAcp, 0x8F, 0x008F}, {kCpAcp, 0x90, 0x0090},
      {kCpAcp, 0x9D, 0x009D}, {kCpAcp, 0x9F, 0x0178}, {kCpAcp, 0xE9, 0x00E9},
      {kCpOemcp, 0x80, 0x00C7}, {kCpOemcp, 0xB0, 0x2591}, {kCpOemcp, 0xE1, 0x00DF},
      {kCpOemcp, 0xFF, 0x00A0}, {kCpOemcp, 0x7F, 0x007F}, {kCpOemcp, 0x01, 0x0001},
  };
  for (const Case& c : cases) {
    char in = static_cast<char>(c.byte);
    WChar out[2] = {0, 0};
    OsMultiByteToWideChar(c.codePage, 0, &in, 1, out, 2);
    EXPECT_EQ(out[0], c.unit) << "code page " << c.codePage << " byte " << int(c.byte);
  }
}

TEST(PlatformCodePage, OemAndAnsiConvertEachOther) {
  if (!AnsiIs1252() || !OemIs437()) GTEST_SKIP() << "the process does not use 1252/437";
  // OEM "Gr\x81\xE1e" (u-umlaut, sharp s) is ANSI "Gr\xFC\xDF" + "e".
  char buffer[16];
  // The literal is split in two so that "e" is not read as a further hex digit of \xE1.
  OemToAnsi("Gr\x81\xE1" "e", buffer);
  EXPECT_STREQ(buffer, "Gr\xFC\xDF" "e");
  // Source and destination are the same buffer, so the conversion must work in place.
  AnsiToOem(buffer, buffer);  // in place
  EXPECT_STREQ(buffer, "Gr\x81\xE1" "e");
  // The shared variant writes into a buffer of its own and returns a pointer to it; no caller
  // buffer is needed.
  EXPECT_STREQ(OemToAnsiShared("\x8E" "x"), "\xC4" "x");
  // No ANSI form: a replacement of the same length, never a longer result.
  OemToAnsi("a\xB0z", buffer);
  EXPECT_EQ(strlen(buffer), 3u);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(buffer[2], 'z');
}

TEST(PlatformCodePage, SharedOemBufferTruncatesLongInput) {
  std::string longName(3000, 'n');
  const char* result = OemToAnsiShared(longName.c_str());
  // Input longer than the shared buffer is cut rather than overrun: 3000 characters come back as
  // 1023.
  EXPECT_EQ(strlen(result), 1023u);
}

TEST(PlatformCodePage, UnmappableUtf16GivesTheDefaultCharacter) {
  if (!AnsiIs1252()) GTEST_SKIP();
  // U+4E2D has no 1252 form, so the caller's fallback '#' is written and usedDefault is set.
  const WChar text[] = u"\u4E2D";
  char out[4] = {0, 0, 0, 0};
  bool usedDefault = false;
  char fallback = '#';
  EXPECT_EQ(OsWideCharToMultiByte(kCpAcp, 0, text, 1, out, 4, &fallback, &usedDefault), 1);
  EXPECT_EQ(out[0], '#');
  EXPECT_TRUE(usedDefault);
}

TEST(PlatformCodePage, SizeQueriesAndShortBuffers) {
  WChar wide[4];
  // With no output buffer, the call returns the size needed; a count of -1 means the input ends at
  // its terminator, so "abcdef" needs 6 units plus the terminator, 7.
  EXPECT_EQ(OsMultiByteToWideChar(kCpAcp, 0, "abcdef", -1, nullptr, 0), 7);
  // Four units are too few for 7, so the call returns 0 and sets the insufficient-buffer error
  // checked next.
  EXPECT_EQ(OsMultiByteToWideChar(kCpAcp, 0, "abcdef", -1, wide, 4), 0);
  EXPECT_EQ(OsGetLastError(), kErrorInsufficientBuffer);
  // U+20AC takes three UTF-8 bytes; with the terminator that is 4.
  EXPECT_EQ(OsWideCharToMultiByte(kCpUtf8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
  char utf8[8];
  EXPECT_EQ(OsWideCharToMultiByte(kCpUtf8, 0, u"\u20AC", -1, utf8, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(utf8, "\xE2\x82\xAC");
}

TEST(PlatformCodePage, AnsiUpperCase) {
  if (!AnsiIs1252()) GTEST_SKIP();
  struct Case {
    uint8_t lower;
    uint8_t upper;
  };
  // In 1252, 0xFF uppercases to 0x9F and 0x9A to 0x8A, both outside the Latin-1 layout; 0xF7 and
  // 0xDF have no single-byte capital and stay as they are.
  const Case cases[] = {{'a', 'A'}, {'z', 'Z'}, {'1', '1'}, {0xE9, 0xC9}, {0xFF, 0x9F},
                        {0x9A, 0x8A}, {0xF7, 0xF7}, {0xDF, 0xDF}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint8_t>(UpperAnsiChar(static_cast<char>(c.lower))), c.upper)
        << int(c.lower);
}

}  // namespace
