#include "cli/engine_names.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "cli/native_args.h"
#include "crypt/secure_wipe.h"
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

bool PasswordToEngine(const std::string& given, char* out, size_t size, std::string& problem) {
  if (size > 0) out[0] = 0;
  std::u16string wide = ArgToWide(given);
  bool ok = false;
  if (wide.empty()) {
    problem = "the password is empty";
  } else if (wide.size() >= static_cast<size_t>(kPasswordSize)) {
    problem = "the password is too long (at most 127 characters)";
  } else {
    WChar units[kPasswordSize] = {};
    wide.copy(units, wide.size());
    char narrow[kPasswordSize * 2] = {};
    bool usedDefault = false;
    int length = OsWideCharToMultiByte(kCpAcp, 0, units, static_cast<int>(wide.size()), narrow,
                                       static_cast<int>(sizeof(narrow)) - 1, "?", &usedDefault);
    bool broken = false;
    for (char16_t c : wide) broken = broken || c == 0xFFFD;
    if (length <= 0 || usedDefault || broken) {
      problem = "the password holds a character that archive passwords cannot carry here "
                "(they are limited to the ANSI code page: Windows-1252 on Linux); "
                "choose another password";
    } else if (static_cast<size_t>(length) >= size) {
      problem = "the password is too long (at most 127 characters)";
    } else {
      memcpy(out, narrow, static_cast<size_t>(length));
      out[length] = 0;
      ok = true;
    }
    SecureWipe(units, sizeof(units));
    SecureWipe(narrow, sizeof(narrow));
  }
  std::fill(wide.begin(), wide.end(), u'\0');
  return ok;
}
