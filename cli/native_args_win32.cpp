#include "cli/native_args.h"

#include <vector>

#include "pack/input_scan.h"
#include "platform/os.h"

std::u16string ArgToWide(const std::string& arg) {
  if (arg.empty()) return std::u16string();
  int size = OsMultiByteToWideChar(kCpAcp, 0, arg.c_str(), static_cast<int>(arg.size()), nullptr, 0);
  if (size <= 0) return std::u16string();
  std::vector<WChar> out(static_cast<size_t>(size));
  OsMultiByteToWideChar(kCpAcp, 0, arg.c_str(), static_cast<int>(arg.size()), out.data(), size);
  return std::u16string(out.data(), out.size());
}

std::string ShownPath(const std::u16string& path) {
  std::u16string shown = path;
  for (char16_t& c : shown) {
    if (c == u'/') c = u'\\';
  }
  return ToUtf8(shown);
}

std::string ShownText(std::string text) { return text; }
