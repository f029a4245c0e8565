#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string.h>

#include "cli/terminal_ui.h"
#include "cli/engine_names.h"

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

namespace {

// While echo is off, a signal that ends the run must give the terminal back as
// it was: the run's own handler (or the default action) ends the process and
// would leave the user typing blind. These are set before the handler is.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);
struct sigaction previousActions[kStopSignalCount];
int hiddenFd = -1;
termios echoingState;

void RestoreTerminalAndPass(int signal) {
  tcsetattr(hiddenFd, TCSANOW, &echoingState);
  // The prompt's line is still open: what the run says next starts on its own.
  ssize_t ignored = write(2, "\n", 1);
  (void)ignored;
  for (int i = 0; i < kStopSignalCount; i++) sigaction(kStopSignals[i], &previousActions[i], nullptr);
  // Pending until this handler returns, then handled as if it had come now.
  raise(signal);
}

void CatchStopSignals(int fd, const termios& state) {
  hiddenFd = fd;
  echoingState = state;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = RestoreTerminalAndPass;
  sigfillset(&action.sa_mask);
  for (int i = 0; i < kStopSignalCount; i++) sigaction(kStopSignals[i], &action, &previousActions[i]);
}

void ReleaseStopSignals() {
  for (int i = 0; i < kStopSignalCount; i++) sigaction(kStopSignals[i], &previousActions[i], nullptr);
}

}  // namespace

bool ReadHiddenLine(FILE* stream, char* out, size_t size) {
  int fd = fileno(stream);
  termios saved;
  bool echoOff = false;
  if (isatty(fd) && tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    CatchStopSignals(fd, saved);
    echoOff = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    if (!echoOff) ReleaseStopSignals();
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
  if (echoOff) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    ReleaseStopSignals();
  }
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
