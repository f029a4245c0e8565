#include "cli/engine_names.h"

#include <string.h>

#include <vector>

#include "pack/input_scan.h"
#include "platform/os.h"

bool MakeEngineName(const std::u16string& name, EngineName& out) {
  out = EngineName();
  if (name.size() >= kWideNameSize) return false;
  name.copy(out.wide, name.size());
  out.wide[name.size()] = 0;
  if (name.empty()) return true;
  bool usedDefault = false;
  int length = OsWideCharToMultiByte(kCpAcp, 0, out.wide, -1, out.narrow, kNameSize, "?",
                                     &usedDefault);
  return length > 0;
}

namespace {

std::string CodePageToUtf8(uint32_t codePage, const char* text, size_t length) {
  if (length == 0) return std::string();
  std::vector<WChar> wide(length + 1);
  int units = OsMultiByteToWideChar(codePage, 0, text, static_cast<int>(length), wide.data(),
                                    static_cast<int>(wide.size()));
  if (units <= 0) return std::string(text, length);
  return ToUtf8(std::u16string(wide.data(), static_cast<size_t>(units)));
}

}  // namespace

std::string AnsiToUtf8(const char* text, size_t length) {
  return CodePageToUtf8(kCpAcp, text, length);
}

std::string OemToUtf8(const char* text) { return CodePageToUtf8(kCpOemcp, text, strlen(text)); }
