// Text conversion of the POSIX OS layer: UTF-16 <-> UTF-8, the code pages 1252
// and 437, Windows-form names <-> native paths, case and comparison.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/os_codepages.h"
#include "platform/os_posix_internal.h"

namespace os_posix {

// ---------------------------------------------------------------------------
// Text: UTF-16 <-> UTF-8 and the two single-byte code pages.

// UTF-16 to UTF-8. Lone surrogates are encoded as their own three-byte form so
// that every wide name has a disk name and back. Returns false when it does not
// fit.
bool WideToUtf8(const WChar* src, size_t length, char* out, size_t size, size_t* written) {
  // o counts bytes whether or not out is null, so a call with a null out still reports the full
  // UTF-8 length in *written, and size is then never checked.
  size_t o = 0;
  for (size_t i = 0; i < length; i++) {
    uint32_t c = src[i];
    // A high surrogate joins only with a following low one; for example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate stays as it is and takes the three-byte
    // branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 &&
        src[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i++;
    }
    char buf[4];
    size_t n;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    if (out != nullptr) {
      // The check comes before the copy, so no partial sequence is written; on failure *written is
      // left untouched and out holds only whole characters.
      if (o + n > size) return false;
      memcpy(out + o, buf, n);
    }
    o += n;
  }
  *written = o;
  return true;
}

// One UTF-8 sequence at p (length left `left`); invalid bytes decode as U+FFFD
// one byte at a time. Returns the bytes used.
size_t DecodeUtf8(const uint8_t* p, size_t left, uint32_t* value) {
  // The caller must pass left of at least 1, since p[0] is read unchecked.
  uint32_t lead = p[0];
  size_t need;
  uint32_t v;
  uint32_t minimum;
  if (lead < 0x80) {
    *value = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    v = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    v = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    v = lead & 0x07;
    minimum = 0x10000;
  } else {
    *value = 0xFFFD;
    return 1;
  }
  // need >= left means fewer continuation bytes remain than the lead asks for; for example, E2 82
  // at the end (left 2, need 2) yields U+FFFD for E2 alone, and 82 is then decoded on its own.
  if (need >= left) {
    *value = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i <= need; i++) {
    if ((p[i] & 0xC0) != 0x80) {
      *value = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (p[i] & 0x3F);
  }
  // minimum rejects overlong forms; for example, E0 80 80 builds 0, below 0x800, and so gives
  // U+FFFD.
  if (v < minimum || v > 0x10FFFF) {
    *value = 0xFFFD;
    return 1;
  }
  *value = v;
  return need + 1;
}

// Multi-byte (code page) to UTF-16, counting or storing. Returns units or -1
// when `dst` is too small.
int DecodeCodePage(uint32_t codePage, const char* src, size_t length, WChar* dst, size_t dstSize) {
  size_t o = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  // DecodeUtf8 always consumes at least one byte, so i always advances and the loop ends.
  for (size_t i = 0; i < length;) {
    WChar units[2];
    size_t n = 1;
    if (codePage == kCpUtf8) {
      uint32_t value;
      i += DecodeUtf8(p + i, length - i, &value);
      // Values past the BMP are split into a pair; for example, 0x1F600 gives D83D DE00, which is
      // the reverse of the join in WideToUtf8.
      if (value >= 0x10000) {
        units[0] = static_cast<WChar>(0xD800 + ((value - 0x10000) >> 10));
        units[1] = static_cast<WChar>(0xDC00 + (value & 0x3FF));
        n = 2;
      } else {
        units[0] = static_cast<WChar>(value);
      }
    } else {
      // Any code page other than kCpUtf8 and kCpOemcp uses the 1252 table, and each byte yields
      // exactly one unit.
      units[0] = CodePageToUnicode(codePage == kCpOemcp ? kCodePage437 : kCodePage1252, p[i]);
      i++;
    }
    if (dst != nullptr) {
      // On overflow, -1 is returned and dst keeps the units already stored.
      if (o + n > dstSize) return -1;
      for (size_t k = 0; k < n; k++) dst[o + k] = units[k];
    }
    o += n;
  }
  return static_cast<int>(o);
}

// UTF-16 to a single-byte code page; unmappable characters become `fallback`.
int EncodeCodePage(uint32_t codePage, const WChar* src, size_t length, char* dst, size_t dstSize,
                   char fallback, bool* usedDefault) {
  if (codePage == kCpUtf8) {
    size_t written = 0;
    // With a null dst, size 0 is passed, and WideToUtf8 then only counts.
    if (!WideToUtf8(src, length, dst, dst != nullptr ? dstSize : 0, &written)) return -1;
    return static_cast<int>(written);
  }
  CodePageId page = codePage == kCpOemcp ? kCodePage437 : kCodePage1252;
  size_t o = 0;
  for (size_t i = 0; i < length; i++) {
    WChar unit = src[i];
    int byte = UnicodeToCodePage(page, unit);
    // A negative result is taken to mean that the unit has no byte in the page.
    if (byte < 0) {
      byte = static_cast<uint8_t>(fallback);
      if (usedDefault != nullptr) *usedDefault = true;
      // A surrogate pair is one character and gives one default byte.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 &&
          src[i + 1] <= 0xDFFF)
        i++;
    }
    if (dst != nullptr) {
      if (o + 1 > dstSize) return -1;
      dst[o] = static_cast<char>(byte);
    }
    o++;
  }
  return static_cast<int>(o);
}

// ANSI (1252) or wide to a UTF-8 native path with '/' separators. Refuses what a
// Windows name cannot hold: < > : " | ? * and control characters; `wildcardsInLast`
// lets '*' and '?' through in the last part (listing patterns).
bool CheckWindowsName(const WChar* name, size_t length, bool wildcardsInLast) {
  // lastPart ends as the index just past the last '\\' or '/', or 0 when there is none.
  size_t lastPart = 0;
  for (size_t i = 0; i < length; i++)
    if (name[i] == '\\' || name[i] == '/') lastPart = i + 1;
  for (size_t i = 0; i < length; i++) {
    WChar c = name[i];
    if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') return false;
    // With wildcardsInLast set, "dir\\*.txt" passes, but "d*r\\a.txt" fails because its '*' lies
    // before lastPart.
    if ((c == '?' || c == '*') && !(wildcardsInLast && i >= lastPart)) return false;
  }
  return true;
}

bool WideToNative(const WChar* name, char* out, bool wildcardsInLast, bool checkName) {
  // Failures are checked in this order: null (invalid parameter), empty (path not found),
  // forbidden character (invalid name), too long (filename too long).
  if (name == nullptr) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  size_t length = 0;
  while (name[length] != 0) length++;
  if (length == 0) {
    SetError(kErrorPathNotFound);
    return false;
  }
  if (checkName && !CheckWindowsName(name, length, wildcardsInLast)) {
    SetError(kErrorInvalidName);
    return false;
  }
  size_t written = 0;
  // One byte is held back for the terminator written just below.
  if (!WideToUtf8(name, length, out, kNativePathSize - 1, &written)) {
    SetError(kErrorFilenameTooLong);
    return false;
  }
  out[written] = 0;
  // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so any '\\' byte here is a real
  // separator.
  for (size_t i = 0; i < written; i++)
    if (out[i] == '\\') out[i] = '/';
  return true;
}

bool AnsiToNative(const char* name, char* out, bool wildcardsInLast, bool checkName) {
  if (name == nullptr) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  static WChar wide[kNativePathSize];
  size_t length = strlen(name);
  // Since each 1252 byte decodes to one unit, length < kNativePathSize lets length + 1 units fit
  // in wide.
  if (length >= kNativePathSize) {
    SetError(kErrorFilenameTooLong);
    return false;
  }
  // length + 1 also decodes the NUL, so wide is terminated for the length scan in WideToNative;
  // the size check above ensures the call cannot fail.
  DecodeCodePage(kCpAcp, name, length + 1, wide, kNativePathSize);
  return WideToNative(wide, out, wildcardsInLast, checkName);
}

// Native UTF-8 text to ANSI or wide, '/' shown as '\'.
void NativeToAnsi(const char* native, char* out, size_t size, bool backslashes) {
  static WChar wide[kNativePathSize];
  // If the path decodes to more than kNativePathSize - 1 units, -1 becomes 0 and the result is an
  // empty string rather than a truncated one.
  int units = DecodeCodePage(kCpUtf8, native, strlen(native), wide, kNativePathSize - 1);
  if (units < 0) units = 0;
  // size - 1 keeps room for the terminator, so size must be at least 1; characters that 1252
  // cannot hold become '?'.
  int bytes = EncodeCodePage(kCpAcp, wide, static_cast<size_t>(units), out, size - 1, '?', nullptr);
  if (bytes < 0) bytes = 0;
  out[bytes] = 0;
  if (backslashes)
    for (int i = 0; i < bytes; i++)
      if (out[i] == '/') out[i] = '\\';
}

void NativeToWide(const char* native, WChar* out, size_t size) {
  // As in NativeToAnsi, an overflow gives an empty string, and size must be at least 1.
  int units = DecodeCodePage(kCpUtf8, native, strlen(native), out, size - 1);
  if (units < 0) units = 0;
  out[units] = 0;
}


}  // namespace os_posix

