/*
 * Converts between what the user types and the engine's name and password buffers, and turns
 * engine text back into UTF-8 for the terminal. MakeEngineName fills the wide buffer first and
 * derives the narrow ANSI form from it. The code-page readers convert through UTF-16 on the way to
 * UTF-8. PasswordToEngine accepts only text that DecodeUtf8Strict passes.
 */
#include "cli/engine_names.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "cli/native_args.h"
#include "crypt/secure_wipe.h"
#include "pack/input_scan.h"
#include "platform/os.h"

bool MakeEngineName(const std::u16string& name, EngineName& out) {
  out = EngineName();
  // The comparison uses >= so that a slot stays free for the terminating zero.
  if (name.size() >= kWideNameSize) return false;
  name.copy(out.wide, name.size());
  out.wide[name.size()] = 0;
  // An empty name succeeds with both buffers left zeroed by the reset above.
  if (name.empty()) return true;
  bool usedDefault = false;
  // A length of -1 converts up to and including the terminator. Characters with no ANSI form
  // become "?", and because usedDefault is not checked, such a lossy name still counts as success.
  int length = OsWideCharToMultiByte(kCpAcp, 0, out.wide, -1, out.narrow, kNameSize, "?",
                                     &usedDefault);
  return length > 0;
}

namespace {

std::string CodePageToUtf8(uint32_t codePage, const char* text, size_t length) {
  if (length == 0) return std::string();
  std::vector<WChar> wide(length + 1);
  int units = OsMultiByteToWideChar(codePage, 0, text, static_cast<int>(length), wide.data(),
                                    static_cast<int>(wide.size()));
  // If the conversion fails, the raw bytes are returned unchanged rather than an empty string.
  if (units <= 0) return std::string(text, length);
  return ToUtf8(std::u16string(wide.data(), static_cast<size_t>(units)));
}

}  // namespace

std::string AnsiToUtf8(const char* text, size_t length) {
  return CodePageToUtf8(kCpAcp, text, length);
}

std::string OemToUtf8(const char* text) { return CodePageToUtf8(kCpOemcp, text, strlen(text)); }

bool DecodeUtf8Strict(const std::string& text, std::u16string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    // Rejecting the leads C0, C1 and F5 and above rules out overlong two-byte forms. For example,
    // "é" is C3 A9: one extra byte, so c = 0x03<<6 | 0x29 = 0xE9.
    int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
              : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return false;
    uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 7;
    for (int k = 1; k <= extra; k++) {
      uint8_t next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Shortest form only, no surrogate halves, nothing past U+10FFFF.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000))
      return false;
    i += static_cast<size_t>(extra) + 1;
    // U+1F600 becomes 0xF600 after the subtraction, which gives the pair D83D DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

bool PasswordToEngine(const std::string& given, WChar* out, size_t size, std::string& problem) {
  // The output is cleared first, so every refused password leaves `out` empty.
  if (size > 0) out[0] = 0;
  std::u16string wide;
  bool ok = false;
  if (given.empty()) {
    problem = "the password is empty";
  } else if (!DecodeUtf8Strict(given, wide)) {
    problem = "the password is not valid UTF-8 text (check the terminal's or the file's "
              "character set)";
  } else if (wide.find(u'\0') != std::u16string::npos) {
    problem = "the password holds a zero character";
  } else if (wide.size() >= size || wide.size() >= kPasswordSize) {
    problem = "the password is too long (at most 127 UTF-16 units: 127 characters of most "
              "scripts, fewer for characters outside the Basic Multilingual Plane)";
  } else {
    wide.copy(out, wide.size());
    out[wide.size()] = 0;
    ok = true;
  }
  // The decoded copy is cleared before it is freed.
  std::fill(wide.begin(), wide.end(), u'\0');
  return ok;
}
