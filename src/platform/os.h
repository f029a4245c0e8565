// The operating-system layer: one thin interface in the shape of the Win32 calls
// the engine needs, implemented once with the real calls (os_win32.cpp) and once
// for POSIX systems (os_posix.cpp). Each function is named after the call it
// stands for, keeps its argument order and its failure convention (false, 0,
// kInvalidHandle or 0xFFFFFFFF plus OsGetLastError()).
//
// POSIX model of the Windows world:
// - the ANSI code page is Windows-1252 and the OEM code page is 437; names on
//   disk are UTF-8, and '\' becomes '/' only inside this layer, at the call;
// - paths handed back (full paths, the current and the temporary folder, the
//   module name) use '\' as Windows would, so that code above splits them alike;
// - characters Windows cannot hold in a name (< > : " | ? * and control
//   characters) are refused with kErrorInvalidName, so the engine's invalid-name
//   repair produces the same files on both systems; device names (CON, NUL...)
//   are ordinary names;
// - errno is mapped to the Windows error codes the engine tests;
// - file times are 100 ns units since 1601 (UTC), local time honours TZ.
// Only this header and os_*.cpp may contain #ifdef _WIN32.
#pragma once
#include "platform/base.h"

// A file or find handle: a HANDLE on Windows, a descriptor or a heap object
// elsewhere. All bits set means "none", as INVALID_HANDLE_VALUE.
typedef intptr_t OsHandle;
constexpr OsHandle kInvalidHandle = -1;

// Error codes (GetLastError values).
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorSeek = 25;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorBrokenPipe = 109;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorNegativeSeek = 131;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
constexpr uint32_t kErrorCantResolveFilename = 1921;

// Attribute bits (FILE_ATTRIBUTE_*).
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// CreateFile access, sharing, disposition and flags.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kFileShareDelete = 0x4;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;
constexpr uint32_t kFileFlagBackupSemantics = 0x02000000u;
constexpr uint32_t kFileFlagSequentialScan = 0x08000000u;
// Not a Win32 flag (a bit Win32 leaves unused, taken off before the call there):
// a file created with it can be opened by its owner only (mode 0600) until it is
// given its final mode (SetFinalMode, unix_mode.h), so that nobody else reads it
// while it is written. Windows ignores it: a new file there takes the
// permissions its folder hands down.
constexpr uint32_t kFileFlagPrivate = 0x00400000u;

// SetFilePointer methods.
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;
constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;

// GetFileType results.
constexpr uint32_t kFileTypeUnknown = 0;
constexpr uint32_t kFileTypeDisk = 1;
constexpr uint32_t kFileTypeChar = 2;
constexpr uint32_t kFileTypePipe = 3;

// MoveFileEx flags.
constexpr uint32_t kMoveFileReplaceExisting = 0x1;
constexpr uint32_t kMoveFileDelayUntilReboot = 0x4;

// Code pages and CompareString arguments.
constexpr uint32_t kCpAcp = 0;
constexpr uint32_t kCpOemcp = 1;
constexpr uint32_t kCpUtf8 = 65001;
constexpr uint32_t kLocaleUserDefault = 0x400;
constexpr uint32_t kNormIgnoreCase = 0x1;
constexpr uint32_t kSortStringSort = 0x1000;
constexpr int kCstrLessThan = 1;
constexpr int kCstrEqual = 2;
constexpr int kCstrGreaterThan = 3;

constexpr uint32_t kVerPlatformWin32Nt = 2;
constexpr size_t kMaxPath = 260;  // MAX_PATH: the name fields of the find data

// Broken-down time as SYSTEMTIME.
struct OsSystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// WIN32_FIND_DATA; file times are FILETIME values as one 64-bit number.
struct OsFindDataA {
  uint32_t attributes;
  uint64_t creationTime;
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  char fileName[kMaxPath];
  char alternateFileName[14];
};

struct OsFindDataW {
  uint32_t attributes;
  uint64_t creationTime;
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  WChar fileName[kMaxPath];
  WChar alternateFileName[14];
};

struct OsVersionInfo {
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
};

// Files.
OsHandle OsCreateFileA(const char* name, uint32_t access, uint32_t share,
                       uint32_t disposition, uint32_t flags);
OsHandle OsCreateFileW(const WChar* name, uint32_t access, uint32_t share,
                       uint32_t disposition, uint32_t flags);
