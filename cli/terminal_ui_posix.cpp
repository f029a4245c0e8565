#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string.h>

#include "cli/terminal_ui.h"
#include "cli/engine_names.h"

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

bool ReadHiddenLine(FILE* stream, char* out, size_t size) {
  int fd = fileno(stream);
  termios saved;
  bool echoOff = false;
  if (isatty(fd) && tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    echoOff = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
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
  if (echoOff) tcsetattr(fd, TCSAFLUSH, &saved);
  return gotLine;
}

int TerminalColumns(FILE* stream) {
  winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string EngineTextToTerminal(const char* text) {
  // The engine's narrow text is in the ANSI code page; the terminal takes UTF-8.
  // Inside the engine '\' only ever separates folders (a name cannot hold one).
  std::string shown = AnsiToUtf8(text, strlen(text));
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return shown;
}
