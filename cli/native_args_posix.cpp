#include "cli/native_args.h"

#include "pack/input_scan.h"

std::u16string ArgToWide(const std::string& arg) { return FromUtf8(arg); }

std::string ShownPath(const std::u16string& path) {
  std::string shown = ToUtf8(path);
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return shown;
}

std::string ShownText(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}
