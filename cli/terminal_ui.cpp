#include "cli/terminal_ui.h"

#include <locale.h>
#include <string.h>

#include "runtime/log.h"
#include "crypt/secure_wipe.h"

namespace {

void CopyText(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), length);
  out[length] = 0;
}

char FirstUpper(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  char c = line[i];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

TerminalUi::TerminalUi()
    : TerminalUi(stdin, stderr, IsTerminal(stdin), IsTerminal(stderr)) {}

TerminalUi::TerminalUi(FILE* input, FILE* output, bool inputIsTerminal, bool outputIsTerminal)
    : input(input),
      output(output),
      inputIsTerminal(inputIsTerminal),
      outputIsTerminal(outputIsTerminal) {}

TerminalUi::~TerminalUi() { ClearProgress(); }

void TerminalUi::ClearProgress() {
  if (!progressShown) return;
  int columns = TerminalColumns(output);
  fprintf(output, "\r%*s\r", columns - 1, "");
  fflush(output);
  progressShown = false;
}

void TerminalUi::AppendLine(const char* text, bool isError) {
  if (!isError && !showNormalLines) return;
  ClearProgress();
  fprintf(output, "%s\n", text);
  fflush(output);
}

void TerminalUi::ShowPercent(int percent, const char* name) {
  if (!outputIsTerminal) return;
  auto now = std::chrono::steady_clock::now();
  if (!workStarted) {
    workStarted = true;
    workStart = now;
  }
  // Short work finishes before the bar would be readable; it only flickers.
  if (now - workStart < progressDelay) return;
  std::string currentName = name != nullptr ? name : "";
  if (progressShown && percent == lastPercent && currentName == lastName) return;
  lastPercent = percent;
  lastName = currentName;

  int columns = TerminalColumns(output);
  constexpr int kBarWidth = 20;
  // "name [####......] 100%": the name gets what the bar leaves free.
  int nameRoom = columns - 1 - (kBarWidth + 2) - 6;
  std::string shown = currentName;
  if (nameRoom < 4) {
    shown.clear();
  } else if (static_cast<int>(shown.size()) > nameRoom) {
    shown = "..." + shown.substr(shown.size() - static_cast<size_t>(nameRoom - 3));
  }
  int filled = percent * kBarWidth / 100;
  if (filled < 0) filled = 0;
  if (filled > kBarWidth) filled = kBarWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  fprintf(output, "\r%-*s [%s] %3d%%", nameRoom > 0 ? nameRoom : 0, shown.c_str(), bar.c_str(),
          percent);
  fflush(output);
  progressShown = true;
}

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

DialogResult TerminalUi::GetPassword(int kind, const char* name, char* out, size_t size) {
  if (size > 0) out[0] = 0;
  // Nobody to ask: declined, which stops the run instead of reporting every
  // encrypted entry as a wrong password.
  if (!inputIsTerminal) return DialogResult::kCancel;
  ClearProgress();
  if (kind == 2)
    fprintf(output, "Enter password for the encrypted headers of %s\n", name);
  else
    fprintf(output, "Enter password for the encrypted file:\n%s\n", name);
  fprintf(output, "Password: ");
  fflush(output);
  char typed[kPasswordSize];
  bool gotLine = ReadHiddenLine(input, typed, sizeof(typed));
  if (!gotLine) {
    SecureWipe(typed, sizeof(typed));
    fprintf(output, "\n");
    return DialogResult::kCancel;
  }
  CopyText(out, size, typed);
  SecureWipe(typed, sizeof(typed));
  return DialogResult::kOk;
}

bool TerminalUi::GetNextVolume(char* name) {
  if (!inputIsTerminal) return false;
  ClearProgress();
  fprintf(output,
          "You need to have the following volume to continue extraction:\n%s\n"
          "Press Enter to try again, type another name, or C to cancel: ",
          name);
  fflush(output);
  std::string line;
  if (!ReadAnswer(line)) return false;
  if (line == "C" || line == "c") return false;
  if (!line.empty()) CopyText(name, kNameSize, line);
  return true;
}

ReplaceAnswer TerminalUi::GetReplace(const char* name, uint32_t newSize, uint32_t) {
  if (!inputIsTerminal) return ReplaceAnswer::kNo;
  ClearProgress();
  char sizeText[kNumberTextSize];
  FormatNumber(static_cast<int32_t>(newSize), sizeText);
  fprintf(output, "The following file already exists\n%s\n", name);
  for (;;) {
    fprintf(output, "Replace it with this one (%s bytes)? [Y]es, [N]o, [A]ll, [R]ename, [C]ancel: ",
            sizeText);
    fflush(output);
    std::string line;
    if (!ReadAnswer(line)) return ReplaceAnswer::kCancel;
    switch (FirstUpper(line)) {
      case 'Y':
        return ReplaceAnswer::kYes;
      case 'N':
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

bool TerminalUi::GetNewName(char* name) {
  if (!inputIsTerminal) return false;
  fprintf(output, "Rename file\n%s\nto (empty to go back): ", name);
  fflush(output);
  std::string line;
  if (!ReadAnswer(line) || line.empty()) return false;
  CopyText(name, kNameSize, line);
  return true;
}

bool TerminalUi::GetWriteRetry(const char* text) {
  ClearProgress();
  fprintf(output, "%s\n", text);
  if (!inputIsTerminal) return false;
  for (;;) {
    fprintf(output, "[R]etry or [C]ancel: ");
    fflush(output);
    std::string line;
    if (!ReadAnswer(line)) return false;
    char c = FirstUpper(line);
    if (c == 'R') return true;
    if (c == 'C') return false;
  }
}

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
  fflush(output);
}
