// String primitives, formatting, UTF-8 decoding, wide/ANSI conversion limits and
// double-byte stepping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/strings.h"

namespace {

// Copies the wide string up to its terminator so gtest can compare and print it.
std::u16string Wide(const WChar* w) { return std::u16string(w); }

// Installs a double-byte lead table for one test (bytes 0x81..0x9F and 0xE0..0xFC
// lead, as in the Japanese code page) and restores the real one afterwards.
class ScopedLeadBytes {
 public:
  // saved_ copies the whole table before all 256 entries are overwritten. Setting multiByte turns
  // lead lookups on; the SingleByteCodePage test shows they are ignored while it is 0.
  ScopedLeadBytes() : saved_(leadByteTable) {
    for (int c = 0; c < 256; c++)
      leadByteTable.lead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    leadByteTable.multiByte = 1;
  }
  ~ScopedLeadBytes() { leadByteTable = saved_; }

 private:
  LeadByteTable saved_;
};

// These return 0 or -1 only, whichever string sorts first.
TEST(PlatformStrings, EqualityTestsGiveZeroOrMinusOneNeverAnOrder) {
  EXPECT_EQ(StrEqual("abc", "abc"), 0);
  EXPECT_EQ(StrEqual("abc", "abd"), -1);
  EXPECT_EQ(StrEqual("abd", "abc"), -1);
  EXPECT_EQ(StrEqual("ab", "abc"), -1);
  EXPECT_EQ(StrEqualN("abcX", "abcY", 3), 0);
  EXPECT_EQ(StrEqualN("ab", "ab", 10), 0);  // equal up to a terminator met before n
  EXPECT_EQ(StrEqualN("ab", "abc", 10), -1);
  // BytesEqual compares all n bytes, embedded zeros included.
  EXPECT_EQ(BytesEqual("a\0b", "a\0c", 3), -1);
  EXPECT_EQ(BytesEqual("a\0b", "a\0b", 3), 0);
}

// CopyStringN writes no terminator when n runs out first. With a shorter source it stops right
// after the terminator and pads nothing, so dst[3] keeps 'Z'. CopyString returns a pointer to the
// terminator it wrote, while CopyWide returns one unit past it. AppendString returns the start of
// dst.
TEST(PlatformStrings, CopiesTerminateOnlyWhereTheContractSays) {
  char dst[8];
  memset(dst, 'Z', sizeof(dst));
  CopyStringN(dst, "abc", 3);
  EXPECT_EQ(std::string(dst, 4), "abcZ");  // n reached first: no terminator
  memset(dst, 'Z', sizeof(dst));
  CopyStringN(dst, "ab", 6);
  EXPECT_EQ(std::string(dst, 4), std::string("ab\0Z", 4));  // stops after the terminator
  char* end = CopyString(dst, "xyz");
  EXPECT_EQ(end, dst + 3);
  EXPECT_EQ(std::string(AppendString(dst, "12")), "xyz12");

  WChar w[8];
  for (WChar& c : w) c = 'Z';
  CopyWideN(w, u"abc", 3);
  EXPECT_EQ(w[3], u'Z');
  EXPECT_EQ(CopyWide(w, u"ab"), w + 3);  // just past the copied terminator
}

TEST(PlatformStrings, MoveBytesHandlesOverlapBothWays) {
  char up[] = "abcdef";
  // This behaves like memmove. Moving 4 bytes from "abcdef" two places up gives "ab" followed by
  // "abcd".
  MoveBytes(up + 2, up, 4);
  EXPECT_STREQ(up, "ababcd");
  char down[] = "abcdef";
  MoveBytes(down, down + 2, 4);
  EXPECT_STREQ(down, "cdefef");
}

// FindChar never matches the terminator, unlike strchr. ParseDecimal reads leading digits only and
// takes no sign, so "-5" gives 0.
TEST(PlatformStrings, FindersAndDecimals) {
  const char* s = "a.b.c";
  EXPECT_EQ(FindChar(s, '.'), s + 1);
  EXPECT_EQ(FindLastChar(s, '.'), s + 3);
  EXPECT_EQ(FindChar(s, 0), nullptr);  // the terminator is never found
  EXPECT_EQ(FindAnyOf(s, "xc"), s + 4);
  EXPECT_EQ(ParseDecimal("123abc"), 123u);
  EXPECT_EQ(ParseDecimal("-5"), 0u);
  EXPECT_EQ(ParseWideDecimal(u"42;"), 42u);
  const WChar* w = u"a;b;c";
  EXPECT_EQ(FindLastWideChar(w, ';'), w + 3);
  EXPECT_EQ(FindAnyWide(w, u"bc"), w + 2);
}

// The lambda checks each returned length against strlen at once, before b is reused by the next
// call. %S converts a wide argument to ANSI, and a null %s prints "(null)".
TEST(PlatformStrings, FormatStringConversions) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  char b[1024];
  std::vector<Case> cases;
  auto add = [&](const char* expected, int length) {
    EXPECT_EQ(length, static_cast<int>(strlen(b)));
    cases.push_back({expected, b});
  };
  add("x=-42 y=17 z=ff Z=FF", FormatString(b, "x=%d y=%u z=%x Z=%X", -42, 17u, 255u, 255u));
  add("[  ab][ab  ][007]", FormatString(b, "[%4s][%-4s][%03d]", "ab", "ab", 7));
  add("abc(2).txt", FormatString(b, "%.*s(%d)%s", 3, "abcdef", 2, ".txt"));
  add("18446744073709551615", FormatString(b, "%I64u", 18446744073709551615ull));
  add("-9223372036854775808", FormatString(b, "%lld", -9223372036854775807ll - 1));
  add("100%", FormatString(b, "100%%"));
  add("C:\\", FormatString(b, "%c:\\", 'C'));
  add("wide:\xE9t\xE9", FormatString(b, "wide:%S", u"\u00E9t\u00E9"));
  add("(null)", FormatString(b, "%s", static_cast<const char*>(nullptr)));
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// FormatString caps its output at 1023 characters plus the terminator and returns the capped
// length. FormatStringN with n of 5 keeps 4 digits and the terminator. A width of 2000000000 is
// clipped to n minus 1, so the call returns 7.
TEST(PlatformStrings, FormatStringNeverWritesPastItsLimit) {
  std::string longArg(5000, 'a');
  std::vector<char> big(1100, 'Z');
  int length = FormatString(big.data(), "%s%s", longArg.c_str(), longArg.c_str());
  EXPECT_EQ(length, 1023);
  EXPECT_EQ(big[1023], 0);
  EXPECT_EQ(big[1024], 'Z');

  char small[8];
  memset(small, 'Z', sizeof(small));
  EXPECT_EQ(FormatStringN(small, 5, "%d", 123456789), 4);
  EXPECT_STREQ(small, "1234");
  EXPECT_EQ(small[5], 'Z');
  // A huge width is clipped, not looped over.
  EXPECT_EQ(FormatStringN(small, 8, "%*d", 2000000000, 1), 7);
}

// The capacity counts the terminator. Decoding stops at the first bad sequence and keeps what came
// before it. Overlong forms and encoded surrogates are let through. A surrogate pair is written
// whole or not at all: "A" plus a pair needs 4 units with the terminator, so a capacity of 3 keeps
// only "A".
TEST(PlatformStrings, Utf8ToWideFollowsTheDecodingRules) {
  struct Case {
    const char* name;
    std::string input;
    size_t capacity;
    std::u16string expected;
  };
  const Case cases[] = {
      {"three-byte euro", "\xE2\x82\xAC", 16, u"\u20AC"},
      {"four-byte to a surrogate pair", "\xF0\x9F\x98\x80", 16, u"\xD83D\xDE00"},
      {"stray continuation stops", "A\x80" "B", 16, u"A"},
      {"capacity 2 keeps one unit", "AB", 2, u"A"},
      {"pair needs two units of room", "A\xF0\x9F\x98\x80", 3, u"A"},
      {"overlong form passes", "\xC0\x81", 16, u"\x0001"},
      {"encoded surrogate passes", "\xED\xA0\x80", 16, u"\xD800"},
      {"above U+10FFFF stops", "A\xF4\x90\x80\x80", 16, u"A"},
      {"F8 lead stops", "A\xF8\x88\x80\x80\x80", 16, u"A"},
      {"truncated sequence at end", "A\xE2\x82", 16, u"A"},
      {"wrong continuation", "A\xC3(", 16, u"A"},
      {"two-byte", "\xC3\xA9t\xC3\xA9", 16, u"\u00E9t\u00E9"},
      {"capacity 1 gives empty", "ABC", 1, u""},
  };
  for (const Case& c : cases) {
    std::vector<WChar> out(c.capacity + 4, 0x5A5A);
    Utf8ToWide(c.input.c_str(), out.data(), c.capacity);
    EXPECT_EQ(Wide(out.data()), c.expected) << c.name;
    // The unit at the capacity index must keep its fill, proving nothing past the capacity was
    // written.
    EXPECT_EQ(out[c.capacity], 0x5A5A) << c.name << ": wrote past the capacity";
  }
}

TEST(PlatformStrings, Utf8ToWideNeverReadsPastTheTerminator) {
  // Each buffer ends right after its terminator; ASan catches a read beyond.
  const std::vector<std::string> inputs = {"\xC3", "\xE2\x82", "\xF0\x9F\x98"};
  for (const std::string& input : inputs) {
    std::vector<char> exact(input.begin(), input.end());
    exact.push_back(0);
    WChar out[8];
    Utf8ToWide(exact.data(), out, 8);
    EXPECT_EQ(out[0], 0);
  }
}

// Each unit is written as its low byte then its high byte, so 0x20AC becomes AC 20. The zero unit
// becomes two zero bytes and copying stops there, so byte 8 keeps 0xEE. Reading back stops at
// index 3, leaving back[4] untouched.
TEST(PlatformStrings, BytePairsRoundTripAndStopAtTheZeroUnit) {
  const WChar text[] = u"p\u00E4\u20AC";
  uint8_t bytes[16];
  memset(bytes, 0xEE, sizeof(bytes));
  WideToBytePairs(text, bytes, 8);
  const uint8_t expected[] = {'p', 0, 0xE4, 0, 0xAC, 0x20, 0, 0, 0xEE};
  EXPECT_EQ(0, memcmp(bytes, expected, sizeof(expected)));
  WChar back[8];
  for (WChar& c : back) c = 0x7777;
  BytePairsToWide(bytes, back, 8);
  EXPECT_EQ(Wide(back), Wide(text));
  EXPECT_EQ(back[4], 0x7777);
}

// A cut copy returns false yet still holds 1023 characters and a terminator inside the capacity.
TEST(PlatformStrings, ConversionsTruncateToTheCapacityAndSayso) {
  std::u16string longWide(2000, u'x');
  std::vector<char> narrow(1024 + 8, 'Z');
  EXPECT_FALSE(WideToAnsi(longWide.c_str(), narrow.data(), 1024));
  EXPECT_EQ(strlen(narrow.data()), 1023u);
  EXPECT_EQ(narrow[1024], 'Z');

  std::string longNarrow(2000, 'y');
  std::vector<WChar> wide(1024 + 8, 0x5A5A);
  EXPECT_FALSE(AnsiToWide(longNarrow.c_str(), wide.data(), 1024));
  EXPECT_EQ(WideLength(wide.data()), 1023u);
  EXPECT_EQ(wide[1024], 0x5A5A);

  char fits[8];
  EXPECT_TRUE(WideToAnsi(u"abc", fits, sizeof(fits)));
  EXPECT_STREQ(fits, "abc");
  // A surrogate pair at the cut is dropped whole.
  char cut[3];
  EXPECT_FALSE(WideToAnsi(u"a\xD83D\xDE00z", cut, sizeof(cut)));
  EXPECT_STREQ(cut, "a");
}

TEST(PlatformStrings, UnmappableCharactersBecomeTheDefaultCharacter) {
  char out[16];
  WideToAnsi(u"a\u4E2Db", out, sizeof(out));
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[2], 'b');
  // The unmappable character becomes one non-zero byte, so the string length stays 3.
  EXPECT_NE(out[1], 0);
  EXPECT_EQ(strlen(out), 3u);
}

