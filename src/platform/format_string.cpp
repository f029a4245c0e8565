// printf-style formatting in the manner of wvsprintfA, bounded by the buffer.
//
// The system's formatter writes at most 1024 characters including the terminator;
// FormatString keeps that limit, so every caller's buffer of 1024 bytes or more is
// safe whatever the arguments are. No floating point (none of the program's texts
// need it, and it would pull a large part of the C library into the module).
#include "platform/strings.h"

namespace {

// Every writer stops one byte short of this, so the text and its terminator fit in a 1024-byte
// buffer.
constexpr size_t kFormatLimit = 1024;

// Collects characters into the caller's buffer and drops whatever does not fit, always keeping one
// byte free for the terminator.
class Output {
 public:
  Output(char* dst, size_t size) : dst_(dst), size_(size), length_(0) {}
  void Put(char c) {
    // With size 4 and "hello", only "hel" is stored and length_ stops at 3.
    if (length_ + 1 < size_) dst_[length_++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; i++) Put(c);
  }
  int Finish() {
    // A zero-size buffer is left untouched.
    if (size_ > 0) dst_[length_] = 0;
    // This is the count actually stored, not the length the full text would have needed.
    return static_cast<int>(length_);
  }

 private:
  char* dst_;
  size_t size_;
  size_t length_;
};

struct Conversion {
  bool leftAlign;
  bool zeroPad;
  bool alternate;
  int width;
  // -1 means no precision; "." alone sets 0.
  int precision;  // -1: none
};

// The precision cuts the text first, and the padding is then counted from the cut length.
void PutText(Output* out, const Conversion& conv, const char* text, size_t length) {
  if (conv.precision >= 0 && length > static_cast<size_t>(conv.precision))
    length = static_cast<size_t>(conv.precision);
  int pad = conv.width > static_cast<int>(length) ? conv.width - static_cast<int>(length) : 0;
  if (!conv.leftAlign) out->Repeat(' ', pad);
  for (size_t i = 0; i < length; i++) out->Put(text[i]);
  if (conv.leftAlign) out->Repeat(' ', pad);
}

// Digits are produced least significant first into digits[], then written back in reverse. 32
// places cover the 20 decimal digits of a 64-bit value. A zero value still yields one digit.
void PutNumber(Output* out, const Conversion& conv, uint64_t magnitude, bool negative, unsigned base,
               bool upper) {
  char digits[32];
  int count = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[count++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  int minDigits = conv.precision > count ? conv.precision : count;
  // The "0x" prefix is added only for hexadecimal with '#', so '#' has no effect on %u.
  const char* prefix = negative ? "-" : (conv.alternate && base == 16 ? (upper ? "0X" : "0x") : "");
  int prefixLength = static_cast<int>(StrLength(prefix));
  int total = prefixLength + minDigits;
  int pad = conv.width > total ? conv.width - total : 0;
  // Zero padding goes between the prefix and the digits. For %05d and -42: minDigits 2, prefix
  // "-", total 3, pad 2, giving "-0042". A precision turns zero padding back into spaces.
  bool zeros = conv.zeroPad && !conv.leftAlign && conv.precision < 0;
  if (!conv.leftAlign && !zeros) out->Repeat(' ', pad);
  for (int i = 0; i < prefixLength; i++) out->Put(prefix[i]);
  if (zeros) out->Repeat('0', pad);
  // The precision is met with leading zeros; %.4x of 0x1f gives "001f".
  out->Repeat('0', minDigits - count);
  while (count > 0) out->Put(digits[--count]);
  if (conv.leftAlign) out->Repeat(' ', pad);
}

}  // namespace

// Walks the format once, copying plain characters and reading each conversion as flags, width,
// precision, size and type, in that order. Returns the characters stored.
int FormatStringNV(char* dst, size_t size, const char* format, va_list args) {
  Output out(dst, size);
  for (const char* f = format; *f != 0; f++) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    // start marks the '%' so that a conversion cut short by the end of the format can be copied
    // out as it is.
    const char* start = f++;
    Conversion conv = {false, false, false, 0, -1};
    for (;; f++) {
      if (*f == '-')
        conv.leftAlign = true;
      else if (*f == '0')
        conv.zeroPad = true;
      else if (*f == '#')
        conv.alternate = true;
      else
        break;
    }
    if (*f == '*') {
      conv.width = va_arg(args, int);
      if (conv.width < 0) {
        conv.leftAlign = true;
        // Negating INT_MIN would overflow, so that value becomes width 0.
        conv.width = conv.width == -2147483647 - 1 ? 0 : -conv.width;
      }
      f++;
    } else {
      for (; IsDigitChar(*f); f++)
        if (conv.width < 100000) conv.width = conv.width * 10 + (*f - '0');
    }
    if (*f == '.') {
      f++;
      conv.precision = 0;
      if (*f == '*') {
        conv.precision = va_arg(args, int);
        // A negative '*' precision counts as no precision.
        if (conv.precision < 0) conv.precision = -1;
        f++;
      } else {
        for (; IsDigitChar(*f); f++)
          if (conv.precision < 100000) conv.precision = conv.precision * 10 + (*f - '0');
      }
    }
    // Width beyond the whole output cannot matter and keeps the pad loops short.
    if (conv.width > static_cast<int>(kFormatLimit)) conv.width = kFormatLimit;
    if (conv.precision > static_cast<int>(kFormatLimit)) conv.precision = kFormatLimit;
    int longness = 0;  // 0 int, 1 long, 2 64-bit, -1 short
    bool wide = false;
    if (*f == 'h') {
      longness = -1;
      f++;
    } else if (*f == 'l') {
      longness = 1;
      f++;
      if (*f == 'l') {
        longness = 2;
        f++;
      }
    } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      longness = 2;
      f += 3;
    }
    char kind = *f;
    switch (kind) {
      case 'd':
      case 'i': {
        int64_t v = longness == 2 ? va_arg(args, long long)
                    : longness == 1 ? va_arg(args, long)
                                    : va_arg(args, int);
        // %hd reads a promoted int and then narrows it, so 70000 prints as 4464.
        if (longness == -1) v = static_cast<short>(v);
        // Subtracting in unsigned arithmetic keeps INT64_MIN exact: its magnitude is 2^63.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        PutNumber(&out, conv, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = longness == 2 ? va_arg(args, unsigned long long)
                     : longness == 1 ? va_arg(args, unsigned long)
                                     : va_arg(args, unsigned int);
        if (longness == -1) v = static_cast<unsigned short>(v);
        PutNumber(&out, conv, v, false, kind == 'u' ? 10 : 16, kind == 'X');
        break;
      }
      case 'p': {
        Conversion pointerConv = conv;
        // Pointers always show every hex digit, for example 16 on a 64-bit build, in upper case.
        pointerConv.precision = static_cast<int>(sizeof(void*) * 2);
        PutNumber(&out, pointerConv, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16,
                  true);
        break;
      }
      case 'c':
      case 'C': {
        char c = static_cast<char>(va_arg(args, int));
        PutText(&out, conv, &c, 1);
        break;
      }
      case 'S':
        wide = true;
        [[fallthrough]];
      case 's': {
        // 'l' makes %s wide and 'h' makes %S narrow, whichever letter is used.
        if (longness == 1) wide = true;
        if (longness == -1) wide = false;
        if (wide) {
          const WChar* w = va_arg(args, const WChar*);
          char text[kFormatLimit];
          if (w == nullptr)
            CopyString(text, "(null)");
          else
            WideToAnsi(w, text, sizeof(text));
          PutText(&out, conv, text, StrLength(text));
        } else {
          const char* s = va_arg(args, const char*);
          if (s == nullptr) s = "(null)";
          // Bounded scan: a precision may cut an unterminated buffer.
          size_t length = 0;
          size_t limit = conv.precision >= 0 ? static_cast<size_t>(conv.precision) : SIZE_MAX;
          while (length < limit && s[length] != 0) length++;
          PutText(&out, conv, s, length);
        }
        break;
      }
      case 0:
        // A lone '%' at the end: copy it and stop.
        for (const char* p = start; p < f; p++) out.Put(*p);
        // Steps back onto the terminator so that the loop's f++ ends the scan there.
        f--;
        break;
      default:
        // Unknown conversions (and "%%") print the character itself.
        out.Put(kind);
        break;
    }
  }
  return out.Finish();
}

int FormatStringN(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatStringNV(dst, size, format, args);
  va_end(args);
  return result;
}

int FormatStringV(char* dst, const char* format, va_list args) {
  // With no size given, dst must hold at least kFormatLimit bytes.
  return FormatStringNV(dst, kFormatLimit, format, args);
}

int FormatString(char* dst, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatStringNV(dst, kFormatLimit, format, args);
  va_end(args);
  return result;
}
