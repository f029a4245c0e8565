/*
 * Windows forms of the argument conversions. Arguments and file names arrive in the ANSI code page
 * and are widened through it, and shown paths turn '/' into '\'. A password argument is taken from
 * the C runtime's wide argv when that argument matches the ANSI one, and a password line is kept
 * as it is when it is strict UTF-8 and is otherwise read as ANSI.
 */
#include "cli/native_args.h"

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "cli/engine_names.h"
#include "crypt/secure_wipe.h"
#include "pack/input_scan.h"
#include "platform/os.h"

// The C runtime's own splitting of the wide command line: the same rules that
// made argv, so the indices agree.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              int* startInfo);

std::u16string ArgToWide(const std::string& arg) {
  if (arg.empty()) return std::u16string();
  // The first call only measures; an empty argument or a failed conversion gives an empty string.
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

std::string PasswordArgument(int argc, char** argv, int index) {
  std::string ansi = argv[index];
  int wideCount = 0;
  wchar_t** wideArgs = nullptr;
  wchar_t** environment = nullptr;
  int newMode = 0;
  std::string result;
  if (__wgetmainargs(&wideCount, &wideArgs, &environment, 0, &newMode) == 0 &&
      wideCount == argc && wideArgs != nullptr && index < wideCount) {
    const wchar_t* wide = wideArgs[index];
    // Only when the wide argument is the one argv holds (its ANSI form equals it):
    // a command line split differently must not hand over another argument.
    std::vector<char> back(wcslen(wide) * 4 + 1);
    int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, back.data(),
                                     static_cast<int>(back.size()), nullptr, nullptr);
    // The wide argument is converted back to ANSI and compared with argv's text; only on a match
    // is the wide form used.
    if (length > 0 && ansi == back.data()) {
      result = ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide), wcslen(wide)));
    }
    SecureWipe(back.data(), back.size());
  }
  // Fallback when no matching wide argument was found, or when the result came out empty: the ANSI
  // text widened through the code page, which keeps only what that code page could hold.
  if (result.empty()) result = ToUtf8(ArgToWide(ansi));
  std::fill(ansi.begin(), ansi.end(), '\0');
  return result;
}

std::string PasswordLineToUtf8(const std::string& line) {
  std::string text = line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? line.substr(3) : line;
  std::u16string decoded;
  // The strict decode serves only as a test; its UTF-16 copy is zeroed before the text is
  // returned.
  if (DecodeUtf8Strict(text, decoded)) {
    std::fill(decoded.begin(), decoded.end(), u'\0');
    return text;
  }
  std::string converted = ToUtf8(ArgToWide(text));
  std::fill(text.begin(), text.end(), '\0');
  return converted;
}
