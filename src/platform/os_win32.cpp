// The OS layer on Windows: each function is the Win32 call it is named after.
// WChar and wchar_t are both 16-bit UTF-16 units here.
#include <windows.h>

#include "platform/os.h"

static_assert(sizeof(wchar_t) == sizeof(WChar), "UTF-16 wchar_t expected");

namespace {

inline HANDLE H(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline OsHandle FromHandle(HANDLE handle) { return reinterpret_cast<OsHandle>(handle); }
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

inline uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

template <typename Source, typename Target>
void CopyFindCommon(const Source& in, Target* out) {
  out->attributes = in.dwFileAttributes;
  out->creationTime = FromFileTime(in.ftCreationTime);
  out->lastAccessTime = FromFileTime(in.ftLastAccessTime);
  out->lastWriteTime = FromFileTime(in.ftLastWriteTime);
  out->sizeHigh = in.nFileSizeHigh;
  out->sizeLow = in.nFileSizeLow;
}

void CopyFind(const WIN32_FIND_DATAA& in, OsFindDataA* out) {
  CopyFindCommon(in, out);
  memcpy(out->fileName, in.cFileName, sizeof(out->fileName));
  memcpy(out->alternateFileName, in.cAlternateFileName, sizeof(out->alternateFileName));
  out->fileName[kMaxPath - 1] = 0;
  out->alternateFileName[13] = 0;
}

void CopyFind(const WIN32_FIND_DATAW& in, OsFindDataW* out) {
  CopyFindCommon(in, out);
  memcpy(out->fileName, in.cFileName, sizeof(out->fileName));
  memcpy(out->alternateFileName, in.cAlternateFileName, sizeof(out->alternateFileName));
  out->fileName[kMaxPath - 1] = 0;
  out->alternateFileName[13] = 0;
}

// A path as the file system calls take it. The plain form stops at MAX_PATH
// (260 units, 248 for a folder to be created); a longer path goes in the
// long form instead: "\\?\" and the full path, or "\\?\UNC\" and the path
// after the two backslashes of "\\server\share". The full path comes from
// GetFullPathNameW, which makes a relative name absolute against the current
// folder, turns '/' into '\' and removes "." steps, as the plain form would
// have done; the long form itself takes the text as it stands. Shorter paths,
// and paths already in a "\\?\" or "\\.\" form, are passed unchanged. When
// the long form cannot be made the path is passed as it was and the call fails
// as it would have before.
class SystemPath {
 public:
  explicit SystemPath(const WChar* name) : path_(W(name)) { Widen(W(name)); }
  explicit SystemPath(const char* name) {
    // A long ANSI path goes through its wide form to reach the long form.
    if (name == nullptr || lstrlenA(name) < kPlainLimit) {
      narrow_ = name;
      return;
    }
    int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    wchar_t* wide = units > 0 ? Allocate(static_cast<size_t>(units)) : nullptr;
    if (wide == nullptr || MultiByteToWideChar(CP_ACP, 0, name, -1, wide, units) == 0) {
      narrow_ = name;
      return;
    }
    converted_ = wide;
    path_ = wide;
    Widen(wide);
  }
  ~SystemPath() {
    if (long_ != nullptr) HeapFree(GetProcessHeap(), 0, long_);
    if (converted_ != nullptr) HeapFree(GetProcessHeap(), 0, converted_);
  }
  SystemPath(const SystemPath&) = delete;
  SystemPath& operator=(const SystemPath&) = delete;

  // Null for an ANSI path that stays in the plain form: call the ANSI function
  // with Narrow() then.
  const wchar_t* Wide() const { return path_; }
  const char* Narrow() const { return narrow_; }

 private:
  static constexpr int kPlainLimit = MAX_PATH - 12;

  static wchar_t* Allocate(size_t units) {
    return static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t)));
  }

  void Widen(const wchar_t* name) {
    if (name == nullptr || lstrlenW(name) < kPlainLimit) return;
    if (name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'?' || name[2] == L'.') &&
        name[3] == L'\\')
      return;
    DWORD needed = GetFullPathNameW(name, 0, nullptr, nullptr);
    if (needed == 0) return;
    // Room for "\\?\UNC\" in front of the full path.
    wchar_t* out = Allocate(needed + 8);
    if (out == nullptr) return;
    wchar_t* full = out + 8;
    DWORD length = GetFullPathNameW(name, needed, full, nullptr);
    if (length == 0 || length >= needed) {
      HeapFree(GetProcessHeap(), 0, out);
      return;
    }
    wchar_t* start;
    if (full[0] == L'\\' && full[1] == L'\\') {
      // \\server\share\... -> \\?\UNC\server\share\...
      start = full + 2 - 8;
      memcpy(start, L"\\\\?\\UNC\\", 8 * sizeof(wchar_t));
    } else {
      start = full - 4;
      memcpy(start, L"\\\\?\\", 4 * sizeof(wchar_t));
    }
    long_ = out;
    path_ = start;
  }

  const wchar_t* path_ = nullptr;
  const char* narrow_ = nullptr;
  wchar_t* long_ = nullptr;
  wchar_t* converted_ = nullptr;
};

}  // namespace

