// Byte and string primitives, narrow and wide, and double-byte stepping.
#include "platform/strings.h"

// Static storage starts zeroed, so until FillLeadByteTable runs multiByte is 0, IsLeadByte is
// false for every byte and the Mb searches fall back to plain byte scans.
LeadByteTable leadByteTable;

void FillBytes(void* dst, int value, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < n; i++) d[i] = static_cast<uint8_t>(value);
}

void CopyBytes(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < n; i++) d[i] = s[i];
}

// Copies upward when dst lies below src and downward otherwise, so each overlapping byte is read
// before it is overwritten; with dst = src + 1 the last byte is written first.
void MoveBytes(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (d < s) {
    for (size_t i = 0; i < n; i++) d[i] = s[i];
  } else {
    for (size_t i = n; i > 0; i--) d[i - 1] = s[i - 1];
  }
}

// Reports only equal or different: the first mismatch gives -1 whichever byte is larger, and n = 0
// gives 0.
int BytesEqual(const void* a, const void* b, size_t n) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return -1;
  return 0;
}

size_t StrLength(const char* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

const char* FindChar(const char* s, char c) {
  for (; *s != 0; s++)
    if (*s == c) return s;
  return nullptr;
}
char* FindChar(char* s, char c) { return const_cast<char*>(FindChar(const_cast<const char*>(s), c)); }

const char* FindLastChar(const char* s, char c) {
  const char* found = nullptr;
  for (; *s != 0; s++)
    if (*s == c) found = s;
  return found;
}
char* FindLastChar(char* s, char c) {
  return const_cast<char*>(FindLastChar(const_cast<const char*>(s), c));
}

const char* FindAnyOf(const char* s, const char* set) {
  for (; *s != 0; s++)
    if (FindChar(set, *s) != nullptr) return s;
  return nullptr;
}
char* FindAnyOf(char* s, const char* set) {
  return const_cast<char*>(FindAnyOf(const_cast<const char*>(s), set));
}

// Returns the copied terminator's position rather than dst, so a following CopyString can continue
// there without measuring the string again.
char* CopyString(char* dst, const char* src) {
  while ((*dst = *src) != 0) {
    dst++;
    src++;
  }
  return dst;
}

// With src of n or more bytes the loop ends without a terminator: "abc" with n = 3 leaves dst
// unterminated, with n = 4 the zero is copied too.
void CopyStringN(char* dst, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) return;
  }
}

// Checks the mismatch before the end, so "ab" against "abc" fails at the third byte instead of
// passing as a prefix.
int StrEqual(const char* a, const char* b) {
  for (;; a++, b++) {
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

// Equal when the first n bytes match or both strings end together earlier; n = 0 is always equal.
int StrEqualN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

char* AppendString(char* dst, const char* src) {
  CopyString(dst + StrLength(dst), src);
  return dst;
}

// Stops at the first non-digit: "12a" gives 12, a sign or space gives 0, and values beyond 32 bits
// wrap.
uint32_t ParseDecimal(const char* s) {
  uint32_t value = 0;
  for (; IsDigitChar(*s); s++) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

size_t WideLength(const WChar* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Unlike CopyString this returns the position past the terminator, because the post-increments run
// once more after the zero is copied.
WChar* CopyWide(WChar* dst, const WChar* src) {
  while ((*dst++ = *src++) != 0) {
  }
  return dst;
}

void CopyWideN(WChar* dst, const WChar* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) return;
  }
}

WChar* AppendWide(WChar* dst, const WChar* src) {
  CopyWide(dst + WideLength(dst), src);
  return dst;
}

const WChar* FindWideChar(const WChar* s, WChar c) {
  for (; *s != 0; s++)
    if (*s == c) return s;
  return nullptr;
}
WChar* FindWideChar(WChar* s, WChar c) {
  return const_cast<WChar*>(FindWideChar(const_cast<const WChar*>(s), c));
}

const WChar* FindLastWideChar(const WChar* s, WChar c) {
  const WChar* found = nullptr;
  for (; *s != 0; s++)
    if (*s == c) found = s;
  return found;
}
WChar* FindLastWideChar(WChar* s, WChar c) {
  return const_cast<WChar*>(FindLastWideChar(const_cast<const WChar*>(s), c));
}

const WChar* FindAnyWide(const WChar* s, const WChar* set) {
  for (; *s != 0; s++)
    if (FindWideChar(set, *s) != nullptr) return s;
  return nullptr;
}
WChar* FindAnyWide(WChar* s, const WChar* set) {
  return const_cast<WChar*>(FindAnyWide(const_cast<const WChar*>(s), set));
}

uint32_t ParseWideDecimal(const WChar* s) {
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

int WideEqual(const WChar* a, const WChar* b) {
  for (;; a++, b++) {
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

// A lead byte directly before the terminator advances by one, so the next step lands on the
// terminator and the scans stop there.
const char* NextCharPos(const char* p) {
  if (IsLeadByte(static_cast<uint8_t>(*p)) && p[1] != 0) return p + 2;
  return p + 1;
}
char* NextCharPos(char* p) { return const_cast<char*>(NextCharPos(const_cast<const char*>(p))); }

// Steps by whole characters so that a trail byte equal to c, such as a '\' as second byte of a
// double-byte character, is never taken as a match.
const char* FindCharMb(const char* s, char c) {
  if (!leadByteTable.multiByte) return FindChar(s, c);
  for (; *s != 0; s = NextCharPos(s))
    if (*s == c) return s;
  return nullptr;
}
char* FindCharMb(char* s, char c) {
  return const_cast<char*>(FindCharMb(const_cast<const char*>(s), c));
}

const char* FindLastCharMb(const char* s, char c) {
  if (!leadByteTable.multiByte) return FindLastChar(s, c);
  const char* found = nullptr;
  for (; *s != 0; s = NextCharPos(s))
    if (*s == c) found = s;
  return found;
}
char* FindLastCharMb(char* s, char c) {
  return const_cast<char*>(FindLastCharMb(const_cast<const char*>(s), c));
}