TEST(PlatformStrings, DoubleByteStepping) {
  ScopedLeadBytes japanese;
  // 0x83 0x5C is one character whose trail byte looks like '\'.
  const char s[] = "a\x83\\b\\c";
  // 0x83 is a lead byte in this table, so the step covers it and its trail '\\' together.
  EXPECT_EQ(NextCharPos(s + 1), s + 3);
  EXPECT_EQ(FindCharMb(s, '\\'), s + 4);
  EXPECT_EQ(FindLastCharMb(s, '\\'), s + 4);
  EXPECT_EQ(FindChar(s, '\\'), s + 2);  // the plain scan is fooled
  // A lead byte before the terminator counts as one byte.
  const char tail[] = "x\x83";
  // A lead byte right before the terminator moves one byte only, so stepping never skips the
  // terminator.
  EXPECT_EQ(NextCharPos(tail + 1), tail + 2);
}

TEST(PlatformStrings, SingleByteCodePageNeverConsultsTheLeadTable) {
  LeadByteTable saved = leadByteTable;
  // Every entry is marked as a lead byte, but with multiByte at 0 the table must be ignored; it is
  // restored by hand at the end.
  memset(leadByteTable.lead, 1, sizeof(leadByteTable.lead));
  leadByteTable.multiByte = 0;
  const char s[] = "\x83\\x";
  EXPECT_EQ(NextCharPos(s), s + 1);
  EXPECT_EQ(FindCharMb(s, '\\'), s + 1);
  leadByteTable = saved;
}