OsHandle OsCreateFileA(const char* name, uint32_t access, uint32_t share, uint32_t disposition,
                       uint32_t flags) {
  flags &= ~kFileFlagPrivate;  // not a Win32 flag: the folder's permissions stand
  SystemPath path(name);
  if (path.Wide() != nullptr)
    return FromHandle(CreateFileW(path.Wide(), access, share, nullptr, disposition, flags, nullptr));
  return FromHandle(CreateFileA(name, access, share, nullptr, disposition, flags, nullptr));
}

OsHandle OsCreateFileW(const WChar* name, uint32_t access, uint32_t share, uint32_t disposition,
                       uint32_t flags) {
  flags &= ~kFileFlagPrivate;
  SystemPath path(name);
  return FromHandle(CreateFileW(path.Wide(), access, share, nullptr, disposition, flags, nullptr));
}

bool OsReadFile(OsHandle file, void* buffer, uint32_t size, uint32_t* done) {
  DWORD count = 0;
  BOOL ok = ReadFile(H(file), buffer, size, &count, nullptr);
  if (done != nullptr) *done = count;
  return ok != FALSE;
}

bool OsWriteFile(OsHandle file, const void* buffer, uint32_t size, uint32_t* done) {
  DWORD count = 0;
  BOOL ok = WriteFile(H(file), buffer, size, &count, nullptr);
  if (done != nullptr) *done = count;
  return ok != FALSE;
}

uint32_t OsSetFilePointer(OsHandle file, int32_t distance, int32_t* high, uint32_t method) {
  LONG highPart = high != nullptr ? *high : 0;
  DWORD result = SetFilePointer(H(file), distance, high != nullptr ? &highPart : nullptr, method);
  if (high != nullptr) *high = highPart;
  return result;
}

bool OsSetEndOfFile(OsHandle file) { return SetEndOfFile(H(file)) != FALSE; }

uint32_t OsGetFileSize(OsHandle file, uint32_t* high) {
  if (GetFileType(H(file)) != FILE_TYPE_DISK) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_FILE_SIZE;
  }
  // A length whose low half is all ones is no failure: the error code tells.
  SetLastError(NO_ERROR);
  DWORD highPart = 0;
  DWORD low = GetFileSize(H(file), &highPart);
  *high = highPart;
  return low;
}

bool OsSetFileTime(OsHandle file, const uint64_t* creation, const uint64_t* lastAccess,
                   const uint64_t* lastWrite) {
  FILETIME c;
  FILETIME a;
  FILETIME w;
  if (creation != nullptr) c = ToFileTime(*creation);
  if (lastAccess != nullptr) a = ToFileTime(*lastAccess);
  if (lastWrite != nullptr) w = ToFileTime(*lastWrite);
  return SetFileTime(H(file), creation != nullptr ? &c : nullptr,
                     lastAccess != nullptr ? &a : nullptr,
                     lastWrite != nullptr ? &w : nullptr) != FALSE;
}

uint32_t OsGetFileType(OsHandle file) { return GetFileType(H(file)); }

