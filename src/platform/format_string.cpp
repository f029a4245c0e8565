// printf-style formatting in the manner of wvsprintfA, bounded by the buffer.
//
// The system's formatter writes at most 1024 characters including the terminator;
// FormatString keeps that limit, so every caller's buffer of 1024 bytes or more is
// safe whatever the arguments are. No floating point (none of the program's texts
// need it, and it would pull a large part of the C library into the module).
#include "platform/strings.h"

namespace {

constexpr size_t kFormatLimit = 1024;

class Output {
 public:
  Output(char* dst, size_t size) : dst_(dst), size_(size), length_(0) {}
  void Put(char c) {
    if (length_ + 1 < size_) dst_[length_++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; i++) Put(c);
  }
  int Finish() {
    if (size_ > 0) dst_[length_] = 0;
    return static_cast<int>(length_);
  }

 private:
  char* dst_;
  size_t size_;
  size_t length_;
};

struct Spec {
  bool leftAlign;
  bool zeroPad;
  bool alternate;
  int width;
  int precision;  // -1: none
};

void PutText(Output* out, const Spec& spec, const char* text, size_t length) {
  if (spec.precision >= 0 && length > static_cast<size_t>(spec.precision))
    length = static_cast<size_t>(spec.precision);
  int pad = spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
  if (!spec.leftAlign) out->Repeat(' ', pad);
  for (size_t i = 0; i < length; i++) out->Put(text[i]);
  if (spec.leftAlign) out->Repeat(' ', pad);
}

void PutNumber(Output* out, const Spec& spec, uint64_t magnitude, bool negative, unsigned base,
               bool upper) {
  char digits[32];
  int count = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[count++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  int minDigits = spec.precision > count ? spec.precision : count;
  const char* prefix = negative ? "-" : (spec.alternate && base == 16 ? (upper ? "0X" : "0x") : "");
  int prefixLength = static_cast<int>(StrLength(prefix));
  int total = prefixLength + minDigits;
  int pad = spec.width > total ? spec.width - total : 0;
  bool zeros = spec.zeroPad && !spec.leftAlign && spec.precision < 0;
  if (!spec.leftAlign && !zeros) out->Repeat(' ', pad);
  for (int i = 0; i < prefixLength; i++) out->Put(prefix[i]);
  if (zeros) out->Repeat('0', pad);
  out->Repeat('0', minDigits - count);
  while (count > 0) out->Put(digits[--count]);
  if (spec.leftAlign) out->Repeat(' ', pad);
}

}  // namespace

int FormatStringNV(char* dst, size_t size, const char* format, va_list args) {
  Output out(dst, size);
  for (const char* f = format; *f != 0; f++) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    const char* start = f++;
    Spec spec = {false, false, false, 0, -1};
    for (;; f++) {
      if (*f == '-')
        spec.leftAlign = true;
      else if (*f == '0')
        spec.zeroPad = true;
      else if (*f == '#')
        spec.alternate = true;
      else
        break;
    }
    if (*f == '*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.leftAlign = true;
        spec.width = spec.width == -2147483647 - 1 ? 0 : -spec.width;
      }
      f++;
    } else {
      for (; IsDigitChar(*f); f++)
        if (spec.width < 100000) spec.width = spec.width * 10 + (*f - '0');
    }
    if (*f == '.') {
      f++;
      spec.precision = 0;
      if (*f == '*') {
        spec.precision = va_arg(args, int);
        if (spec.precision < 0) spec.precision = -1;
        f++;
      } else {
        for (; IsDigitChar(*f); f++)
          if (spec.precision < 100000) spec.precision = spec.precision * 10 + (*f - '0');
      }
    }
    // Width beyond the whole output cannot matter and keeps the pad loops short.
    if (spec.width > static_cast<int>(kFormatLimit)) spec.width = kFormatLimit;
    if (spec.precision > static_cast<int>(kFormatLimit)) spec.precision = kFormatLimit;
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
        if (longness == -1) v = static_cast<short>(v);
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        PutNumber(&out, spec, magnitude, v < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = longness == 2 ? va_arg(args, unsigned long long)
                     : longness == 1 ? va_arg(args, unsigned long)
                                     : va_arg(args, unsigned int);
        if (longness == -1) v = static_cast<unsigned short>(v);
        PutNumber(&out, spec, v, false, kind == 'u' ? 10 : 16, kind == 'X');
        break;
      }
      case 'p': {
        Spec pointerSpec = spec;
        pointerSpec.precision = static_cast<int>(sizeof(void*) * 2);
        PutNumber(&out, pointerSpec, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16,
                  true);
        break;
      }
      case 'c':
      case 'C': {
        char c = static_cast<char>(va_arg(args, int));
        PutText(&out, spec, &c, 1);
        break;
      }
      case 'S':
        wide = true;
        [[fallthrough]];
      case 's': {
        if (longness == 1) wide = true;
        if (longness == -1) wide = false;
        if (wide) {
          const WChar* w = va_arg(args, const WChar*);
          char text[kFormatLimit];
          if (w == nullptr)
            CopyString(text, "(null)");
          else
            WideToAnsi(w, text, sizeof(text));
          PutText(&out, spec, text, StrLength(text));
        } else {
          const char* s = va_arg(args, const char*);
          if (s == nullptr) s = "(null)";
          // Bounded scan: a precision may cut an unterminated buffer.
          size_t length = 0;
          size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
          while (length < limit && s[length] != 0) length++;
          PutText(&out, spec, s, length);
        }
        break;
      }
      case 0:
        // A lone '%' at the end: copy it and stop.
        for (const char* p = start; p < f; p++) out.Put(*p);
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
  return FormatStringNV(dst, kFormatLimit, format, args);
}

int FormatString(char* dst, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatStringNV(dst, kFormatLimit, format, args);
  va_end(args);
  return result;
}