bool OsReadFile(OsHandle file, void* buffer, uint32_t size, uint32_t* done);
bool OsWriteFile(OsHandle file, const void* buffer, uint32_t size, uint32_t* done);
// Low 32 bits in `distance`, high 32 bits in *high (may be null: then the distance
// is the sign-extended low part). Returns the new low part, the high part in *high;
// 0xFFFFFFFF with a non-zero last error on failure.
uint32_t OsSetFilePointer(OsHandle file, int32_t distance, int32_t* high, uint32_t method);
bool OsSetEndOfFile(OsHandle file);
// GetFileSize: the low 32 bits of the length, the high ones in *high; 0xFFFFFFFF
// with a non-zero last error on failure. Only disk files have a length here:
// devices and pipes fail (kErrorInvalidFunction).
uint32_t OsGetFileSize(OsHandle file, uint32_t* high);
// Each time may be null (left unchanged). POSIX cannot set the creation time and
// ignores it.
bool OsSetFileTime(OsHandle file, const uint64_t* creation, const uint64_t* lastAccess,
                   const uint64_t* lastWrite);
uint32_t OsGetFileType(OsHandle file);
bool OsCloseHandle(OsHandle file);

// The standard handles (STD_INPUT_HANDLE...): 0 input, 1 output, 2 error.
OsHandle OsGetStdHandle(int which);

// Names in the file system.
uint32_t OsGetFileAttributesA(const char* name);
uint32_t OsGetFileAttributesW(const WChar* name);
bool OsSetFileAttributesA(const char* name, uint32_t attributes);
bool OsSetFileAttributesW(const WChar* name, uint32_t attributes);
bool OsDeleteFileA(const char* name);
bool OsDeleteFileW(const WChar* name);
bool OsCreateDirectoryA(const char* name);
bool OsCreateDirectoryW(const WChar* name);
bool OsRemoveDirectoryA(const char* name);
bool OsRemoveDirectoryW(const WChar* name);
bool OsMoveFileExA(const char* from, const char* to, uint32_t flags);
bool OsMoveFileExW(const WChar* from, const WChar* to, uint32_t flags);
// Whether the name itself is a symbolic link, a junction or another reparse
// point: the link is looked at, never followed. False when nothing is there.
bool OsIsLinkA(const char* name);
bool OsIsLinkW(const WChar* name);
// Confines changes below `folder` (both forms may be given; null and null ends
// the confinement): while set, every name below it that is created, opened for
// writing, renamed, removed or given new attributes is reached one folder at a
// time from `folder` itself, never through a link, so a folder that another
// process swaps for a link after the caller checked the path fails the call
// instead of taking the change elsewhere. `folder` itself, and an empty one
// meaning the current folder, is used as given. Windows ignores it: there the
// caller's reparse-point check stands alone.
#ifdef _WIN32
inline void OsSetWriteRoot(const char*, const WChar*) {}
#else
void OsSetWriteRoot(const char* folder, const WChar* wideFolder);
#endif
// The file a symbolic link finally names, every link on the way followed, as a
// full path ('\' between folders, as GetFullPathName gives it). False with the last error
// set when it cannot be told: a link to nothing (kErrorFileNotFound), a loop, a
// path that does not fit `size` units, or a system where this layer does not
// follow links (Windows: kErrorNotSupported).
bool OsResolveLinkW(const WChar* name, WChar* out, uint32_t size);
// Whether the name is a character or block device, a pipe or a socket (not
// followed through a link); such a node is never replaced by a file.
bool OsIsDeviceOrPipeA(const char* name);
bool OsIsDeviceOrPipeW(const WChar* name);
// Whether every folder of the file system holds the device names (CON, NUL,
// COM1...), so that a file can never be created under them.
bool OsHasDeviceNames();
// Returns the length written (without terminator), the size needed (with
// terminator) when `size` is too small, 0 on failure.
uint32_t OsGetFullPathNameA(const char* name, uint32_t size, char* out);
uint32_t OsGetFullPathNameW(const WChar* name, uint32_t size, WChar* out);
uint32_t OsGetCurrentDirectoryA(uint32_t size, char* out);
bool OsSetCurrentDirectoryA(const char* name);
uint32_t OsGetTempPathA(uint32_t size, char* out);

// Listing: the pattern may hold '*' and '?' in its last part only. A listing ends
// with false and kErrorNoMoreFiles; any other code is a folder that could not be
// read to its end.
OsHandle OsFindFirstFileA(const char* pattern, OsFindDataA* data);
OsHandle OsFindFirstFileW(const WChar* pattern, OsFindDataW* data);
bool OsFindNextFileA(OsHandle find, OsFindDataA* data);
bool OsFindNextFileW(OsHandle find, OsFindDataW* data);
bool OsFindClose(OsHandle find);