bool OsCloseHandle(OsHandle file) { return CloseHandle(H(file)) != FALSE; }

OsHandle OsGetStdHandle(int which) {
  DWORD id = which == 0 ? STD_INPUT_HANDLE : which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  return FromHandle(GetStdHandle(id));
}

// The ANSI calls of a path that fits the plain form, the wide ones otherwise.
#define QUZ_PATH_CALL(name, callA, callW) \
  SystemPath path(name);                  \
  return path.Wide() != nullptr ? (callW) : (callA)

uint32_t OsGetFileAttributesA(const char* name) {
  QUZ_PATH_CALL(name, GetFileAttributesA(path.Narrow()), GetFileAttributesW(path.Wide()));
}
uint32_t OsGetFileAttributesW(const WChar* name) { return GetFileAttributesW(SystemPath(name).Wide()); }
bool OsSetFileAttributesA(const char* name, uint32_t attributes) {
  QUZ_PATH_CALL(name, SetFileAttributesA(path.Narrow(), attributes) != FALSE,
                SetFileAttributesW(path.Wide(), attributes) != FALSE);
}
bool OsSetFileAttributesW(const WChar* name, uint32_t attributes) {
  return SetFileAttributesW(SystemPath(name).Wide(), attributes) != FALSE;
}
bool OsDeleteFileA(const char* name) {
  QUZ_PATH_CALL(name, DeleteFileA(path.Narrow()) != FALSE, DeleteFileW(path.Wide()) != FALSE);
}
bool OsDeleteFileW(const WChar* name) { return DeleteFileW(SystemPath(name).Wide()) != FALSE; }
bool OsCreateDirectoryA(const char* name) {
  QUZ_PATH_CALL(name, CreateDirectoryA(path.Narrow(), nullptr) != FALSE,
                CreateDirectoryW(path.Wide(), nullptr) != FALSE);
}
bool OsCreateDirectoryW(const WChar* name) {
  return CreateDirectoryW(SystemPath(name).Wide(), nullptr) != FALSE;
}
bool OsRemoveDirectoryA(const char* name) {
  QUZ_PATH_CALL(name, RemoveDirectoryA(path.Narrow()) != FALSE,
                RemoveDirectoryW(path.Wide()) != FALSE);
}
bool OsRemoveDirectoryW(const WChar* name) {
  return RemoveDirectoryW(SystemPath(name).Wide()) != FALSE;
}
bool OsMoveFileExA(const char* from, const char* to, uint32_t flags) {
  SystemPath source(from);
  SystemPath target(to);
  if (source.Wide() == nullptr && target.Wide() == nullptr)
    return MoveFileExA(from, to, flags) != FALSE;
  // One of them is long: both go wide (the plain one converted).
  WChar plain[MAX_PATH];
  const wchar_t* fromWide = source.Wide();
  const wchar_t* toWide = target.Wide();
  if (fromWide == nullptr) {
    if (MultiByteToWideChar(CP_ACP, 0, from, -1, W(plain), MAX_PATH) == 0) return false;
    fromWide = W(plain);
  } else if (toWide == nullptr) {
    if (MultiByteToWideChar(CP_ACP, 0, to, -1, W(plain), MAX_PATH) == 0) return false;
    toWide = W(plain);
  }
  return MoveFileExW(fromWide, toWide, flags) != FALSE;
}
bool OsMoveFileExW(const WChar* from, const WChar* to, uint32_t flags) {
  return MoveFileExW(SystemPath(from).Wide(), SystemPath(to).Wide(), flags) != FALSE;
}

