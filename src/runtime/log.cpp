#include "runtime/log.h"

#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "runtime/user_interface.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// The formatter writes at most 1023 characters and the terminator into a line.
constexpr size_t kLineSize = 1024;
// ReportError formats into a larger buffer first; the line limit still applies
// when the result becomes a log line.
constexpr size_t kReportSize = 4096;

// The entry being worked on, shown beside the progress bar.
char currentName[kNameSize];

char separator = 0;
bool separatorKnown = false;

// The program's own formatter: bounded, no floating point, no C library printf
// in the module.
void FormatLine(char* out, size_t size, const char* format, va_list args) {
  FormatStringNV(out, size, format, args);
}

void AppendLine(const char* text, bool isError) {
  // The first line turns the text panel into the log for the rest of the run.
  runState.logStarted = true;
  Ui().AppendLine(text, isError);
}

void LogErrorText(const char* text) {
  if (text[0] == 0) return;
  char line[kLineSize];
  CopyTruncated(line, text, sizeof(line));
  AppendLine(line, true);
  runState.errorCount++;
}

}  // namespace

void LogLine(const char* format, ...) {
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  FormatLine(line, sizeof(line), format, args);
  va_end(args);
  AppendLine(line, false);
}

void LogText(const char* text) { AppendLine(text, false); }

void LogError(const char* format, ...) {
  if (format == nullptr) {
    runState.errorCount++;
    return;
  }
  if (format[0] == 0) return;
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  FormatLine(line, sizeof(line), format, args);
  va_end(args);
  AppendLine(line, true);
  runState.errorCount++;
}

void ReportErrorV(const char*, const char* format, va_list args) {
  // Callers report right after a failed OS call and may still read its error.
  uint32_t lastError = OsGetLastError();
  if (runState.cancelState == kRunning && format != nullptr && format[0] != 0) {
    char text[kReportSize];
    FormatLine(text, sizeof(text), format, args);
    // The result is text: a name holding '%' must not be read as a format.
    LogErrorText(text);
  }
  OsSetLastError(lastError);
}

void ReportError(const char* archiveName, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(archiveName, format, args);
  va_end(args);
}

bool OnFileStart(const char* name, bool skipping) {
  CopyTruncated(currentName, name, sizeof(currentName));
  LogLine(LoadMessage(skipping ? kMsgSkipping : kMsgExtracting), name);
  Ui().PumpOneMessage();
  return runState.cancelState == kRunning;
}

void OnVolumeStart(const char* volumeName) {
  LogLine(LoadMessage(kMsgExtractingFrom), NameStart(volumeName));
}

uint32_t ProgressPercent(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  // done * 100 fits in 64 bits up to about 2^57; larger sizes are scaled down
  // together first, which costs nothing visible in a percentage.
  uint64_t d = static_cast<uint64_t>(done);
  uint64_t t = static_cast<uint64_t>(total);
  while (d > UINT64_MAX / 100) {
    d >>= 1;
    t >>= 1;
  }
  return static_cast<uint32_t>(d * 100 / t);
}

void ShowProgress(int64_t total, int64_t done, int64_t, int64_t) {
  uint32_t percent = ProgressPercent(done, total);
  Ui().ShowPercent(static_cast<int>(percent), currentName[0] != 0 ? currentName : nullptr);
  Ui().PumpOneMessage();
}

void FormatNumber(int32_t value, char* out) {
  // Asked once, then kept for the run.
  if (!separatorKnown) {
    separator = Ui().ThousandsSeparator();
    separatorKnown = true;
  }
  char digits[16];
  // The magnitude as unsigned, so that INT32_MIN has one too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // Negative numbers are shown in parentheses, as the number format asks.
  size_t pos = 0;
  if (value < 0) out[pos++] = '(';
  for (int i = count - 1; i >= 0; i--) {
    out[pos++] = digits[i];
    if (i > 0 && i % 3 == 0 && separator != 0) out[pos++] = separator;
  }
  if (value < 0) out[pos++] = ')';
  out[pos] = 0;  // at most 15 characters: "(2,147,483,648)"
}

void ResetLogState() {
  separatorKnown = false;
  currentName[0] = 0;
}

void FatalStop() {
  runState.fatalStop = true;
  // The front end shows "Close", waits, and tidies up what it made (the
  // installer removes its temporary destination there).
  Ui().FatalStop();
}
