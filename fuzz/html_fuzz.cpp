// The text panel's conversions on hostile script texts: nothing may read or write
// outside its buffer, the plain form is never longer than its input, and the
// document always fits the room the browser loader gives it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "installer/html_text.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool utf8 = (data[0] & 1) != 0;
  // Exact-size heap copy without inner zero bytes: a read past the end is caught.
  std::vector<char> text(data + 1, data + size);
  for (char& c : text)
    if (c == 0) c = ' ';
  text.push_back(0);
  size_t length = text.size() - 1;

  char* plain = HtmlToPlain(text.data());
  if (plain == nullptr) abort();
  if (strlen(plain) > length) abort();
  MemFree(plain);

  std::vector<char> html(HtmlBufferSize(length));
  memcpy(html.data(), text.data(), length + 1);
  if (!PlainToHtml(html.data(), html.size())) abort();
  if (strlen(html.data()) >= html.size()) abort();
  // The plain form of the HTML form, as the fallback shows it.
  plain = HtmlToPlain(html.data());
  if (plain == nullptr) abort();
  MemFree(plain);

  std::vector<char> document(HtmlBufferSize(length), 0);
  size_t documentLength = BuildHtmlDocument(text.data(), utf8, document.data());
  if (documentLength >= document.size() || documentLength != strlen(document.data())) abort();
  return 0;
}
