/*
 * POSIX forms of the argument conversions: arguments are already UTF-8, so passwords pass through
 * unchanged, a password line only loses a leading UTF-8 byte order mark, and shown paths and texts
 * turn every '\' into '/'.
 */
#include "cli/native_args.h"

#include "pack/input_scan.h"

std::u16string ArgToWide(const std::string& arg) { return FromUtf8(arg); }

std::string PasswordArgument(int, char** argv, int index) { return argv[index]; }

std::string PasswordLineToUtf8(const std::string& line) {
  if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) return line.substr(3);
  return line;
}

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
