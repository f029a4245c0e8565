// The OS layer on POSIX systems: the Win32 calls the engine uses, with their
// failure conventions, over open/read/lseek/stat/readdir. See os.h for the model.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/os_codepages.h"

namespace {

thread_local uint32_t lastError = 0;

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970-01-01 in 1601 units
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr size_t kNativePathSize = 4096;

void SetError(uint32_t code) { lastError = code; }

// ---------------------------------------------------------------------------
// Text: UTF-16 <-> UTF-8 and the two single-byte code pages.

// UTF-16 to UTF-8. Lone surrogates are encoded as their own three-byte form so
// that every wide name has a disk name and back. Returns false when it does not
// fit.
bool WideToUtf8(const WChar* src, size_t length, char* out, size_t size, size_t* written) {
  size_t o = 0;
  for (size_t i = 0; i < length; i++) {
    uint32_t c = src[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 &&
        src[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i++;
    }
    char buf[4];
    size_t n;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    if (out != nullptr) {
      if (o + n > size) return false;
      memcpy(out + o, buf, n);
    }
    o += n;
  }
  *written = o;
  return true;
}

// One UTF-8 sequence at p (length left `left`); invalid bytes decode as U+FFFD
// one byte at a time. Returns the bytes used.
size_t DecodeUtf8(const uint8_t* p, size_t left, uint32_t* value) {
  uint32_t lead = p[0];
  size_t need;
  uint32_t v;
  uint32_t minimum;
  if (lead < 0x80) {
    *value = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    v = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    v = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    v = lead & 0x07;
    minimum = 0x10000;
  } else {
    *value = 0xFFFD;
    return 1;
  }
  if (need >= left) {
    *value = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i <= need; i++) {
    if ((p[i] & 0xC0) != 0x80) {
      *value = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (p[i] & 0x3F);
  }
  if (v < minimum || v > 0x10FFFF) {
    *value = 0xFFFD;
    return 1;
  }
  *value = v;
  return need + 1;
}

// Multi-byte (code page) to UTF-16, counting or storing. Returns units or -1
// when `dst` is too small.
int DecodeCodePage(uint32_t codePage, const char* src, size_t length, WChar* dst, size_t dstSize) {
  size_t o = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  for (size_t i = 0; i < length;) {
    WChar units[2];
    size_t n = 1;
    if (codePage == kCpUtf8) {
      uint32_t value;
      i += DecodeUtf8(p + i, length - i, &value);
      if (value >= 0x10000) {
        units[0] = static_cast<WChar>(0xD800 + ((value - 0x10000) >> 10));
        units[1] = static_cast<WChar>(0xDC00 + (value & 0x3FF));
        n = 2;
      } else {
        units[0] = static_cast<WChar>(value);
      }
    } else {
      units[0] = CodePageToUnicode(codePage == kCpOemcp ? kCodePage437 : kCodePage1252, p[i]);
      i++;
    }
    if (dst != nullptr) {
      if (o + n > dstSize) return -1;
      for (size_t k = 0; k < n; k++) dst[o + k] = units[k];
    }
    o += n;
  }
  return static_cast<int>(o);
}

// UTF-16 to a single-byte code page; unmappable characters become `fallback`.
int EncodeCodePage(uint32_t codePage, const WChar* src, size_t length, char* dst, size_t dstSize,
                   char fallback, bool* usedDefault) {
  if (codePage == kCpUtf8) {
    size_t written = 0;
    if (!WideToUtf8(src, length, dst, dst != nullptr ? dstSize : 0, &written)) return -1;
    return static_cast<int>(written);
  }
  CodePageId page = codePage == kCpOemcp ? kCodePage437 : kCodePage1252;
  size_t o = 0;
  for (size_t i = 0; i < length; i++) {
    WChar unit = src[i];
    int byte = UnicodeToCodePage(page, unit);
    if (byte < 0) {
      byte = static_cast<uint8_t>(fallback);
      if (usedDefault != nullptr) *usedDefault = true;
      // A surrogate pair is one character and gives one default byte.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 &&
          src[i + 1] <= 0xDFFF)
        i++;
    }
    if (dst != nullptr) {
      if (o + 1 > dstSize) return -1;
      dst[o] = static_cast<char>(byte);
    }
    o++;
  }
  return static_cast<int>(o);
}

// ANSI (1252) or wide to a UTF-8 native path with '/' separators. Refuses what a
// Windows name cannot hold: < > : " | ? * and control characters; `wildcardsInLast`
// lets '*' and '?' through in the last part (listing patterns).
bool CheckWindowsName(const WChar* name, size_t length, bool wildcardsInLast) {
  size_t lastPart = 0;
  for (size_t i = 0; i < length; i++)
    if (name[i] == '\\' || name[i] == '/') lastPart = i + 1;
  for (size_t i = 0; i < length; i++) {
    WChar c = name[i];
    if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') return false;
    if ((c == '?' || c == '*') && !(wildcardsInLast && i >= lastPart)) return false;
  }
  return true;
}

bool WideToNative(const WChar* name, char* out, bool wildcardsInLast, bool checkName = true) {
  if (name == nullptr) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  size_t length = 0;
  while (name[length] != 0) length++;
  if (length == 0) {
    SetError(kErrorPathNotFound);
    return false;
  }
  if (checkName && !CheckWindowsName(name, length, wildcardsInLast)) {
    SetError(kErrorInvalidName);
    return false;
  }
  size_t written = 0;
  if (!WideToUtf8(name, length, out, kNativePathSize - 1, &written)) {
    SetError(kErrorFilenameTooLong);
    return false;
  }
  out[written] = 0;
  for (size_t i = 0; i < written; i++)
    if (out[i] == '\\') out[i] = '/';
  return true;
}

bool AnsiToNative(const char* name, char* out, bool wildcardsInLast, bool checkName = true) {
  if (name == nullptr) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  static WChar wide[kNativePathSize];
  size_t length = strlen(name);
  if (length >= kNativePathSize) {
    SetError(kErrorFilenameTooLong);
    return false;
  }
  DecodeCodePage(kCpAcp, name, length + 1, wide, kNativePathSize);
  return WideToNative(wide, out, wildcardsInLast, checkName);
}

// Native UTF-8 text to ANSI or wide, '/' shown as '\'.
void NativeToAnsi(const char* native, char* out, size_t size, bool backslashes) {
  static WChar wide[kNativePathSize];
  int units = DecodeCodePage(kCpUtf8, native, strlen(native), wide, kNativePathSize - 1);
  if (units < 0) units = 0;
  int bytes = EncodeCodePage(kCpAcp, wide, static_cast<size_t>(units), out, size - 1, '?', nullptr);
  if (bytes < 0) bytes = 0;
  out[bytes] = 0;
  if (backslashes)
    for (int i = 0; i < bytes; i++)
      if (out[i] == '/') out[i] = '\\';
}

void NativeToWide(const char* native, WChar* out, size_t size) {
  int units = DecodeCodePage(kCpUtf8, native, strlen(native), out, size - 1);
  if (units < 0) units = 0;
  out[units] = 0;
}

// ---------------------------------------------------------------------------
// Errors.

// ENOENT is "file not found" when the folder exists and "path not found" when it
// does not, as Windows tells the two apart.
uint32_t MissingCode(const char* native) {
  char parent[kNativePathSize];
  snprintf(parent, sizeof(parent), "%s", native);
  size_t length = strlen(parent);
  while (length > 1 && parent[length - 1] == '/') parent[--length] = 0;
  char* slash = strrchr(parent, '/');
  if (slash == nullptr) return kErrorFileNotFound;
  if (slash == parent)
    slash[1] = 0;
  else
    *slash = 0;
  struct stat st;
  if (stat(parent, &st) == 0 && S_ISDIR(st.st_mode)) return kErrorFileNotFound;
  return kErrorPathNotFound;
}

uint32_t MapErrno(int error, const char* native) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return native != nullptr ? MissingCode(native) : kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EROFS:
      return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EXDEV:
      return kErrorNotSameDevice;
    case ELOOP:
      return kErrorCantResolveFilename;
    case ESPIPE:
      return kErrorSeek;
    case EPIPE:
      return kErrorBrokenPipe;
    default:
      return kErrorGenFailure;
  }
}

