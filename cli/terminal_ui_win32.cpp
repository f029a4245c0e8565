#include <io.h>
#include <windows.h>

#include <string.h>

#include "cli/terminal_ui.h"

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool ReadHiddenLine(FILE* stream, char* out, size_t size) {
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD savedMode = 0;
  bool echoOff = false;
  if (_isatty(_fileno(stream)) && GetConsoleMode(console, &savedMode))
    echoOff = SetConsoleMode(console, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  size_t length = 0;
  bool gotLine = false;
  for (;;) {
    int c = fgetc(stream);
    if (c == EOF) break;
    gotLine = true;
    if (c == '\n') break;
    if (length + 1 < size) out[length++] = static_cast<char>(c);
  }
  if (length > 0 && out[length - 1] == '\r') length--;
  if (size > 0) out[length] = 0;
  if (echoOff) {
    SetConsoleMode(console, savedMode);
    fputc('\n', stderr);  // the Enter that was not echoed
  }
  return gotLine;
}

int TerminalColumns(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(console, &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

std::string EngineTextToTerminal(const char* text) { return text; }