using namespace os_posix;

// ---------------------------------------------------------------------------
// Code pages.

int OsMultiByteToWideChar(uint32_t codePage, uint32_t, const char* src, int srcLength, WChar* dst,
                          int dstSize) {
  // The flags argument is ignored, and only the three supported code pages are accepted.
  if (src == nullptr || dstSize < 0 || (codePage != kCpAcp && codePage != kCpOemcp && codePage != kCpUtf8)) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  // A negative srcLength counts the NUL as well, so the result includes the terminator's unit; an
  // explicit length of 0 is rejected.
  size_t length = srcLength < 0 ? strlen(src) + 1 : static_cast<size_t>(srcLength);
  if (length == 0) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  // dstSize 0 selects counting mode, in which dst is never touched.
  int result = DecodeCodePage(codePage, src, length, dstSize == 0 ? nullptr : dst,
                              static_cast<size_t>(dstSize));
  if (result < 0) {
    SetError(kErrorInsufficientBuffer);
    return 0;
  }
  return result;
}

int OsWideCharToMultiByte(uint32_t codePage, uint32_t, const WChar* src, int srcLength, char* dst,
                          int dstSize, const char* defaultChar, bool* usedDefault) {
  if (src == nullptr || dstSize < 0 || (codePage != kCpAcp && codePage != kCpOemcp && codePage != kCpUtf8)) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  size_t length = 0;
  if (srcLength < 0) {
    while (src[length] != 0) length++;
    length++;
  } else {
    length = static_cast<size_t>(srcLength);
  }
  if (length == 0) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  // usedDefault is cleared here because EncodeCodePage only ever sets it to true.
  if (usedDefault != nullptr) *usedDefault = false;
  int result = EncodeCodePage(codePage, src, length, dstSize == 0 ? nullptr : dst,
                              static_cast<size_t>(dstSize),
                              defaultChar != nullptr ? *defaultChar : '?', usedDefault);
  if (result < 0) {
    SetError(kErrorInsufficientBuffer);
    return 0;
  }
  return result;
}

