// Which comment files are stored as narrow text and which as UTF-16: readers
// convert only UTF-16 comments to their code page, so guessing wrong shows the
// installation script with broken characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/comment_text.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(PackCommentText, ChoosesNarrowOrUtf16) {
  struct Case {
    const char* what;
    Bytes file;
    bool unicode;
    Bytes stored;
  } cases[] = {
      {"plain ASCII stays as it is", B("Title=A\r\n"), false, B("Title=A\r\n")},
      {"UTF-8 mark on ASCII is dropped", B("\xEF\xBB\xBFok"), false, B("ok")},
      {"UTF-8 text becomes UTF-16", B("\xC3\xA9\xE2\x82\xAC"), true, {0xE9, 0x00, 0xAC, 0x20}},
      {"UTF-8 mark and text", B("\xEF\xBB\xBF\xC3\xA9"), true, {0xE9, 0x00}},
      {"ANSI bytes that are no UTF-8 stay", B("caf\xE9 \x80"), false, B("caf\xE9 \x80")},
      {"a cut UTF-8 sequence is no UTF-8", B("ab\xE2\x82"), false, B("ab\xE2\x82")},
      {"UTF-16LE loses its mark", {0xFF, 0xFE, 'a', 0, 0xAC, 0x20}, true, {'a', 0, 0xAC, 0x20}},
      {"UTF-16LE odd byte dropped", {0xFF, 0xFE, 'a', 0, 'b'}, true, {'a', 0}},
      {"UTF-16BE is turned around", {0xFE, 0xFF, 0, 'a', 0x20, 0xAC}, true, {'a', 0, 0xAC, 0x20}},
      {"empty", {}, false, {}},
  };
  for (const Case& c : cases) {
    CommentBytes result = PrepareComment(c.file);
    EXPECT_EQ(result.unicode, c.unicode) << c.what;
    EXPECT_EQ(result.bytes, c.stored) << c.what;
  }
}

}  // namespace