void SetErrno(const char* native) { SetError(MapErrno(errno, native)); }

// ---------------------------------------------------------------------------
// File times.

uint64_t ToFileTime(const struct timespec& ts) {
  int64_t ticks = static_cast<int64_t>(ts.tv_sec) * static_cast<int64_t>(kTicksPerSecond) +
                  ts.tv_nsec / 100;
  return static_cast<uint64_t>(ticks + static_cast<int64_t>(kUnixEpochAsFileTime));
}

struct timespec FromFileTime(uint64_t fileTime) {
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
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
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

// ---------------------------------------------------------------------------
// Handles and finds.

inline int Fd(OsHandle handle) { return static_cast<int>(handle); }

void StatToAttributes(const struct stat& st, uint32_t* attributes) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0 && !S_ISDIR(st.st_mode)) a |= kAttrReadOnly;
  *attributes = a;
}

struct FindState {
  DIR* dir;
  bool single;  // a pattern without wildcards: one result, already given
  char folder[kNativePathSize];
  WChar mask[kMaxPath];
};

// Windows' listing match: '*' any run, '?' one character, case ignored; "*.*"
// takes every name and a trailing ".*" or "." also matches names without a dot.
WChar FoldUnit(WChar c) {
  if (c >= 'a' && c <= 'z') return static_cast<WChar>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WChar>(c - 32);
  return c;
}

