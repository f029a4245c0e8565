// The text panel's conversions: what the browser view or the plain-text fallback
// ends up showing for a script's Text, the licence and the help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/html_text.h"
#include "platform/memory.h"

namespace {

const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string Plain(const std::string& text) {
  char* plain = HtmlToPlain(text.c_str());
  EXPECT_NE(plain, nullptr);
  std::string result = plain != nullptr ? plain : "";
  MemFree(plain);
  return result;
}

std::string ToHtml(const std::string& text) {
  std::vector<char> buffer(HtmlBufferSize(text.size()));
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  EXPECT_TRUE(PlainToHtml(buffer.data(), buffer.size()));
  return buffer.data();
}

std::string Document(const std::string& text, bool utf8) {
  std::vector<char> buffer(HtmlBufferSize(text.size()), 0);
  size_t length = BuildHtmlDocument(text.c_str(), utf8, buffer.data());
  EXPECT_EQ(length, strlen(buffer.data()));
  return buffer.data();
}

TEST(HtmlText, OnlyAClosingTagMakesATextHtml) {
  struct {
    const char* text;
    bool html;
  } cases[] = {
      {"a</b>", true},
      {"x </table > y", true},
      {"<b>bold", false},
      {"a < / b", false},
      {"</", false},
      {"</>", true},                                   // '>' two steps after the '<'
      {"<//", false},
      {"</abcdefghijklmnopq>", true},                  // '>' at offset 19
      {"</abcdefghijklmnopqr>", false},                // offset 20 is too far
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHtml(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainTextBecomesStyledHtml) {
  struct {
    const char* text;
    std::string html;
  } cases[] = {
      {"a\r\nb", "a\r\nb"},                        // a single line break is white space
      {"a\r\n\r\nb", "a<br>b"},
      {"a\r\n\r\n\r\n\r\nb", "a<br><br><br>b"},    // n pairs give n - 1 breaks
      {"a   b", "a &nbsp;&nbsp;b"},
      {"  ", " &nbsp;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHtml(c.text), kStyle + c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlRefusesABufferTooSmall) {
  std::string text = "a    b";
  // Three doubled spaces grow by five bytes each; one byte short of the result.
  std::vector<char> buffer((sizeof(kStyle) - 1) + text.size() + 3 * 5);
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  EXPECT_FALSE(PlainToHtml(buffer.data(), buffer.size()));
  EXPECT_STREQ(buffer.data(), "a    b");
  buffer.push_back(0);
  EXPECT_TRUE(PlainToHtml(buffer.data(), buffer.size()));
  EXPECT_EQ(std::string(buffer.data()), kStyle + std::string("a &nbsp;&nbsp;&nbsp;b"));
}

TEST(HtmlText, HtmlToPlainForTheFallback) {
  struct {
    const char* html;
    const char* plain;
  } cases[] = {
      {"x<br>y</p>z", "x\r\ny\r\n\r\nz"},
      {"<style>p{x:1}</style>a</b>", "a"},
      {"<STYLE>p{x:1}</Style>a</b>", "a"},
      {"<style>never closed a</b>", ""},
      {"a&amp;b</b>", "ab"},
      {"a&nbsp;b</b>", "ab"},                        // an entity goes, it is not a space
      {"a & b</b>", "a & b"},                        // no ';' within reach
      {"a\r\n\r\nb</b>", "a b"},                     // line ends are white space in HTML
      {"a\r\nb & c  d", "a\r\nb & c d"},             // plain: only spaces collapse
      {"a<b unterminated", "a"},
      {"   </b>  x", " x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Plain(c.html), c.plain) << c.html;
}

TEST(HtmlText, TheDefaultHelpTextReadsAsPlainLines) {
  // The help text as the start dialog assembles it, each piece after a space.
  std::string help =
      " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"
      " <li>Use <b>Browse</b> button to select the destination"
      " folder from the folders tree. It can be also entered"
      " manually.</lI><br><br>"
      " <lI>If the destination folder does not exist, it will be"
      " created automatically before extraction.</lI></ul>";
  EXPECT_EQ(Plain(help),
            " Press Install button to start extraction.\r\n\r\n Use Browse button to select the "
            "destination folder from the folders tree. It can be also entered manually.\r\n\r\n "
            "If the destination folder does not exist, it will be created automatically before "
            "extraction.");
}

TEST(HtmlText, DocumentFrame) {
  const std::string head =
      "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  struct {
    const char* text;
    bool utf8;
    std::string document;
  } cases[] = {
      {"<b>x</b>", false, "<html><b>x</b></html>"},
      {"<b>x</b>", true, "<html>" + head + "<b>x</b></html>"},
      // The text's own frame is kept and not closed a second time.
      {"  <HTML><b>x</b></html>", false, "<html><b>x</b></html>"},
      {"<html><p>x</p>", true, "<html>" + head + "<p>x</p>"},
      // Plain text: the whole document goes through the plain conversion.
      {"a  b", false, kStyle + std::string("<html>a &nbsp;b</html>")},
      {"  <html>a", false, kStyle + std::string("<html>a")},
  };
  for (const auto& c : cases) EXPECT_EQ(Document(c.text, c.utf8), c.document) << c.text;
}

TEST(HtmlText, WorstCaseDocumentFitsItsBuffer) {
  // Nothing but spaces: every byte but the first grows sixfold, with the frame.
  std::string spaces(5000, ' ');
  std::string document = Document(spaces, true);
  EXPECT_LT(document.size() + 1, HtmlBufferSize(spaces.size()));
  EXPECT_EQ(document.compare(0, sizeof(kStyle) - 1, kStyle), 0);
}

}  // namespace
