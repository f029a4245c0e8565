/*
 * Windows side of the terminal helpers. A console input is read as UTF-16 with echo turned off and
 * then restored. A redirected input is read byte by byte and its line converted by
 * PasswordLineToUtf8. Both paths write a zero-terminated UTF-8 line of at most size-1 bytes and
 * overwrite their temporary copies with zeros. The width comes from the console window, else 80,
 * and engine text passes through unchanged.
 */
#include <io.h>
#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "cli/terminal_ui.h"
#include "cli/native_args.h"
#include "pack/input_scan.h"

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

namespace {

// A console line read as UTF-16, so that the characters typed reach the key
// derivation unchanged whatever the console's code page.
bool ReadConsoleLine(HANDLE console, char* out, size_t size) {
  std::u16string line;
  bool gotLine = false;
  for (;;) {
    wchar_t unit = 0;
    DWORD read = 0;
    if (!ReadConsoleW(console, &unit, 1, &read, nullptr) || read == 0) break;
    gotLine = true;
    if (unit == L'\n') break;
    // Ctrl+Z ends input only on an empty line, and then no line is reported, like EOF on the byte
    // path; later in a line it is kept as a character.
    if (unit == 0x1A && line.empty()) {  // Ctrl+Z: end of input
      gotLine = false;
      break;
    }
    if (line.size() < size) line.push_back(static_cast<char16_t>(unit));
  }
  if (!line.empty() && line.back() == u'\r') line.pop_back();
  std::string text = ToUtf8(line);
  // Leaves room for the terminator: with size 4 and a 6-byte text, 3 bytes are copied; with size 0
  // nothing is written.
  size_t length = text.size() < size ? text.size() : (size > 0 ? size - 1 : 0);
  memcpy(out, text.data(), length);
  if (size > 0) out[length] = 0;
  std::fill(line.begin(), line.end(), u'\0');
  std::fill(text.begin(), text.end(), '\0');
  return gotLine;
}

}  // namespace

bool ReadHiddenLine(FILE* stream, char* out, size_t size) {
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD savedMode = 0;
  // Only a console whose mode can be read takes the UTF-16 path; a pipe or file falls through to
  // the byte loop.
  if (_isatty(_fileno(stream)) && GetConsoleMode(console, &savedMode)) {
    bool echoOff =
        SetConsoleMode(console, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    bool gotLine = ReadConsoleLine(console, out, size);
    // Restored only when echo was actually turned off; a failed SetConsoleMode leaves nothing to
    // undo.
    if (echoOff) {
      SetConsoleMode(console, savedMode);
      fputc('\n', stderr);  // the Enter that was not echoed
    }
    return gotLine;
  }
  std::string line;
  bool gotLine = false;
  for (;;) {
    int c = fgetc(stream);
    if (c == EOF) break;
    gotLine = true;
    if (c == '\n') break;
    if (line.size() + 1 < size) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string text = PasswordLineToUtf8(line);
  size_t length = text.size() < size ? text.size() : (size > 0 ? size - 1 : 0);
  memcpy(out, text.data(), length);
  if (size > 0) out[length] = 0;
  std::fill(line.begin(), line.end(), '\0');
  std::fill(text.begin(), text.end(), '\0');
  return gotLine;
}

int TerminalColumns(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  // The visible window's width, not the screen buffer's, so a wide scroll buffer does not count.
  if (GetConsoleScreenBufferInfo(console, &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

std::string EngineTextToTerminal(const char* text) { return text; }