bool FindMatch(const WChar* mask, const WChar* name, int depth) {
  if (depth > 64) return false;
  while (*mask != 0) {
    if (*mask == '*') {
      while (*mask == '*') mask++;
      if (*mask == 0) return true;
      if (mask[0] == '.' && mask[1] == '*' && mask[2] == 0) return true;
      for (const WChar* n = name;; n++) {
        if (FindMatch(mask, n, depth + 1)) return true;
        if (*n == 0) return false;
      }
    }
    if (*name == 0) return (mask[0] == '.' && (mask[1] == 0 || (mask[1] == '*' && mask[2] == 0)));
    if (*mask != '?' && FoldUnit(*mask) != FoldUnit(*name)) return false;
    mask++;
    name++;
  }
  return *name == 0;
}

bool FillFromPath(const char* path, const char* nameOnDisk, OsFindDataW* data) {
  struct stat st;
  if (stat(path, &st) != 0 && lstat(path, &st) != 0) return false;
  memset(data, 0, sizeof(*data));
  StatToAttributes(st, &data->attributes);
  data->lastWriteTime = ToFileTime(st.st_mtim);
  data->lastAccessTime = ToFileTime(st.st_atim);
  data->creationTime = data->lastWriteTime;
#if defined(STATX_BTIME)
  struct statx sx;
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec birth;
    birth.tv_sec = sx.stx_btime.tv_sec;
    birth.tv_nsec = sx.stx_btime.tv_nsec;
    data->creationTime = ToFileTime(birth);
  }
#endif
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->sizeHigh = static_cast<uint32_t>(size >> 32);
  data->sizeLow = static_cast<uint32_t>(size);
  NativeToWide(nameOnDisk, data->fileName, kMaxPath);
  return true;
}

void FindDataToAnsi(const OsFindDataW& wide, OsFindDataA* narrow) {
  narrow->attributes = wide.attributes;
  narrow->creationTime = wide.creationTime;
  narrow->lastAccessTime = wide.lastAccessTime;
  narrow->lastWriteTime = wide.lastWriteTime;
  narrow->sizeHigh = wide.sizeHigh;
  narrow->sizeLow = wide.sizeLow;
  size_t length = 0;
  while (wide.fileName[length] != 0) length++;
  int bytes = EncodeCodePage(kCpAcp, wide.fileName, length, narrow->fileName, kMaxPath - 1, '?',
                             nullptr);
  narrow->fileName[bytes < 0 ? 0 : bytes] = 0;
  narrow->alternateFileName[0] = 0;
}

bool FindNext(FindState* state, OsFindDataW* data) {
  if (state->single || state->dir == nullptr) {
    SetError(kErrorNoMoreFiles);
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(state->dir);
    if (entry == nullptr) {
      SetError(kErrorNoMoreFiles);
      return false;
    }
    WChar wideName[kMaxPath];
    NativeToWide(entry->d_name, wideName, kMaxPath);
    if (!FindMatch(state->mask, wideName, 0)) continue;
    char path[kNativePathSize];
    if (snprintf(path, sizeof(path), "%s/%s", state->folder, entry->d_name) >=
        static_cast<int>(sizeof(path)))
      continue;
    if (FillFromPath(path, entry->d_name, data)) return true;
  }
}