// CompareNoCase returns the sign of the order, and ANSI accented letters match their other case.
// CompareNoCaseN stops at a terminator inside n, so a shorter string differs, while two empty
// strings compare equal.
TEST(PlatformStrings, CaseInsensitiveComparison) {
  EXPECT_EQ(CompareNoCase("ReadMe.TXT", "readme.txt"), 0);
  EXPECT_LT(CompareNoCase("a", "B"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_EQ(CompareNoCase("\xE9t\xE9", "\xC9T\xC9"), 0);  // ANSI e-acute, both cases
  EXPECT_EQ(CompareNoCaseN("__QUZ_x", "__quz_", 6), 0);
  EXPECT_NE(CompareNoCaseN("__quz", "__quz_", 6), 0);  // shorter: ends at its terminator
  EXPECT_EQ(CompareNoCaseN("", "", 6), 0);
}

TEST(PlatformStrings, UpperOemCharIsLocaleIndependentForI) {
  // 'i' maps to plain 'I' whatever the locale; byte 0x84 maps through the OEM table to 0x8E.
  EXPECT_EQ(UpperOemChar('i'), 'I');
  EXPECT_EQ(UpperOemChar('d'), 'D');
  EXPECT_EQ(UpperOemChar('1'), '1');
  // OEM a-umlaut (0x84) to OEM A-umlaut (0x8E).
  EXPECT_EQ(static_cast<uint8_t>(UpperOemChar('\x84')), 0x8E);
}

}  // namespace
