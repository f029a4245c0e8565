// Time and process services of the POSIX OS layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/os_posix_internal.h"

namespace os_posix {

// ---------------------------------------------------------------------------
// File times.

uint64_t ToFileTime(const struct timespec& ts) {
  // Nanoseconds become ticks by dividing by 100, so any remainder under 100 ns is dropped. The
  // epoch offset is added in signed arithmetic, so a time before 1970 still gives its file time.
  int64_t ticks = static_cast<int64_t>(ts.tv_sec) * static_cast<int64_t>(kTicksPerSecond) +
                  ts.tv_nsec / 100;
  return static_cast<uint64_t>(ticks + static_cast<int64_t>(kUnixEpochAsFileTime));
}

struct timespec FromFileTime(uint64_t fileTime) {
  // The unsigned subtraction wraps for a file time before 1970, and the cast makes that a negative
  // tick count. Division truncates toward zero, so the remainder can be negative; the lines below
  // move it into [0, kTicksPerSecond) and borrow a second, which keeps tv_nsec non-negative.
  int64_t ticks = static_cast<int64_t>(fileTime - kUnixEpochAsFileTime);
  int64_t seconds = ticks / static_cast<int64_t>(kTicksPerSecond);
  int64_t rest = ticks % static_cast<int64_t>(kTicksPerSecond);
  if (rest < 0) {
    rest += kTicksPerSecond;
    seconds--;
  }
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

// Offset of local time from UTC at a UTC instant, in seconds (TZ honoured).
int64_t LocalOffsetAt(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm local;
  // If the time cannot be converted, the offset is 0, so the time passes through as UTC.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last; January and February belong to the
  // year before. Example, 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468 = 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // This is the inverse of DaysFromCivil. The shift makes day 0 fall on a 1 March, and era uses
  // floor division for negative z. Example, z=0: doe=135080, yoe=369, doy=306, mp=10, which gives
  // day 1, month 1 and year 369+1600+1 = 1970.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = year + (*m <= 2);
}


}  // namespace os_posix

using namespace os_posix;

namespace {
// Holds the joined line built by OsSetCommandLine. Until that call, OsGetCommandLineA returns
// null.
char commandLine[32768];
bool commandLineSet = false;
}  // namespace

// ---------------------------------------------------------------------------
// Time.

bool OsFileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime) {
  // Only whole seconds since 1970 pick the offset. Adding a negative offset through the unsigned
  // cast wraps modulo 2^64 and so subtracts it.
  int64_t seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) -
                    static_cast<int64_t>(kUnixEpochAsFileTime / kTicksPerSecond);
  *localTime = fileTime + static_cast<uint64_t>(LocalOffsetAt(seconds) *
                                                static_cast<int64_t>(kTicksPerSecond));
  return true;
}

bool OsLocalFileTimeToFileTime(uint64_t localTime, uint64_t* fileTime) {
  int64_t localSeconds = static_cast<int64_t>(localTime / kTicksPerSecond) -
                         static_cast<int64_t>(kUnixEpochAsFileTime / kTicksPerSecond);
  // The offset depends on the instant being sought: guess with the local time
  // taken as UTC, then correct once across a daylight-saving change.
  int64_t offset = LocalOffsetAt(localSeconds);
  // The second look-up is made at the UTC instant the first guess gives. If that instant lies
  // across a daylight-saving change, its offset replaces the guess; no further pass is made.
  int64_t second = LocalOffsetAt(localSeconds - offset);
  if (second != offset) offset = second;
  *fileTime = localTime - static_cast<uint64_t>(offset * static_cast<int64_t>(kTicksPerSecond));
  return true;
}

bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* out) {
  // A file time with the top bit set is refused.
  if (fileTime >= 0x8000000000000000ull) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  uint64_t totalSeconds = fileTime / kTicksPerSecond;
  // Precision below a millisecond is dropped, as the milliseconds field is taken from the
  // remaining ticks.
  uint64_t days = totalSeconds / 86400;
  uint64_t secondOfDay = totalSeconds % 86400;
  int64_t unixDays = static_cast<int64_t>(days) - 134774;  // 1601-01-01 to 1970-01-01
  int64_t year;
  unsigned month;
  unsigned day;
  CivilFromDays(unixDays, &year, &month, &day);
  out->year = static_cast<uint16_t>(year);
  out->month = static_cast<uint16_t>(month);
  out->day = static_cast<uint16_t>(day);
  // 0 stands for Sunday, so day 0 gives 1.
  out->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  out->hour = static_cast<uint16_t>(secondOfDay / 3600);
  out->minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  out->second = static_cast<uint16_t>(secondOfDay % 60);
  out->milliseconds = static_cast<uint16_t>(fileTime % kTicksPerSecond / 10000);
  return true;
}

bool OsSystemTimeToFileTime(const OsSystemTime* in, uint64_t* fileTime) {
  static const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (in->year % 4 == 0 && in->year % 100 != 0) || in->year % 400 == 0;
  // Only years 1601 to 30827 are accepted, and 29 February only in a leap year. For example, 1900
  // is not a leap year, because it divides by 100 but not by 400.
  if (in->year < 1601 || in->year > 30827 || in->month < 1 || in->month > 12 || in->day < 1 ||
      in->day > kMonthDays[in->month - 1] + (in->month == 2 && leap ? 1 : 0) || in->hour > 23 ||
      in->minute > 59 || in->second > 59 || in->milliseconds > 999) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  // 134774 turns days since 1970 into days since 1601.
  int64_t days = DaysFromCivil(in->year, in->month, in->day) + 134774;
  uint64_t seconds = static_cast<uint64_t>(days) * 86400 + in->hour * 3600u + in->minute * 60u +
                     in->second;
  *fileTime = seconds * kTicksPerSecond + in->milliseconds * 10000ull;
  return true;
}

// ---------------------------------------------------------------------------
// Process.

OsHandle OsGetProcessHeap() { return 1; }

// A zero size asks for one byte, so a successful zero-size request still yields a distinct,
// freeable block.
void* OsHeapAlloc(size_t size) { return malloc(size == 0 ? 1 : size); }

void* OsHeapReAlloc(void* block, size_t size) { return realloc(block, size == 0 ? 1 : size); }

bool OsHeapFree(void* block) {
  free(block);
  return true;
}

// Monotonic milliseconds, truncated to 32 bits, so the count wraps about every 49.7 days.
uint32_t OsGetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void OsSleep(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep writes the time still left into ts, so a sleep cut short by a signal resumes for the
  // remainder only.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void OsExitProcess(uint32_t code) {
  fflush(nullptr);
  // Only the low 8 bits survive as a POSIX exit status, so a code of 256 ends as 0. stdio is
  // flushed first because the end goes through _exit, which skips flushing.
  EndWithoutTemporaries(static_cast<int>(code & 0xFF));
}

uint32_t OsGetModuleFileNameA(char* out, uint32_t size) {
  char native[kNativePathSize];
  // readlink writes no terminator. One byte is reserved for it.
  ssize_t n = readlink("/proc/self/exe", native, sizeof(native) - 1);
  if (n <= 0) {
    SetErrno(nullptr);
    return 0;
  }
  native[n] = 0;
  // A zero-size buffer gets nothing written and 0 is returned.
  if (size == 0) return 0;
  char ansi[kNativePathSize];
  NativeToAnsi(native, ansi, sizeof(ansi), true);
  size_t length = strlen(ansi);
  // As GetModuleFileNameA: truncated and terminated, the size returned.
  if (length + 1 > size) {
    memcpy(out, ansi, size - 1);
    out[size - 1] = 0;
    SetError(kErrorInsufficientBuffer);
    return size;
  }
  memcpy(out, ansi, length + 1);
  return static_cast<uint32_t>(length);
}