OsHandle FindFirst(const char* native, OsFindDataW* data) {
  const char* slash = strrchr(native, '/');
  const char* last = slash != nullptr ? slash + 1 : native;
  FindState* state = static_cast<FindState*>(calloc(1, sizeof(FindState)));
  if (state == nullptr) {
    SetError(kErrorNotEnoughMemory);
    return kInvalidHandle;
  }
  if (slash == nullptr)
    strcpy(state->folder, ".");
  else if (slash == native)
    strcpy(state->folder, "/");
  else
    snprintf(state->folder, sizeof(state->folder), "%.*s", static_cast<int>(slash - native),
             native);
  if (strpbrk(last, "*?") == nullptr) {
    // A plain name: one look-up, no listing.
    if (*last == 0 || !FillFromPath(native, last, data)) {
      if (*last == 0)
        SetError(kErrorFileNotFound);
      else
        SetErrno(native);
      free(state);
      return kInvalidHandle;
    }
    state->single = true;
    return reinterpret_cast<OsHandle>(state);
  }
  NativeToWide(last, state->mask, kMaxPath);
  state->dir = opendir(state->folder);
  if (state->dir == nullptr) {
    SetError(errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : MapErrno(errno, nullptr));
    free(state);
    return kInvalidHandle;
  }
  if (!FindNext(state, data)) {
    closedir(state->dir);
    free(state);
    SetError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  return reinterpret_cast<OsHandle>(state);
}

// Windows refuses to write to or delete a read-only file; the POSIX permission
// bit stands for that attribute, and root would ignore it, so it is tested here.
bool IsReadOnlyFile(const char* native) {
  struct stat st;
  return stat(native, &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

OsHandle CreateNative(const char* native, uint32_t access, uint32_t disposition, uint32_t flags) {
  struct stat st;
  bool exists = stat(native, &st) == 0;
  bool isFolder = exists && S_ISDIR(st.st_mode);
  if (isFolder && (flags & kFileFlagBackupSemantics) == 0) {
    SetError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  int mode;
  if (isFolder)
    mode = O_RDONLY | O_DIRECTORY;
  else if ((access & kGenericWrite) != 0)
    mode = (access & kGenericRead) != 0 ? O_RDWR : O_WRONLY;
  else
    mode = O_RDONLY;
  switch (disposition) {
    case kCreateNew:
      mode |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      mode |= O_CREAT | O_TRUNC;
      break;
    case kOpenAlways:
      mode |= O_CREAT;
      break;
    case kTruncateExisting:
      mode |= O_TRUNC;
      break;
    case kOpenExisting:
      break;
    default:
      SetError(kErrorInvalidParameter);
      return kInvalidHandle;
  }
  if (exists && disposition == kCreateNew) {
    SetError(kErrorFileExists);
    return kInvalidHandle;
  }
  bool wantsWrite = (access & kGenericWrite) != 0 || disposition == kCreateAlways ||
                    disposition == kTruncateExisting;
  if (exists && !isFolder && wantsWrite && (st.st_mode & S_IWUSR) == 0) {
    SetError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  int fd;
  do {
    fd = open(native, mode | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError(errno == EEXIST ? kErrorFileExists : MapErrno(errno, native));
    return kInvalidHandle;
  }
  // Windows reports an existing file that was opened or replaced anyway.
  SetError(exists && (disposition == kCreateAlways || disposition == kOpenAlways)
               ? kErrorAlreadyExists
               : kErrorSuccess);
  return fd;
}

char commandLine[32768];
bool commandLineSet = false;

}  // namespace

// ---------------------------------------------------------------------------
// Files.

OsHandle OsCreateFileA(const char* name, uint32_t access, uint32_t, uint32_t disposition,
                       uint32_t flags) {
  char native[kNativePathSize];
  if (!AnsiToNative(name, native, false)) return kInvalidHandle;
  return CreateNative(native, access, disposition, flags);
}

OsHandle OsCreateFileW(const WChar* name, uint32_t access, uint32_t, uint32_t disposition,
                       uint32_t flags) {
  char native[kNativePathSize];
  if (!WideToNative(name, native, false)) return kInvalidHandle;
  return CreateNative(native, access, disposition, flags);
}

bool OsReadFile(OsHandle file, void* buffer, uint32_t size, uint32_t* done) {
  uint32_t total = 0;
  struct stat st;
  bool regular = fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode);
  while (total < size) {
    ssize_t n = read(Fd(file), static_cast<uint8_t*>(buffer) + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      SetErrno(nullptr);
      if (errno == EISDIR) SetError(kErrorInvalidFunction);
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
    // Pipes and devices return what is there, as ReadFile does for them.
    if (!regular) break;
  }
  if (done != nullptr) *done = total;
  SetError(kErrorSuccess);
  return true;
}

bool OsWriteFile(OsHandle file, const void* buffer, uint32_t size, uint32_t* done) {
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = write(Fd(file), static_cast<const uint8_t*>(buffer) + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      SetErrno(nullptr);
      return false;
    }
    if (n == 0) {
      if (done != nullptr) *done = total;
      SetError(kErrorDiskFull);
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  if (done != nullptr) *done = total;
  SetError(kErrorSuccess);
  return true;
}

uint32_t OsSetFilePointer(OsHandle file, int32_t distance, int32_t* high, uint32_t method) {
  int64_t offset = high != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  int whence = method == kFileBegin ? SEEK_SET : method == kFileCurrent ? SEEK_CUR : SEEK_END;
  if (method > kFileEnd) {
    SetError(kErrorInvalidParameter);
    return kInvalidSetFilePointer;
  }
  // The target must not lie before the start (Windows: ERROR_NEGATIVE_SEEK).
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = lseek(Fd(file), 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    struct stat st;
    base = fstat(Fd(file), &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    SetErrno(nullptr);
    return kInvalidSetFilePointer;
  }
  if (offset < 0 && static_cast<int64_t>(base) < -offset) {
    SetError(kErrorNegativeSeek);
    return kInvalidSetFilePointer;
  }
  off_t result = lseek(Fd(file), static_cast<off_t>(offset), whence);
  if (result < 0) {
    SetErrno(nullptr);
    return kInvalidSetFilePointer;
  }
  if (high == nullptr && result > 0xFFFFFFFFll) {
    SetError(kErrorInvalidParameter);
    return kInvalidSetFilePointer;
  }
  if (high != nullptr) *high = static_cast<int32_t>(static_cast<uint64_t>(result) >> 32);
  SetError(kErrorSuccess);
  return static_cast<uint32_t>(result);
}

bool OsSetEndOfFile(OsHandle file) {
  off_t position = lseek(Fd(file), 0, SEEK_CUR);
  if (position < 0 || ftruncate(Fd(file), position) != 0) {
    SetErrno(nullptr);
    return false;
  }
  return true;
}

bool OsSetFileTime(OsHandle file, const uint64_t*, const uint64_t* lastAccess,
                   const uint64_t* lastWrite) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (lastAccess != nullptr) times[0] = FromFileTime(*lastAccess);
  if (lastWrite != nullptr) times[1] = FromFileTime(*lastWrite);
  if (futimens(Fd(file), times) != 0) {
    SetErrno(nullptr);
    return false;
  }
  return true;
}

uint32_t OsGetFileType(OsHandle file) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) {
    SetErrno(nullptr);
    return kFileTypeUnknown;
  }
  if (S_ISCHR(st.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return kFileTypePipe;
  return kFileTypeDisk;
}

bool OsCloseHandle(OsHandle file) {
  if (file == kInvalidHandle || close(Fd(file)) != 0) {
    SetError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

OsHandle OsGetStdHandle(int which) { return which; }

// ---------------------------------------------------------------------------
// Names.

namespace {

uint32_t AttributesNative(const char* native) {
  struct stat st;
  if (stat(native, &st) != 0) {
    SetErrno(native);
    return kInvalidAttributes;
  }
  uint32_t attributes;
  StatToAttributes(st, &attributes);
  return attributes;
}

bool SetAttributesNative(const char* native, uint32_t attributes) {
  struct stat st;
  if (stat(native, &st) != 0) {
    SetErrno(native);
    return false;
  }
  // Only the read-only bit has a POSIX form; on folders Windows ignores it too.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (chmod(native, mode) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

bool DeleteNative(const char* native) {
  struct stat st;
  if (lstat(native, &st) != 0) {
    SetErrno(native);
    return false;
  }
  if (S_ISDIR(st.st_mode) || IsReadOnlyFile(native)) {
    SetError(kErrorAccessDenied);
    return false;
  }
  if (unlink(native) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

bool CreateDirectoryNative(const char* native) {
  if (mkdir(native, 0777) != 0) {
    SetError(errno == ENOENT ? kErrorPathNotFound : MapErrno(errno, native));
    return false;
  }
  return true;
}

bool RemoveDirectoryNative(const char* native) {
  if (rmdir(native) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

bool MoveNative(const char* from, const char* to, uint32_t flags) {
  if (flags & kMoveFileDelayUntilReboot) {
    // There is no restart queue; Windows answers the same to a caller without
    // the right to use it.
    SetError(kErrorAccessDenied);
    return false;
  }
  struct stat st;
  if (lstat(from, &st) != 0) {
    SetErrno(from);
    return false;
  }
  struct stat target;
  if (lstat(to, &target) == 0) {
    if ((flags & kMoveFileReplaceExisting) == 0) {
      SetError(kErrorAlreadyExists);
      return false;
    }
    if (S_ISDIR(target.st_mode) || IsReadOnlyFile(to)) {
      SetError(kErrorAccessDenied);
      return false;
    }
  }
  if (rename(from, to) != 0) {
    SetErrno(to);
    return false;
  }
  return true;
}

// Lexical normalisation as GetFullPathName does it: relative names are joined to
// the current folder, "." parts dropped, ".." parts remove the part before them.
bool FullNative(const char* native, char* out, size_t size) {
  char joined[2 * kNativePathSize];
  if (native[0] == '/') {
    snprintf(joined, sizeof(joined), "%s", native);
  } else {
    char cwd[kNativePathSize];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
    snprintf(joined, sizeof(joined), "%s/%s", cwd, native);
  }
  size_t o = 0;
  const char* p = joined;
  while (*p != 0) {
    while (*p == '/') p++;
    const char* start = p;
    while (*p != 0 && *p != '/') p++;
    size_t length = static_cast<size_t>(p - start);
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      while (o > 0 && out[o - 1] != '/') o--;
      if (o > 0) o--;
      continue;
    }
    if (o + 1 + length + 1 > size) return false;
    out[o++] = '/';
    memcpy(out + o, start, length);
    o += length;
  }
  // A trailing separator of the input stays, as Windows keeps it.
  size_t inputLength = strlen(native);
  if (o == 0 || (inputLength > 0 && native[inputLength - 1] == '/' && out[o - 1] != '/')) {
    if (o + 2 > size) return false;
    out[o++] = '/';
  }
  out[o] = 0;
  return true;
}

uint32_t CopyOutAnsi(const char* native, char* out, uint32_t size) {
  char ansi[kNativePathSize];
  NativeToAnsi(native, ansi, sizeof(ansi), true);
  uint32_t length = static_cast<uint32_t>(strlen(ansi));
  if (out == nullptr || length + 1 > size) return length + 1;
  memcpy(out, ansi, length + 1);
  return length;
}

}  // namespace

uint32_t OsGetFileAttributesA(const char* name) {
  char native[kNativePathSize];
  if (!AnsiToNative(name, native, false)) return kInvalidAttributes;
  return AttributesNative(native);
}

uint32_t OsGetFileAttributesW(const WChar* name) {
  char native[kNativePathSize];
  if (!WideToNative(name, native, false)) return kInvalidAttributes;
  return AttributesNative(native);
}

bool OsSetFileAttributesA(const char* name, uint32_t attributes) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && SetAttributesNative(native, attributes);
}

bool OsSetFileAttributesW(const WChar* name, uint32_t attributes) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && SetAttributesNative(native, attributes);
}

bool OsDeleteFileA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && DeleteNative(native);
}

bool OsDeleteFileW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && DeleteNative(native);
}

bool OsCreateDirectoryA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && CreateDirectoryNative(native);
}

bool OsCreateDirectoryW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && CreateDirectoryNative(native);
}

bool OsRemoveDirectoryA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && RemoveDirectoryNative(native);
}

bool OsRemoveDirectoryW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && RemoveDirectoryNative(native);
}

bool OsMoveFileExA(const char* from, const char* to, uint32_t flags) {
  char nativeFrom[kNativePathSize];
  char nativeTo[kNativePathSize];
  return AnsiToNative(from, nativeFrom, false) && AnsiToNative(to, nativeTo, false) &&
         MoveNative(nativeFrom, nativeTo, flags);
}

bool OsMoveFileExW(const WChar* from, const WChar* to, uint32_t flags) {
  char nativeFrom[kNativePathSize];
  char nativeTo[kNativePathSize];
  return WideToNative(from, nativeFrom, false) && WideToNative(to, nativeTo, false) &&
         MoveNative(nativeFrom, nativeTo, flags);
}

uint32_t OsGetFullPathNameA(const char* name, uint32_t size, char* out) {
  char native[kNativePathSize];
  char full[kNativePathSize];
  // Full paths are computed, not opened: no character is refused here.
  if (!AnsiToNative(name, native, true, false)) return 0;
  if (!FullNative(native, full, sizeof(full))) {
    SetError(kErrorFilenameTooLong);
    return 0;
  }
  return CopyOutAnsi(full, out, size);
}

uint32_t OsGetFullPathNameW(const WChar* name, uint32_t size, WChar* out) {
  char native[kNativePathSize];
  char full[kNativePathSize];
  if (!WideToNative(name, native, true, false)) return 0;
  if (!FullNative(native, full, sizeof(full))) {
    SetError(kErrorFilenameTooLong);
    return 0;
  }
  WChar wide[kNativePathSize];
  NativeToWide(full, wide, kNativePathSize);
  uint32_t length = 0;
  while (wide[length] != 0) {
    if (wide[length] == '/') wide[length] = '\\';
    length++;
  }
  if (out == nullptr || length + 1 > size) return length + 1;
  memcpy(out, wide, (length + 1) * sizeof(WChar));
  return length;
}

uint32_t OsGetCurrentDirectoryA(uint32_t size, char* out) {
  char cwd[kNativePathSize];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) {
    SetErrno(nullptr);
    return 0;
  }
  return CopyOutAnsi(cwd, out, size);
}

bool OsSetCurrentDirectoryA(const char* name) {
  char native[kNativePathSize];
  if (!AnsiToNative(name, native, false)) return false;
  if (chdir(native) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

uint32_t OsGetTempPathA(uint32_t size, char* out) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  char native[kNativePathSize];
  size_t length = strlen(folder);
  if (length + 2 > sizeof(native)) return 0;
  memcpy(native, folder, length);
  if (native[length - 1] != '/') native[length++] = '/';
  native[length] = 0;
  return CopyOutAnsi(native, out, size);
}

// ---------------------------------------------------------------------------
// Listing.

OsHandle OsFindFirstFileA(const char* pattern, OsFindDataA* data) {
  char native[kNativePathSize];
  if (!AnsiToNative(pattern, native, true)) return kInvalidHandle;
  OsFindDataW wide;
  OsHandle handle = FindFirst(native, &wide);
  if (handle != kInvalidHandle) FindDataToAnsi(wide, data);
  return handle;
}

OsHandle OsFindFirstFileW(const WChar* pattern, OsFindDataW* data) {
  char native[kNativePathSize];
  if (!WideToNative(pattern, native, true)) return kInvalidHandle;
  return FindFirst(native, data);
}

bool OsFindNextFileA(OsHandle find, OsFindDataA* data) {
  OsFindDataW wide;
  if (!FindNext(reinterpret_cast<FindState*>(find), &wide)) return false;
  FindDataToAnsi(wide, data);
  return true;
}

bool OsFindNextFileW(OsHandle find, OsFindDataW* data) {
  return FindNext(reinterpret_cast<FindState*>(find), data);
}

bool OsFindClose(OsHandle find) {
  if (find == kInvalidHandle || find == 0) {
    SetError(kErrorInvalidHandle);
    return false;
  }
  FindState* state = reinterpret_cast<FindState*>(find);
  if (state->dir != nullptr) closedir(state->dir);
  free(state);
  return true;
}

// ---------------------------------------------------------------------------
// Time.

bool OsFileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime) {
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
  int64_t second = LocalOffsetAt(localSeconds - offset);
  if (second != offset) offset = second;
  *fileTime = localTime - static_cast<uint64_t>(offset * static_cast<int64_t>(kTicksPerSecond));
  return true;
}

bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* out) {
  if (fileTime >= 0x8000000000000000ull) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  uint64_t totalSeconds = fileTime / kTicksPerSecond;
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
  if (in->year < 1601 || in->year > 30827 || in->month < 1 || in->month > 12 || in->day < 1 ||
      in->day > kMonthDays[in->month - 1] + (in->month == 2 && leap ? 1 : 0) || in->hour > 23 ||
      in->minute > 59 || in->second > 59 || in->milliseconds > 999) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  int64_t days = DaysFromCivil(in->year, in->month, in->day) + 134774;
  uint64_t seconds = static_cast<uint64_t>(days) * 86400 + in->hour * 3600u + in->minute * 60u +
                     in->second;
  *fileTime = seconds * kTicksPerSecond + in->milliseconds * 10000ull;
  return true;
}

// ---------------------------------------------------------------------------
// Code pages.

int OsMultiByteToWideChar(uint32_t codePage, uint32_t, const char* src, int srcLength, WChar* dst,
                          int dstSize) {
  if (src == nullptr || dstSize < 0 || (codePage != kCpAcp && codePage != kCpOemcp && codePage != kCpUtf8)) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  size_t length = srcLength < 0 ? strlen(src) + 1 : static_cast<size_t>(srcLength);
  if (length == 0) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  int result = DecodeCodePage(codePage, src, length, dstSize == 0 ? nullptr : dst,
                              static_cast<size_t>(dstSize));
  if (result < 0) {
    SetError(kErrorInsufficientBuffer);
    return 0;
  }
  return result;
}

int OsWideCharToMultiByte(uint32_t codePage, uint32_t, const WChar* src, int srcLength, char* dst,
                          int dstSize, const char* defaultChar, bool* usedDefault) {
  if (src == nullptr || dstSize < 0 || (codePage != kCpAcp && codePage != kCpOemcp && codePage != kCpUtf8)) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  size_t length = 0;
  if (srcLength < 0) {
    while (src[length] != 0) length++;
    length++;
  } else {
    length = static_cast<size_t>(srcLength);
  }
  if (length == 0) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  if (usedDefault != nullptr) *usedDefault = false;
  int result = EncodeCodePage(codePage, src, length, dstSize == 0 ? nullptr : dst,
                              static_cast<size_t>(dstSize),
                              defaultChar != nullptr ? *defaultChar : '?', usedDefault);
  if (result < 0) {
    SetError(kErrorInsufficientBuffer);
    return 0;
  }
  return result;
}

bool OsGetCPInfo(uint32_t codePage, uint32_t* maxCharSize) {
  *maxCharSize = codePage == kCpUtf8 ? 4 : 1;
  return true;
}

bool OsIsDBCSLeadByte(uint8_t) { return false; }

char OsCharUpperChar(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:  // s caron
    case 0x9C:  // oe
    case 0x9E:  // z caron
      return static_cast<char>(b - 0x10);
    case 0xFF:  // y diaeresis
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

void OsCharToOemBuffA(const char* src, char* dst, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    int b = UnicodeToCodePage(kCodePage437, CodePageToUnicode(kCodePage1252, static_cast<uint8_t>(src[i])));
    dst[i] = b < 0 ? '?' : static_cast<char>(b);
  }
}

void OsOemToCharBuffA(const char* src, char* dst, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    int b = UnicodeToCodePage(kCodePage1252, CodePageToUnicode(kCodePage437, static_cast<uint8_t>(src[i])));
    dst[i] = b < 0 ? '?' : static_cast<char>(b);
  }
}

int OsCompareStringA(uint32_t, uint32_t flags, const char* a, int aLength, const char* b,
                     int bLength) {
  size_t la = aLength < 0 ? strlen(a) : static_cast<size_t>(aLength);
  size_t lb = bLength < 0 ? strlen(b) : static_cast<size_t>(bLength);
  bool ignoreCase = (flags & kNormIgnoreCase) != 0;
  for (size_t i = 0;; i++) {
    if (i == la || i == lb) return la == lb ? kCstrEqual : (i == la ? kCstrLessThan : kCstrGreaterThan);
    char x = ignoreCase ? OsCharUpperChar(a[i]) : a[i];
    char y = ignoreCase ? OsCharUpperChar(b[i]) : b[i];
    WChar ux = CodePageToUnicode(kCodePage1252, static_cast<uint8_t>(x));
    WChar uy = CodePageToUnicode(kCodePage1252, static_cast<uint8_t>(y));
    if (ux != uy) return ux < uy ? kCstrLessThan : kCstrGreaterThan;
  }
}

// ---------------------------------------------------------------------------
// Process.

OsHandle OsGetProcessHeap() { return 1; }

void* OsHeapAlloc(size_t size) { return malloc(size == 0 ? 1 : size); }

void* OsHeapReAlloc(void* block, size_t size) { return realloc(block, size == 0 ? 1 : size); }

bool OsHeapFree(void* block) {
  free(block);
  return true;
}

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
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t OsGetLastError() { return lastError; }

void OsSetLastError(uint32_t code) { lastError = code; }

void OsExitProcess(uint32_t code) {
  fflush(nullptr);
  _exit(static_cast<int>(code & 0xFF));
}

uint32_t OsGetModuleFileNameA(char* out, uint32_t size) {
  char native[kNativePathSize];
  ssize_t n = readlink("/proc/self/exe", native, sizeof(native) - 1);
  if (n <= 0) {
    SetErrno(nullptr);
    return 0;
  }
  native[n] = 0;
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
    bool quote = ansi[0] == 0 || strpbrk(ansi, " \t") != nullptr;
    size_t length = strlen(ansi);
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

uint32_t OsGetEnvironmentVariableA(const char* name, char* out, uint32_t size) {
  const char* value = getenv(name);
  if (value == nullptr) {
    SetError(203);  // ERROR_ENVVAR_NOT_FOUND
    return 0;
  }
  size_t length = strlen(value);
  if (out == nullptr || length + 1 > size) return static_cast<uint32_t>(length + 1);
  memcpy(out, value, length + 1);
  return static_cast<uint32_t>(length);
}

bool OsSetEnvironmentVariableA(const char* name, const char* value) {
  int result = value == nullptr ? unsetenv(name) : setenv(name, value, 1);
  if (result != 0) {
    SetError(kErrorInvalidParameter);
    return false;
  }
  return true;
}

uint32_t OsExpandEnvironmentStringsA(const char* src, char* out, uint32_t size) {
  size_t o = 0;
  auto put = [&](char c) {
    if (out != nullptr && o < size) out[o] = c;
    o++;
  };
  for (const char* p = src; *p != 0;) {
    const char* end = p[0] == '%' ? strchr(p + 1, '%') : nullptr;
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
  if (out != nullptr && o > size && size > 0) out[size - 1] = 0;
  return static_cast<uint32_t>(o);
}

bool OsGetVersionExA(OsVersionInfo* info) {
  info->majorVersion = 10;
  info->minorVersion = 0;
  info->buildNumber = 19045;
  info->platformId = kVerPlatformWin32Nt;
  return true;
}
