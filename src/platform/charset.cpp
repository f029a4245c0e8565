// Conversions between ANSI, OEM, UTF-16 and UTF-8; case and comparison; the
// lead-byte table.
#include "platform/os.h"
#include "platform/strings.h"

namespace {

inline bool IsHighSurrogate(WChar u) { return u >= 0xD800 && u <= 0xDBFF; }

inline int ClampLength(size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

}  // namespace

bool WideToAnsi(const WChar* w, char* out, size_t capacity) {
  if (capacity == 0) return false;
  int cap = ClampLength(capacity);
  if (OsWideCharToMultiByte(kCpAcp, 0, w, -1, out, cap, nullptr, nullptr) > 0) {
    return true;
  }
  // Does not fit: keep the longest prefix that does, never half of a pair.
  size_t units = WideLength(w);
  if (units > capacity - 1) units = capacity - 1;
  for (;;) {
    if (units > 0 && IsHighSurrogate(w[units - 1])) units--;
    if (units == 0) break;
    int written = OsWideCharToMultiByte(kCpAcp, 0, w, static_cast<int>(units), out, cap - 1,
                                        nullptr, nullptr);
    if (written > 0) {
      out[written] = 0;
      return false;
    }
    units -= units > 8 ? units / 8 : 1;
  }
  out[0] = 0;
  return false;
}

bool AnsiToWide(const char* s, WChar* out, size_t capacity) {
  if (capacity == 0) return false;
  int cap = ClampLength(capacity);
  if (OsMultiByteToWideChar(kCpAcp, 0, s, -1, out, cap) > 0) return true;
  // Does not fit: convert whole characters up to the room there is. Every
  // character gives at most one unit in the ANSI code pages.
  const char* end = s;
  size_t count = 0;
  while (*end != 0 && count < capacity - 1) {
    end = NextCharPos(end);
    count++;
  }
  int written = 0;
  if (end > s)
    written = OsMultiByteToWideChar(kCpAcp, 0, s, static_cast<int>(end - s), out, cap - 1);
  out[written > 0 ? written : 0] = 0;
  return false;
}

void WideToBytePairs(const WChar* w, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    if (w[i] == 0) return;
  }
}

void BytePairsToWide(const uint8_t* in, WChar* out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    out[i] = static_cast<WChar>(in[2 * i] + 256 * in[2 * i + 1]);
    if (out[i] == 0) return;
  }
}