bool OsIsLinkA(const char* name) {
  DWORD attributes = OsGetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool OsIsLinkW(const WChar* name) {
  DWORD attributes = OsGetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
// Links are not followed here: a caller that would replace the file a link names
// refuses the link instead.
bool OsResolveLinkW(const WChar*, WChar*, uint32_t) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}
// Devices are reached through their reserved names (IsDeviceName), not through
// nodes in a folder.
bool OsIsDeviceOrPipeA(const char*) { return false; }
bool OsIsDeviceOrPipeW(const WChar*) { return false; }
bool OsHasDeviceNames() { return true; }

namespace {

// The console handler runs on a thread of its own while the main thread may be
// writing: the tracked file is closed under it (an open file cannot be removed),
// removed, and the process ends before the main thread could notice.
struct TrackedFile {
  HANDLE handle;
  wchar_t name[1024];
};
// One entry per tracked file, null when free; made when the handler is
// installed (the tool) and grown as files are tracked. The module has no
// console to be interrupted from and tracks nothing.
TrackedFile** trackedFiles = nullptr;
int trackedCount = 0;  // slots handed out, free or not
int trackedCapacity = 0;
bool handlerInstalled = false;
const char* interruptMessage = nullptr;
UINT interruptCode = 255;

// The handler's thread waits while the main thread holds interrupts back (a
// file created but not yet tracked, the table being changed); a holder that
// comes after the interrupt parks, and the handler ends the process.
volatile LONG deferCount = 0;
volatile LONG interruptSeen = 0;

void RemoveTracked() {
  for (int i = 0; i < trackedCount; i++) {
    TrackedFile* file = trackedFiles[i];
    if (file == nullptr) continue;
    if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
    DeleteFileW(file->name);
  }
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  InterlockedExchange(&interruptSeen, 1);
  while (InterlockedCompareExchange(&deferCount, 0, 0) != 0) Sleep(1);
  RemoveTracked();
  if (interruptMessage != nullptr) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(error, interruptMessage, static_cast<DWORD>(lstrlenA(interruptMessage)), &written,
              nullptr);
    WriteFile(error, "\r\n", 2, &written, nullptr);
  }
  ExitProcess(interruptCode);
}

}  // namespace

void OsDeferInterrupts() {
  InterlockedIncrement(&deferCount);
  if (InterlockedCompareExchange(&interruptSeen, 0, 0) != 0) {
    InterlockedDecrement(&deferCount);
    for (;;) Sleep(INFINITE);
  }
}

void OsAllowInterrupts() { InterlockedDecrement(&deferCount); }

