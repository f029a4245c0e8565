// The POSIX code-page tables against the C library's iconv, an independent
// implementation of the same published tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/os.h"

namespace {

// The UTF-16 unit iconv gives for one byte, or -1 when it refuses the byte.
int IconvUnit(const char* codePage, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in = static_cast<char>(byte);
  char* inPtr = &in;
  size_t inLeft = 1;
  unsigned char out[8];
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof(out);
  size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || sizeof(out) - outLeft != 2) return -1;
  return out[0] | (out[1] << 8);
}

TEST(PlatformCodePageOracle, TablesAgreeWithIconv) {
  struct Page {
    const char* iconvName;
    uint32_t codePage;
  };
  const Page pages[] = {{"CP1252", kCpAcp}, {"CP437", kCpOemcp}};
  for (const Page& page : pages) {
    if (IconvUnit(page.iconvName, 'A') < 0) GTEST_SKIP() << "iconv lacks " << page.iconvName;
    int compared = 0;
    for (int b = 0; b < 256; b++) {
      int expected = IconvUnit(page.iconvName, static_cast<uint8_t>(b));
      if (expected < 0) continue;  // undefined in iconv's table (1252's five holes)
      char in = static_cast<char>(b);
      WChar unit = 0;
      OsMultiByteToWideChar(page.codePage, 0, &in, 1, &unit, 1);
      EXPECT_EQ(unit, expected) << page.iconvName << " byte " << b;
      compared++;
    }
    EXPECT_GE(compared, 251);
  }
}

}  // namespace