// Time conversion; file times are 100 ns units since 1601-01-01.
bool OsFileTimeToLocalFileTime(uint64_t fileTime, uint64_t* localTime);
bool OsLocalFileTimeToFileTime(uint64_t localTime, uint64_t* fileTime);
bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* out);
bool OsSystemTimeToFileTime(const OsSystemTime* in, uint64_t* fileTime);

// Code pages. The lengths are as in the Win32 calls: -1 for a terminated source
// (the terminator is then converted and counted); a destination size of 0 asks
// for the size needed. Returns 0 (kErrorInsufficientBuffer) when the output does
// not fit.
int OsMultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLength,
                          WChar* dst, int dstSize);
int OsWideCharToMultiByte(uint32_t codePage, uint32_t flags, const WChar* src, int srcLength,
                          char* dst, int dstSize, const char* defaultChar, bool* usedDefault);
// GetCPInfo: the largest character size in bytes of the code page.
bool OsGetCPInfo(uint32_t codePage, uint32_t* maxCharSize);
// GetACP: the number of the ANSI code page (1252 in the POSIX model).
uint32_t OsGetACP();
bool OsIsDBCSLeadByte(uint8_t c);
// CharUpperA on a single character passed by value.
char OsCharUpperChar(char c);
// CharToOemBuffA / OemToCharBuffA: `length` bytes, src and dst may be the same.
void OsCharToOemBuffA(const char* src, char* dst, uint32_t length);
void OsOemToCharBuffA(const char* src, char* dst, uint32_t length);
// CompareStringA: kCstrLessThan/Equal/GreaterThan, 0 on failure.
int OsCompareStringA(uint32_t locale, uint32_t flags, const char* a, int aLength,
                     const char* b, int bLength);

// Interruption. An interrupt (Ctrl-C, SIGINT, SIGTERM, SIGHUP, a closed console)
// removes every file still tracked, writes `message` and a line end to the
// error output and ends the process with `exitCode`; `message` must stay valid.
// The same call makes a write past the file-size limit or to a pipe nobody
// reads fail with an error (kErrorDiskFull, kErrorBrokenPipe) instead of ending
// the process on the spot, so the run can report it and clean up.
// Tracking is meant for files that must never survive under any name when the
// run stops half-way (unfinished outputs); the handle is closed first where the
// system cannot remove an open file, and OsExitProcess removes what is still
// tracked too. Any number of files can be tracked at once. Returns a slot, -1
// when the name cannot be kept (no memory, a name the system cannot hold).
void OsInstallInterruptHandler(const char* message, uint32_t exitCode);
int OsTrackTemporary(OsHandle handle, const char* name, const WChar* wideName);
void OsUntrackTemporary(int slot);
// Holds an interrupt back while a file is created and tracked, or moved to its
// name and untracked, so that it never falls between the two. Pairs nest; an
// interrupt that came meanwhile takes effect at the last OsAllowInterrupts.
void OsDeferInterrupts();
void OsAllowInterrupts();

// Process.
OsHandle OsGetProcessHeap();
void* OsHeapAlloc(size_t size);
void* OsHeapReAlloc(void* block, size_t size);
bool OsHeapFree(void* block);
uint32_t OsGetTickCount();
void OsSleep(uint32_t milliseconds);
uint32_t OsGetLastError();
void OsSetLastError(uint32_t code);
// Removes every temporary file still tracked (a run that ends here never
// finished them), then ends the process.
QUZ_NORETURN void OsExitProcess(uint32_t code);
uint32_t OsGetModuleFileNameA(char* out, uint32_t size);
// The whole command line as one string, quoted as Windows passes it. On POSIX
// main() records its arguments first with OsSetCommandLine.
const char* OsGetCommandLineA();
// The same line in UTF-16 where the system keeps one (Windows); null elsewhere.
const WChar* OsGetCommandLineW();
// True where wide paths longer than 1023 units can be written (Windows, in the
// long form of the file system calls); elsewhere such paths are refused.
bool OsHasLongPaths();
void OsSetCommandLine(int argc, char** argv);
uint32_t OsGetEnvironmentVariableA(const char* name, char* out, uint32_t size);
bool OsSetEnvironmentVariableA(const char* name, const char* value);
// %NAME% references are replaced; unknown ones stay. Returns the size needed with
// the terminator, 0 on failure.
uint32_t OsExpandEnvironmentStringsA(const char* src, char* out, uint32_t size);
bool OsGetVersionExA(OsVersionInfo* info);