namespace {

constexpr WChar kReplacementUnit = 0xFFFD;

// `keepBadBytes`: a byte that starts no valid sequence becomes U+FFFD instead of
// ending the text.
void DecodeUtf8(const char* s, WChar* out, size_t capacity, bool keepBadBytes) {
  if (capacity == 0) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  size_t stored = 0;
  size_t room = capacity - 1;
  for (;;) {
    uint32_t lead = *p;
    uint32_t value;
    int continuations;
    if (lead == 0) break;
    if (lead < 0x80) {
      value = lead;
      continuations = 0;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
      value = lead & 0x1F;
      continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      value = lead & 0x0F;
      continuations = 2;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      value = lead & 0x07;
      continuations = 3;
    } else {
      // A stray continuation byte or 0xF8..0xFF.
      if (!keepBadBytes || room - stored < 1) break;
      out[stored++] = kReplacementUnit;
      p++;
      continue;
    }
    bool complete = true;
    for (int i = 1; i <= continuations; i++) {
      // The terminator is not a continuation byte, so no byte past it is read.
      if ((p[i] & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      value = (value << 6) | (p[i] & 0x3F);
    }
    // Overlong forms and encoded surrogates count as bad bytes too when they
    // are kept: a name must not gain a separator or a lone surrogate that way.
    if (complete && keepBadBytes &&
        ((continuations == 1 && value < 0x80) || (continuations == 2 && value < 0x800) ||
         (continuations == 3 && value < 0x10000) || (value >= 0xD800 && value <= 0xDFFF)))
      complete = false;
    if (!complete) {
      if (!keepBadBytes || room - stored < 1) break;
      out[stored++] = kReplacementUnit;
      p++;
      continue;
    }
    if (value < 0x10000) {
      if (room - stored < 1) break;
      out[stored++] = static_cast<WChar>(value);
    } else {
      if (value > 0x10FFFF || room - stored < 2) break;
      out[stored++] = static_cast<WChar>(0xD800 + ((value - 0x10000) >> 10));
      out[stored++] = static_cast<WChar>(0xDC00 + (value & 0x3FF));
    }
    p += 1 + continuations;
  }
  out[stored] = 0;
}

}  // namespace

void Utf8ToWide(const char* s, WChar* out, size_t capacity) { DecodeUtf8(s, out, capacity, false); }

void Utf8NameToWide(const char* s, WChar* out, size_t capacity) {
  DecodeUtf8(s, out, capacity, true);
}

void OemToAnsiBuffer(const char* src, char* dst, size_t length) {
  while (length > 0) {
    uint32_t chunk = length > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(length);
    OsOemToCharBuffA(src, dst, chunk);
    src += chunk;
    dst += chunk;
    length -= chunk;
  }
}

void AnsiToOemBuffer(const char* src, char* dst, size_t length) {
  while (length > 0) {
    uint32_t chunk = length > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(length);
    OsCharToOemBuffA(src, dst, chunk);
    src += chunk;
    dst += chunk;
    length -= chunk;
  }
}

void OemToAnsi(const char* src, char* dst) {
  size_t length = StrLength(src);
  OemToAnsiBuffer(src, dst, length);
  dst[length] = 0;
}

void AnsiToOem(const char* src, char* dst) {
  size_t length = StrLength(src);
  AnsiToOemBuffer(src, dst, length);
  dst[length] = 0;
}

const char* OemToAnsiShared(const char* src) {
  static char shared[kNameSize];
  size_t length = 0;
  while (length < sizeof(shared) - 1 && src[length] != 0) length++;
  OemToAnsiBuffer(src, shared, length);
  shared[length] = 0;
  return shared;
}

char UpperOemChar(char c) {
  // The Turkish locales upper-case 'i' to a dotted capital that has no OEM form;
  // switches and drive letters must not depend on the locale.
  if (c == 'i') return 'I';
  char ansi;
  OsOemToCharBuffA(&c, &ansi, 1);
  ansi = OsCharUpperChar(ansi);
  char oem;
  OsCharToOemBuffA(&ansi, &oem, 1);
  return oem;
}

char UpperAnsiChar(char c) { return OsCharUpperChar(c); }

int CompareNoCase(const char* a, const char* b) {
  return OsCompareStringA(kLocaleUserDefault, kNormIgnoreCase | kSortStringSort, a, -1, b, -1) -
         2;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  // A string shorter than n ends at its terminator: the comparison never reads
  // past the end of either buffer.
  size_t aLength = 0;
  while (aLength < n && a[aLength] != 0) aLength++;
  size_t bLength = 0;
  while (bLength < n && b[bLength] != 0) bLength++;
  if (aLength == 0 || bLength == 0)
    return aLength == bLength ? 0 : (aLength == 0 ? -1 : 1);
  return OsCompareStringA(kLocaleUserDefault, kNormIgnoreCase | kSortStringSort, a,
                          ClampLength(aLength), b, ClampLength(bLength)) -
         2;
}

void FillLeadByteTable() {
  uint32_t maxCharSize = 1;
  if (!OsGetCPInfo(kCpAcp, &maxCharSize)) maxCharSize = 1;
  leadByteTable.multiByte = maxCharSize > 1 ? 1 : 0;
  for (int c = 0; c < 256; c++)
    leadByteTable.lead[c] = OsIsDBCSLeadByte(static_cast<uint8_t>(c)) ? 1 : 0;
}
