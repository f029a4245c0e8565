/*
 * Decides how a comment file's bytes are stored. A UTF-16 byte-order mark, little- or big-endian,
 * gives UTF-16LE units with the mark dropped. Otherwise a UTF-8 mark is skipped, and plain ASCII
 * or bytes that are not valid UTF-8 are kept as narrow bytes. Valid UTF-8 is converted to UTF-16LE
 * units.
 */
#include "pack/comment_text.h"

#include <string>

#include "pack/input_scan.h"

namespace {

// Checks only that each lead byte falls in an allowed range and that every continuation byte has
// the form 10xxxxxx; a sequence cut off by the end of the bytes fails.
bool IsValidUtf8(const std::vector<uint8_t>& bytes, size_t start) {
  size_t i = start;
  while (i < bytes.size()) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      i++;
      continue;
    }
    size_t extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    // With i + extra equal to the size, the last continuation byte would lie past the end.
    if (extra == 0 || i + extra >= bytes.size()) return false;
    for (size_t k = 1; k <= extra; k++) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::vector<uint8_t> UnitsToBytes(const std::u16string& units) {
  std::vector<uint8_t> out;
  out.reserve(units.size() * 2);
  for (char16_t unit : units) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return out;
}

}  // namespace

CommentBytes PrepareComment(const std::vector<uint8_t>& file) {
  CommentBytes result;
  const size_t size = file.size();
  if (size >= 2 && (file[0] == 0xFF && file[1] == 0xFE)) {
    result.unicode = true;
    // An odd last byte is no unit; readers drop it too.
    result.bytes.assign(file.begin() + 2, file.begin() + 2 + ((size - 2) & ~size_t(1)));
    return result;
  }
  // Big-endian units are swapped pair by pair, and the loop condition drops an odd last byte.
  if (size >= 2 && (file[0] == 0xFE && file[1] == 0xFF)) {
    result.unicode = true;
    for (size_t i = 2; i + 1 < size; i += 2) {
      result.bytes.push_back(file[i + 1]);
      result.bytes.push_back(file[i]);
    }
    return result;
  }
  size_t start = 0;
  if (size >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) start = 3;
  bool ascii = true;
  for (size_t i = start; i < size && ascii; i++) ascii = file[i] < 0x80;
  // ASCII needs no conversion, and invalid UTF-8 is taken to be ANSI text already.
  if (ascii || !IsValidUtf8(file, start)) {
    result.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    return result;
  }
  result.unicode = true;
  result.bytes = UnitsToBytes(FromUtf8(std::string(file.begin() + static_cast<std::ptrdiff_t>(start), file.end())));
  return result;
}