void OsInstallInterruptHandler(const char* message, uint32_t exitCode) {
  interruptMessage = message;
  interruptCode = exitCode;
  handlerInstalled = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int OsTrackTemporary(OsHandle handle, const char* name, const WChar* wideName) {
  if (!handlerInstalled) return -1;  // no handler that would remove it
  TrackedFile* file =
      static_cast<TrackedFile*>(HeapAlloc(GetProcessHeap(), 0, sizeof(TrackedFile)));
  if (file == nullptr) return -1;
  if (wideName != nullptr && wideName[0] != 0) {
    // A name that does not fit is not tracked: a cut one would be another file's.
    if (lstrlenW(W(wideName)) >= 1024) {
      HeapFree(GetProcessHeap(), 0, file);
      return -1;
    }
    lstrcpynW(file->name, W(wideName), 1024);
  } else if (name == nullptr || MultiByteToWideChar(CP_ACP, 0, name, -1, file->name, 1024) == 0) {
    HeapFree(GetProcessHeap(), 0, file);
    return -1;
  }
  file->handle = H(handle);
  OsDeferInterrupts();
  int slot = 0;
  while (slot < trackedCount && trackedFiles[slot] != nullptr) slot++;
  if (slot == trackedCapacity) {
    int capacity = trackedCapacity == 0 ? 32 : trackedCapacity * 2;
    SIZE_T bytes = static_cast<SIZE_T>(capacity) * sizeof(TrackedFile*);
    void* grown = trackedFiles == nullptr ? HeapAlloc(GetProcessHeap(), 0, bytes)
                                          : HeapReAlloc(GetProcessHeap(), 0, trackedFiles, bytes);
    if (grown == nullptr) {
      OsAllowInterrupts();
      HeapFree(GetProcessHeap(), 0, file);
      return -1;
    }
    trackedFiles = static_cast<TrackedFile**>(grown);
    trackedCapacity = capacity;
  }
  trackedFiles[slot] = file;
  if (slot == trackedCount) trackedCount++;
  OsAllowInterrupts();
  return slot;
}

void OsUntrackTemporary(int slot) {
  if (slot < 0 || slot >= trackedCount) return;
  OsDeferInterrupts();
  TrackedFile* file = trackedFiles[slot];
  trackedFiles[slot] = nullptr;
  OsAllowInterrupts();
  if (file != nullptr) HeapFree(GetProcessHeap(), 0, file);
}

uint32_t OsGetFullPathNameA(const char* name, uint32_t size, char* out) {
  return GetFullPathNameA(name, size, out, nullptr);
}
uint32_t OsGetFullPathNameW(const WChar* name, uint32_t size, WChar* out) {
  return GetFullPathNameW(W(name), size, W(out), nullptr);
}
uint32_t OsGetCurrentDirectoryA(uint32_t size, char* out) { return GetCurrentDirectoryA(size, out); }
bool OsSetCurrentDirectoryA(const char* name) { return SetCurrentDirectoryA(name) != FALSE; }
uint32_t OsGetTempPathA(uint32_t size, char* out) { return GetTempPathA(size, out); }

OsHandle OsFindFirstFileA(const char* pattern, OsFindDataA* data) {
  WIN32_FIND_DATAA found;
  SystemPath path(pattern);
  if (path.Wide() != nullptr) {
    // A long pattern is searched in the wide form; the found name comes back in
    // the ANSI code page as the ANSI call would give it.
    WIN32_FIND_DATAW wideFound;
    HANDLE handle = FindFirstFileW(path.Wide(), &wideFound);
    if (handle == INVALID_HANDLE_VALUE) return FromHandle(handle);
    CopyFindCommon(wideFound, data);
    WideCharToMultiByte(CP_ACP, 0, wideFound.cFileName, -1, data->fileName, kMaxPath, nullptr,
                        nullptr);
    WideCharToMultiByte(CP_ACP, 0, wideFound.cAlternateFileName, -1, data->alternateFileName, 14,
                        nullptr, nullptr);
    data->fileName[kMaxPath - 1] = 0;
    data->alternateFileName[13] = 0;
    return FromHandle(handle);
  }
  HANDLE handle = FindFirstFileA(pattern, &found);
  if (handle != INVALID_HANDLE_VALUE) CopyFind(found, data);
  return FromHandle(handle);
}

OsHandle OsFindFirstFileW(const WChar* pattern, OsFindDataW* data) {
  WIN32_FIND_DATAW found;
  HANDLE handle = FindFirstFileW(SystemPath(pattern).Wide(), &found);
  if (handle != INVALID_HANDLE_VALUE) CopyFind(found, data);
  return FromHandle(handle);
}

bool OsFindNextFileA(OsHandle find, OsFindDataA* data) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(H(find), &found)) return false;
  CopyFind(found, data);
  return true;
}

bool OsFindNextFileW(OsHandle find, OsFindDataW* data) {
  WIN32_FIND_DATAW found;
  if (!FindNextFileW(H(find), &found)) return false;
  CopyFind(found, data);
  return true;
}

bool OsFindClose(OsHandle find) { return FindClose(H(find)) != FALSE; }

bool OsFileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime) {
  FILETIME in = ToFileTime(fileTime);
  FILETIME out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *localTime = FromFileTime(out);
  return true;
}

bool OsLocalFileTimeToFileTime(uint64_t localTime, uint64_t* fileTime) {
  FILETIME in = ToFileTime(localTime);
  FILETIME out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *fileTime = FromFileTime(out);
  return true;
}

bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* out) {
  FILETIME in = ToFileTime(fileTime);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&in, &st)) return false;
  out->year = st.wYear;
  out->month = st.wMonth;
  out->dayOfWeek = st.wDayOfWeek;
  out->day = st.wDay;
  out->hour = st.wHour;
  out->minute = st.wMinute;
  out->second = st.wSecond;
  out->milliseconds = st.wMilliseconds;
  return true;
}