void OsSetCommandLine(int argc, char** argv) {
  // Arguments arrive in UTF-8 and are joined into one ANSI line, quoted where
  // Windows would quote them, so the one switch parser reads both systems alike.
  size_t o = 0;
  commandLine[0] = 0;
  for (int i = 0; i < argc; i++) {
    char ansi[kNativePathSize];
    NativeToAnsi(argv[i], ansi, sizeof(ansi), false);
    // An empty argument is quoted, so it survives as an empty pair of quotes.
    bool quote = ansi[0] == 0 || strpbrk(ansi, " \t") != nullptr;
    size_t length = strlen(ansi);
    // Four bytes are reserved: a separator, two quotes and the terminator. An argument that does
    // not fit ends the line, and it and every later argument are dropped.
    if (o + length + 4 >= sizeof(commandLine)) break;
    if (i > 0) commandLine[o++] = ' ';
    if (quote) commandLine[o++] = '"';
    memcpy(commandLine + o, ansi, length);
    o += length;
    if (quote) commandLine[o++] = '"';
    commandLine[o] = 0;
  }
  commandLineSet = true;
}

const char* OsGetCommandLineA() { return commandLineSet ? commandLine : nullptr; }

const WChar* OsGetCommandLineW() { return nullptr; }

bool OsHasLongPaths() { return false; }

uint32_t OsGetEnvironmentVariableA(const char* name, char* out, uint32_t size) {
  const char* value = getenv(name);
  if (value == nullptr) {
    SetError(203);  // ERROR_ENVVAR_NOT_FOUND
    return 0;
  }
  size_t length = strlen(value);
  // When the buffer is too small, or out is null, the result is the size needed including the
  // terminator. On success, it is the length without it.
  if (out == nullptr || length + 1 > size) return static_cast<uint32_t>(length + 1);
  memcpy(out, value, length + 1);
  return static_cast<uint32_t>(length);
}

bool OsSetEnvironmentVariableA(const char* name, const char* value) {
  // A null value removes the variable.
  int result = value == nullptr ? unsetenv(name) : setenv(name, value, 1);
  if (result != 0) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  return true;
}

uint32_t OsExpandEnvironmentStringsA(const char* src, char* out, uint32_t size) {
  size_t o = 0;
  // put counts every character even past size, so o ends as the size the full result needs.
  auto put = [&](char c) {
    if (out != nullptr && o < size) out[o] = c;
    o++;
  };
  for (const char* p = src; *p != 0;) {
    const char* end = p[0] == '%' ? strchr(p + 1, '%') : nullptr;
    // The name must be non-empty and shorter than 256 bytes. With "%%PATH%", the first '%' is
    // copied as is, and the second one opens the name PATH.
    if (end != nullptr && end > p + 1 && static_cast<size_t>(end - p) < 256) {
      char name[256];
      memcpy(name, p + 1, static_cast<size_t>(end - p - 1));
      name[end - p - 1] = 0;
      const char* value = getenv(name);
      if (value != nullptr) {
        for (const char* v = value; *v != 0; v++) put(*v);
        p = end + 1;
        continue;
      }
      // Unknown names stay as written, percent signs included.
      for (; p <= end; p++) put(*p);
      continue;
    }
    put(*p++);
  }
  put(0);
  // o includes the terminator, so both a full and an overflowing result report the size including
  // it. For example, "a" into 10 bytes returns 2. Truncated output is cut and terminated at the
  // last byte.
  if (out != nullptr && o > size && size > 0) out[size - 1] = 0;
  return static_cast<uint32_t>(o);
}

bool OsGetVersionExA(OsVersionInfo* info) {
  // The reported version is fixed whatever system runs the code.
  info->majorVersion = 10;
  info->minorVersion = 0;
  info->buildNumber = 19045;
  info->platformId = kVerPlatformWin32Nt;
  return true;
}

