// The program's own small string library: byte and string primitives for narrow
// (ANSI code page) and wide (UTF-16) strings, conversions between ANSI, OEM,
// UTF-16 and UTF-8, the lead-byte table for double-byte code pages, and the
// case-insensitive comparisons. Return conventions are part of the contract:
// equality tests give 0 or -1 (never an ordering), and the N-copies do not
// terminate when they stop at n.
#pragma once
#include <stdarg.h>

#include "platform/base.h"

// Bytes.
void FillBytes(void* dst, int value, size_t n);
void CopyBytes(void* dst, const void* src, size_t n);
void MoveBytes(void* dst, const void* src, size_t n);  // overlapping ranges are safe
int BytesEqual(const void* a, const void* b, size_t n);  // 0 equal, -1 different

// Narrow strings.
size_t StrLength(const char* s);
const char* FindChar(const char* s, char c);  // the terminator is never found
char* FindChar(char* s, char c);
const char* FindLastChar(const char* s, char c);
char* FindLastChar(char* s, char c);
const char* FindAnyOf(const char* s, const char* set);
char* FindAnyOf(char* s, const char* set);
// Returns the position of the terminator in dst.
char* CopyString(char* dst, const char* src);
// At most n bytes; stops after a copied terminator; no terminator when n is reached.
void CopyStringN(char* dst, const char* src, size_t n);
int StrEqual(const char* a, const char* b);               // 0 equal, -1 different
int StrEqualN(const char* a, const char* b, size_t n);    // 0 equal, -1 different
char* AppendString(char* dst, const char* src);           // returns dst
inline bool IsDigitChar(int c) { return c >= '0' && c <= '9'; }
// Leading decimal digits; no sign; wraps silently on overflow.
uint32_t ParseDecimal(const char* s);

// printf-style formatting in the manner of wvsprintfA: %s %c %d %i %u %x %X %p
// with flags '-', '0', width and precision ('*' allowed), the size prefixes 'l',
// 'h', 'll' and 'I64', and %S / %ls for a wide string. Output stops at 1023
// characters plus the terminator, so dst needs 1024 bytes. Returns StrLength(dst).
int FormatString(char* dst, const char* format, ...);
int FormatStringV(char* dst, const char* format, va_list args);
// The same with an explicit buffer size (output is truncated to size - 1).
int FormatStringN(char* dst, size_t size, const char* format, ...);
int FormatStringNV(char* dst, size_t size, const char* format, va_list args);

// Wide strings: the twins of the narrow ones.
size_t WideLength(const WChar* s);
// Returns the position just past the copied terminator.
WChar* CopyWide(WChar* dst, const WChar* src);
void CopyWideN(WChar* dst, const WChar* src, size_t n);
WChar* AppendWide(WChar* dst, const WChar* src);
const WChar* FindWideChar(const WChar* s, WChar c);
WChar* FindWideChar(WChar* s, WChar c);
const WChar* FindLastWideChar(const WChar* s, WChar c);
WChar* FindLastWideChar(WChar* s, WChar c);
const WChar* FindAnyWide(const WChar* s, const WChar* set);
WChar* FindAnyWide(WChar* s, const WChar* set);
uint32_t ParseWideDecimal(const WChar* s);
int WideEqual(const WChar* a, const WChar* b);  // 0 equal, -1 different

// Conversions. `capacity` counts output units (bytes or UTF-16 units) including
// the terminator. True when the whole string was converted; when it does not fit
// the output holds the part that did, terminated, and false is returned.
bool WideToAnsi(const WChar* w, char* out, size_t capacity);
bool AnsiToWide(const char* s, WChar* out, size_t capacity);
// At most n units: low byte, then high byte; stops after writing the zero unit.
void WideToBytePairs(const WChar* w, uint8_t* out, size_t n);
// At most n units from 2n bytes: first + 256 * second; stops after a zero unit.
void BytePairsToWide(const uint8_t* in, WChar* out, size_t n);
// Decodes UTF-8 until the terminator, an invalid sequence, a value above
// 0x10FFFF or a full output; always terminates `out` (capacity >= 1).
void Utf8ToWide(const char* s, WChar* out, size_t capacity);
// Utf8ToWide for stored names: a byte that is not valid UTF-8 becomes U+FFFD
// instead of ending the name, so that two names that differ after such a byte
// stay two names (and the rest of a path is not dropped).
void Utf8NameToWide(const char* s, WChar* out, size_t capacity);

// OEM (code page of the console and of old archive names) <-> ANSI. Output has the
// length of the input; src and dst may be the same buffer.
void OemToAnsi(const char* src, char* dst);
void AnsiToOem(const char* src, char* dst);
void OemToAnsiBuffer(const char* src, char* dst, size_t length);
void AnsiToOemBuffer(const char* src, char* dst, size_t length);
// Converts into one static 1024-byte buffer (longer input is truncated) and
// returns it; the caller copies the result before the next call.
const char* OemToAnsiShared(const char* src);
// Upper case of one OEM character; 'i' gives 'I' under every locale.
char UpperOemChar(char c);
// Upper case of one ANSI character (CharUpperA on the single character).
char UpperAnsiChar(char c);

// Case-insensitive comparison with the user-default locale (NORM_IGNORECASE |
// SORT_STRINGSORT): 0 equal, negative when a sorts first, positive otherwise.
int CompareNoCase(const char* a, const char* b);
// The same over the first n bytes of both strings (a terminator ends a string
// earlier).
int CompareNoCaseN(const char* a, const char* b, size_t n);

// The lead-byte flags of the ANSI code page and the multi-byte flag. Filled at
// start (FillLeadByteTable) and only read afterwards. With a single-byte code page
// the flags are never consulted.
struct LeadByteTable {
  uint8_t lead[256];
  uint8_t multiByte;
};
extern LeadByteTable leadByteTable;
void FillLeadByteTable();
inline bool IsLeadByte(uint8_t c) { return leadByteTable.multiByte && leadByteTable.lead[c]; }

// p + 2 for a lead byte, else p + 1; a lead byte before the terminator counts as
// one byte, so no scan passes the end of the string.
const char* NextCharPos(const char* p);
char* NextCharPos(char* p);
// First/last byte equal to c that is not the second byte of a double-byte
// character, or null.
const char* FindCharMb(const char* s, char c);
char* FindCharMb(char* s, char c);
const char* FindLastCharMb(const char* s, char c);
char* FindLastCharMb(char* s, char c);