bool OsGetCPInfo(uint32_t codePage, uint32_t* maxCharSize) {
  *maxCharSize = codePage == kCpUtf8 ? 4 : 1;
  return true;
}

uint32_t OsGetACP() { return 1252; }

// Every supported page is single-byte, so no byte starts a pair.
bool OsIsDBCSLeadByte(uint8_t) { return false; }

char OsCharUpperChar(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // Latin-1 lower case sits 32 above its upper form, for example 0xE9 becomes 0xC9; 0xF7 has no
  // case and is skipped, and 0xDF is outside the range and stays as it is.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:  // s caron
    case 0x9C:  // oe
    case 0x9E:  // z caron
      return static_cast<char>(b - 0x10);
    case 0xFF:  // y diaeresis
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

void OsCharToOemBuffA(const char* src, char* dst, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    // Each byte goes through Unicode and maps one to one, with '?' for characters the target page
    // lacks; no terminator is added, so dst needs length bytes.
    int b = UnicodeToCodePage(kCodePage437, CodePageToUnicode(kCodePage1252, static_cast<uint8_t>(src[i])));
    dst[i] = b < 0 ? '?' : static_cast<char>(b);
  }
}

void OsOemToCharBuffA(const char* src, char* dst, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    int b = UnicodeToCodePage(kCodePage1252, CodePageToUnicode(kCodePage437, static_cast<uint8_t>(src[i])));
    dst[i] = b < 0 ? '?' : static_cast<char>(b);
  }
}

int OsCompareStringA(uint32_t, uint32_t flags, const char* a, int aLength, const char* b,
                     int bLength) {
  // A negative length means the string is NUL-terminated; the first argument is ignored.
  size_t la = aLength < 0 ? strlen(a) : static_cast<size_t>(aLength);
  size_t lb = bLength < 0 ? strlen(b) : static_cast<size_t>(bLength);
  bool ignoreCase = (flags & kNormIgnoreCase) != 0;
  for (size_t i = 0;; i++) {
    // A string that ends first is less; for example, "ab" against "abc" stops at i == 2 == la and
    // returns less, while equal lengths give equal.
    if (i == la || i == lb) return la == lb ? kCstrEqual : (i == la ? kCstrLessThan : kCstrGreaterThan);
    char x = ignoreCase ? OsCharUpperChar(a[i]) : a[i];
    char y = ignoreCase ? OsCharUpperChar(b[i]) : b[i];
    // The order follows the Unicode values from the 1252 table, not the raw bytes or a locale's
    // collation, so it can differ from byte order.
    WChar ux = CodePageToUnicode(kCodePage1252, static_cast<uint8_t>(x));
    WChar uy = CodePageToUnicode(kCodePage1252, static_cast<uint8_t>(y));
    if (ux != uy) return ux < uy ? kCstrLessThan : kCstrGreaterThan;
  }
}

