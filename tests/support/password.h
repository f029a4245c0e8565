// Passwords in tests: written as UTF-8 literals, held by the engine as UTF-16.
#pragma once
#include <string>

#include "platform/base.h"

// From pack/input_scan.h, which would bring the writer's byte helpers along.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

// `text` (UTF-8) into a UTF-16 password buffer of `size` units, cut to fit.
inline void SetPassword(WChar* out, size_t size, const std::string& text) {
  if (size == 0) return;
  std::u16string wide = FromUtf8(text);
  size_t length = wide.size() < size - 1 ? wide.size() : size - 1;
  wide.copy(out, length);
  out[length] = 0;
}

// A UTF-16 password buffer as UTF-8, for comparisons.
inline std::string PasswordText(const WChar* password) {
  return ToUtf8(std::u16string(password));
}