bool OsSystemTimeToFileTime(const OsSystemTime* in, uint64_t* fileTime) {
  SYSTEMTIME st;
  st.wYear = in->year;
  st.wMonth = in->month;
  st.wDayOfWeek = in->dayOfWeek;
  st.wDay = in->day;
  st.wHour = in->hour;
  st.wMinute = in->minute;
  st.wSecond = in->second;
  st.wMilliseconds = in->milliseconds;
  FILETIME out;
  if (!SystemTimeToFileTime(&st, &out)) return false;
  *fileTime = FromFileTime(out);
  return true;
}

int OsMultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLength,
                          WChar* dst, int dstSize) {
  return MultiByteToWideChar(codePage, flags, src, srcLength, W(dst), dstSize);
}

int OsWideCharToMultiByte(uint32_t codePage, uint32_t flags, const WChar* src, int srcLength,
                          char* dst, int dstSize, const char* defaultChar, bool* usedDefault) {
  BOOL used = FALSE;
  // CP_UTF8 accepts neither a default character nor the flag pointer.
  bool utf8 = codePage == CP_UTF8;
  int result = WideCharToMultiByte(codePage, flags, W(src), srcLength, dst, dstSize,
                                   utf8 ? nullptr : defaultChar,
                                   utf8 || usedDefault == nullptr ? nullptr : &used);
  if (usedDefault != nullptr) *usedDefault = used != FALSE;
  return result;
}

bool OsGetCPInfo(uint32_t codePage, uint32_t* maxCharSize) {
  CPINFO info;
  if (!GetCPInfo(codePage, &info)) return false;
  *maxCharSize = info.MaxCharSize;
  return true;
}

bool OsIsDBCSLeadByte(uint8_t c) { return IsDBCSLeadByte(c) != FALSE; }

char OsCharUpperChar(char c) {
  // CharUpperA takes a single character when the high word of the pointer is 0.
  return static_cast<char>(reinterpret_cast<uintptr_t>(
      CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<uint8_t>(c))))));
}

void OsCharToOemBuffA(const char* src, char* dst, uint32_t length) {
  CharToOemBuffA(src, dst, length);
}

void OsOemToCharBuffA(const char* src, char* dst, uint32_t length) {
  OemToCharBuffA(src, dst, length);
}

int OsCompareStringA(uint32_t locale, uint32_t flags, const char* a, int aLength, const char* b,
                     int bLength) {
  return CompareStringA(locale, flags, a, aLength, b, bLength);
}

OsHandle OsGetProcessHeap() { return FromHandle(GetProcessHeap()); }

void* OsHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* OsHeapReAlloc(void* block, size_t size) { return HeapReAlloc(GetProcessHeap(), 0, block, size); }

bool OsHeapFree(void* block) { return HeapFree(GetProcessHeap(), 0, block) != FALSE; }

uint32_t OsGetTickCount() { return GetTickCount(); }

void OsSleep(uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t OsGetLastError() { return GetLastError(); }

void OsSetLastError(uint32_t code) { SetLastError(code); }

void OsExitProcess(uint32_t code) {
  // Held back for good: the console handler waits, and the process ends here.
  OsDeferInterrupts();
  RemoveTracked();
  ExitProcess(code);
}

uint32_t OsGetModuleFileNameA(char* out, uint32_t size) {
  return GetModuleFileNameA(nullptr, out, size);
}

const char* OsGetCommandLineA() { return GetCommandLineA(); }

const WChar* OsGetCommandLineW() { return reinterpret_cast<const WChar*>(GetCommandLineW()); }

bool OsHasLongPaths() { return true; }

void OsSetCommandLine(int, char**) {}

uint32_t OsGetEnvironmentVariableA(const char* name, char* out, uint32_t size) {
  return GetEnvironmentVariableA(name, out, size);
}

bool OsSetEnvironmentVariableA(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != FALSE;
}

uint32_t OsExpandEnvironmentStringsA(const char* src, char* out, uint32_t size) {
  return ExpandEnvironmentStringsA(src, out, size);
}

bool OsGetVersionExA(OsVersionInfo* info) {
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);  // 148 bytes
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  if (!GetVersionExA(&version)) return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  info->majorVersion = version.dwMajorVersion;
  info->minorVersion = version.dwMinorVersion;
  info->buildNumber = version.dwBuildNumber;
  info->platformId = version.dwPlatformId;
  return true;
}
