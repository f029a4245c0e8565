/*
 * Implements TerminalUi on top of the terminal primitives: engine callbacks turn engine text into
 * terminal form with EngineTextToTerminal, and every name printed passes through EscapeControls.
 * Warn and Info first erase a progress line left by ShowBytes (tracked in progressShown), then
 * print and Flush, and Flush turns the first broken pipe into a failed run. Questions read answers
 * only when inputIsTerminal; otherwise they return at once with a decline, a kept file or a
 * failure. passwordDeclined links GetPassword to AppendLine: a declined question swallows the one
 * "Wrong password for " line the engine reports next.
 */
#include "cli/terminal_ui.h"

#include <errno.h>
#include <inttypes.h>
#include <locale.h>
#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "cli/engine_names.h"
#include "crypt/secure_wipe.h"
#include "platform/folder_walk.h"
#include "platform/os.h"

namespace {

// The copy is cut to size - 1 bytes and then terminated, so with size 4 "hello" becomes "hel";
// size 0 writes nothing.
void CopyText(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), length);
  out[length] = 0;
}

// Leading spaces and tabs are skipped and only ASCII a-z is raised, so " y" gives 'Y'; a blank
// line gives 0, which no question accepts, so it asks again.
char FirstUpper(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  char c = line[i];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Rounds to whole seconds: 75.4 gives "1:15" and 3725 gives "1:02:05"; anything negative or past
// 99:59:59 shows as "--:--".
std::string Duration(double seconds) {
  if (seconds < 0 || seconds > 359999) return "--:--";
  unsigned total = static_cast<unsigned>(seconds + 0.5);
  char text[16];
  if (total >= 3600)
    snprintf(text, sizeof(text), "%u:%02u:%02u", total / 3600, total / 60 % 60, total % 60);
  else
    snprintf(text, sizeof(text), "%u:%02u", total / 60, total % 60);
  return text;
}

// The second and third bytes of a UTF-8 sequence E2 xx yy: U+202A..U+202E
// (embeddings, overrides) and U+2066..U+2069 (isolates).
bool IsBidiControl(uint8_t second, uint8_t third) {
  return (second == 0x80 && third >= 0xAA && third <= 0xAE) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    auto c = static_cast<uint8_t>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    char hex[8];
    if (c < 0x20 || c == 0x7F) {
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // C1 controls (UTF-8 C2 80 .. C2 9F): CSI among them starts escape sequences.
      snprintf(hex, sizeof(hex), "\\x%02X", next);
      out += hex;
      i++;
    } else if (c == 0xE2 && i + 2 < text.size() && IsBidiControl(next, static_cast<uint8_t>(text[i + 2]))) {
      // Embeddings, overrides and isolates reorder what follows them on the
      // screen: "bidi\u202Etxt.exe" would show as "bidiexe.txt".
      unsigned code = 0x2000u | ((next & 0x3Fu) << 6) | (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
      // Rebuilt from the low six bits of the last two bytes: E2 80 AE gives 0x2000 | 0x2E =
      // 0x202E, and E2 81 A6 gives 0x2000 | 0x40 | 0x26 = 0x2066.
      snprintf(hex, sizeof(hex), "\\u%04X", code);
      out += hex;
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Below 1024 the exact count is shown; otherwise the value is divided by 1024 until it is under
// 1024 or reaches TiB. 1572864 gives 1.5 and "1.5 MiB", while 831488 gives "812 KiB", whole
// numbers from 10 up.
std::string HumanSize(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    snprintf(text, sizeof(text), "%" PRIu64 " B", bytes);
    return text;
  }
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    unit++;
  }
  snprintf(text, sizeof(text), value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

TerminalUi::TerminalUi()
    : TerminalUi(stdin, stderr, IsTerminal(stdin), IsTerminal(stderr)) {}

TerminalUi::TerminalUi(FILE* input, FILE* output, bool inputIsTerminal, bool outputIsTerminal)
    : input(input),
      output(output),
      inputIsTerminal(inputIsTerminal),
      outputIsTerminal(outputIsTerminal) {}

// A progress line still on the screen is erased, so later output does not start in the middle of
// it.
TerminalUi::~TerminalUi() { ClearProgress(); }

// A failure other than a first broken pipe has its error flag cleared and is otherwise ignored.
// Only the first EPIPE marks the output gone and fails the run.
void TerminalUi::Flush() {
  if (fflush(output) == 0 && !ferror(output)) return;
  if (errno != EPIPE || outputGone) {
    clearerr(output);  // the next failure is judged by itself
    return;
  }
  // Nobody reads the messages any more (`quz a -v ... | head -1`): the run ends
  // as after a failed write, and its unfinished files go with it.
  outputGone = true;
  errorState.Fail(kExitWriteFailed);
}

// The blanking is columns - 1 wide, the same width ShowBytes fills with name and figures.
void TerminalUi::ClearProgress() {
  if (!progressShown) return;
  int columns = TerminalColumns(output);
  fprintf(output, "\r%*s\r", columns - 1, "");
  Flush();
  progressShown = false;
}

// Every call counts toward ProblemLines, including notes on kept files and missing answers.
void TerminalUi::Warn(const std::string& text) {
  ClearProgress();
  fprintf(output, "quz: %s\n", EscapeControls(text).c_str());
  Flush();
  problemLines++;
}

void TerminalUi::Info(const std::string& text) {
  if (!showNormalLines) return;
  ClearProgress();
  fprintf(output, "%s\n", EscapeControls(text).c_str());
  Flush();
}

void TerminalUi::AppendLine(const char* text, bool isError) {
  if (isError) {
    // The counts 19, 12, 14 and 11 below are the lengths of the quoted prefixes. After a declined
    // question, only the next wrong-password line is dropped.
    if (passwordDeclined && strncmp(text, "Wrong password for ", 19) == 0) {
      passwordDeclined = false;
      return;
    }
    // The engine reports right after the failed call, whose error is still
    // there: said as the reason ("Cannot create out/a.txt: permission denied").
    uint32_t error = OsGetLastError();
    // The OS error is read before any other call of this method, so it still belongs to the
    // engine's failed open or create.
    bool failedCall = strncmp(text, "Cannot open ", 12) == 0 ||
                      strncmp(text, "Cannot create ", 14) == 0;
    if (failedCall && error != kErrorSuccess) {
      Warn(EngineTextToTerminal(text) + ": " + ErrorText(error));
      return;
    }
    Warn(EngineTextToTerminal(text));
  } else if (testing && strncmp(text, "Extracting ", 11) == 0) {
    Info("Testing " + EngineTextToTerminal(text + 11));
  } else {
    Info(EngineTextToTerminal(text));
  }
}

// The percentage is turned into bytes of the total in two parts so that total * percent cannot
// overflow. With total 1050 and 40%, 10 * 40 + 50 * 40 / 100 = 420. Without SetProgressTotal the
// total is 100 and ShowBytes shows only the percentage.
void TerminalUi::ShowPercent(int percent, const char* name) {
  if (!outputIsTerminal) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  std::string shown = name != nullptr ? EngineTextToTerminal(name) : std::string();
  // Without a known total the percentage stands for itself.
  uint64_t total = progressTotal != 0 ? progressTotal : 100;
  ShowBytes(total / 100 * static_cast<uint64_t>(percent) +
                total % 100 * static_cast<uint64_t>(percent) / 100,
            total, shown);
}

// The first call starts the clock, and nothing is drawn before progressDelay. After that, redraws
// come at most every 200 ms, except that a finished count (done >= total) is always drawn.
void TerminalUi::ShowBytes(uint64_t done, uint64_t total, const std::string& name) {
  if (!outputIsTerminal) return;
  auto now = std::chrono::steady_clock::now();
  if (!workStarted) {
    workStarted = true;
    workStart = now;
  }
  // Short work finishes before the line would be readable; it only flickers.
  if (now - workStart < progressDelay) return;
  // A few redraws a second are enough to see it move.
  if (progressShown && now - lastDrawn < std::chrono::milliseconds(200) && done < total) return;
  lastDrawn = now;

  int percent = total != 0 ? static_cast<int>(static_cast<double>(done) * 100.0 /
                                              static_cast<double>(total))
                           : 100;
  std::string figures;
  char text[96];
  if (progressTotal != 0 || total != 100) {
    double seconds = std::chrono::duration<double>(now - workStart).count();
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    // done is capped at total so that the subtraction cannot wrap. For 30 MiB of 100 MiB after 10
    // s, the rate is 3 MiB/s and 70 / 3 rounds to "0:23".
    std::string eta = rate > 0 ? Duration(static_cast<double>(total - (done < total ? done : total)) / rate)
                               : std::string("--:--");
    snprintf(text, sizeof(text), " %3d%% %s of %s, %s/s, %s left", percent,
             HumanSize(done).c_str(), HumanSize(total).c_str(),
             HumanSize(static_cast<uint64_t>(rate)).c_str(), eta.c_str());
  } else {
    snprintf(text, sizeof(text), " %3d%%", percent);
  }
  figures = text;
  int columns = TerminalColumns(output);
  // The name gets the width left after the figures. Under 4 columns it is dropped; if longer, it
  // keeps its tail after "...": with room 10, "folder/longname.txt" shows as "...ame.txt".
  int nameRoom = columns - 1 - static_cast<int>(figures.size());
  std::string shown = EscapeControls(name);
  if (nameRoom < 4) {
    shown.clear();
  } else if (static_cast<int>(shown.size()) > nameRoom) {
    shown = "..." + shown.substr(shown.size() - static_cast<size_t>(nameRoom - 3));
  }
  fprintf(output, "\r%-*s%s", nameRoom > 0 ? nameRoom : 0, shown.c_str(), figures.c_str());
  Flush();
  progressShown = true;
}

// A last line without a newline still counts as an answer; only end of input with nothing read
// gives false. A trailing CR from CRLF input is dropped.
bool TerminalUi::ReadAnswer(std::string& line) {
  line.clear();
  for (;;) {
    int c = fgetc(input);
    if (c == EOF) return !line.empty();
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void TerminalUi::NoAnswer() {
  fprintf(output, "\n");
  Warn("no answer (end of input); stopped");
}

// The password is asked up to three times, and out is emptied first so a decline leaves no text.
// The typed bytes are wiped on every path. A line that PasswordToEngine rejects is warned about
// and asked again; end of input or a third rejection declines, and both set passwordDeclined.
DialogResult TerminalUi::GetPassword(int kind, const char* name, WChar* out, size_t size) {
  if (size > 0) out[0] = 0;
  std::string shown = EngineTextToTerminal(name);
  // Nobody to ask: declined, which stops the run instead of reporting every
  // encrypted entry as a wrong password.
  if (!inputIsTerminal) {
    Warn(shown + ": " + (kind == 2 ? "the archive's headers are encrypted" : "the file is encrypted") +
         "; give the password with -p or --password-file (no terminal to ask on)");
    passwordDeclined = true;
    return DialogResult::kCancel;
  }
  ClearProgress();
  for (int attempt = 0; attempt < 3; attempt++) {
    if (kind == 2)
      fprintf(output, "Enter password for the encrypted headers of %s\n", EscapeControls(shown).c_str());
    else
      fprintf(output, "Enter password for the encrypted file:\n%s\n", EscapeControls(shown).c_str());
    fprintf(output, "Password: ");
    Flush();
    char typed[kPasswordSize * 4];
    bool gotLine = ReadHiddenLine(input, typed, sizeof(typed));
    if (!gotLine) {
      SecureWipe(typed, sizeof(typed));
      NoAnswer();
      passwordDeclined = true;
      return DialogResult::kCancel;
    }
    std::string problem;
    bool converted = PasswordToEngine(typed, out, size, problem);
    SecureWipe(typed, sizeof(typed));
    if (converted) return DialogResult::kOk;
    Warn(problem);
  }
  passwordDeclined = true;
  return DialogResult::kCancel;
}

// Enter alone keeps the name for another try, any other text replaces it (cut to kNameSize - 1
// bytes), and C cancels. Without a terminal the result is kFailed, not kCancel.
DialogResult TerminalUi::GetNextVolume(char* name) {
  std::string shown = EngineTextToTerminal(name);
  if (!inputIsTerminal) {
    Warn("the next volume " + shown + " is missing");
    return DialogResult::kFailed;
  }
  ClearProgress();
  fprintf(output,
          "You need to have the following volume to continue extraction:\n%s\n"
          "Press Enter to try again, type another name, or C to cancel: ",
          EscapeControls(shown).c_str());
  Flush();
  std::string line;
  if (!ReadAnswer(line)) {
    NoAnswer();
    return DialogResult::kFailed;
  }
  if (line == "C" || line == "c") return DialogResult::kCancel;
  if (!line.empty()) CopyText(name, kNameSize, line);
  return DialogResult::kOk;
}

// The DOS time argument is unused. Only the No answers, given by the user or implied by -n or by a
// missing terminal, add to KeptCount. Unrecognised answers repeat the question.
ReplaceAnswer TerminalUi::GetReplace(const char* name, uint64_t newSize, uint32_t) {
  std::string shown = EngineTextToTerminal(name);
  if (keepExisting || !inputIsTerminal) {
    // Kept without asking: said, counted, and a warning for the run.
    keptCount++;
    Warn(shown + ": exists; kept, not extracted" +
         (keepExisting ? "" : " (no terminal to ask on; -y replaces)"));
    return ReplaceAnswer::kNo;
  }
  ClearProgress();
  char sizeText[kNumberTextSize];
  // No entry holds 8 EiB; a header claiming more shows as the largest size.
  FormatNumber(newSize > INT64_MAX ? INT64_MAX : static_cast<int64_t>(newSize), sizeText);
  fprintf(output, "The following file already exists\n%s\n", EscapeControls(shown).c_str());
  for (;;) {
    fprintf(output, "Replace it with this one (%s bytes)? [Y]es, [N]o, [A]ll, [R]ename, [C]ancel: ",
            sizeText);
    Flush();
    std::string line;
    if (!ReadAnswer(line)) {
      NoAnswer();
      return ReplaceAnswer::kCancel;
    }
    switch (FirstUpper(line)) {
      case 'Y':
        return ReplaceAnswer::kYes;
      case 'N':
        keptCount++;
        return ReplaceAnswer::kNo;
      case 'A':
        return ReplaceAnswer::kAll;
      case 'R':
        return ReplaceAnswer::kRename;
      case 'C':
        return ReplaceAnswer::kCancel;
      default:
        break;  // ask again
    }
  }
}

// End of input or an empty line gives false, and the name is left unchanged.
bool TerminalUi::GetNewName(char* name) {
  if (!inputIsTerminal) return false;
  fprintf(output, "Rename file\n%s\nto (empty to go back): ",
          EscapeControls(EngineTextToTerminal(name)).c_str());
  Flush();
  std::string line;
  if (!ReadAnswer(line) || line.empty()) return false;
  CopyText(name, kNameSize, line);
  return true;
}

// The problem is reported even when there is no terminal to ask; end of input cancels.
bool TerminalUi::GetWriteRetry(const char* text) {
  Warn(EngineTextToTerminal(text));
  if (!inputIsTerminal) return false;
  for (;;) {
    fprintf(output, "[R]etry or [C]ancel: ");
    Flush();
    std::string line;
    if (!ReadAnswer(line)) {
      NoAnswer();
      return false;
    }
    char c = FirstUpper(line);
    if (c == 'R') return true;
    if (c == 'C') return false;
  }
}

// Only a one-byte separator from the current locale is used. An empty separator, as in the C
// locale, or a multibyte one falls back to ','.
char TerminalUi::ThousandsSeparator() {
  const lconv* conventions = localeconv();
  if (conventions != nullptr && conventions->thousands_sep != nullptr &&
      conventions->thousands_sep[0] != 0 && conventions->thousands_sep[1] == 0)
    return conventions->thousands_sep[0];
  return ',';
}

void TerminalUi::FatalStop() {
  // The log is already on the terminal: nothing to wait for.
  ClearProgress();
  Flush();
}
