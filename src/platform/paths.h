// Paths and names: splitting a path into folder, name and extension; making an
// archive entry's name safe below the destination; checking and repairing names;
// creating folder chains; attributes, deletion, folder listing and file times.
// Narrow paths are ANSI (at most 1023 bytes plus terminator), wide ones UTF-16
// (1024 units). Operations that take both call the wide system function when
// IsNtPlatform() holds and the wide name is given and not empty, else the narrow.
#pragma once
#include "platform/base.h"
#include "platform/file_times.h"
#include "platform/os.h"

// Separators and simple tests.
inline bool IsSeparator(int c) { return c == '\\' || c == '/'; }
bool IsDriveSpec(const char* path);
bool HasWildcards(const char* narrow, const WChar* wide);
bool IsPlainAscii(const char* name);
bool IsPlainAscii(const WChar* name);
inline bool AttrIsFolder(uint32_t attr) { return attr != 0xFFFFFFFF && (attr & 0x10) != 0; }

// Splitting (double-byte aware: a trail byte is never a separator, dot or ';').
const char* NameStart(const char* path);
char* NameStart(char* path);
const WChar* WideNameStart(const WChar* path);
WChar* WideNameStart(WChar* path);
const char* LastCharOf(const char* s);
char* LastCharOf(char* s);
const char* ExtensionOf(const char* path);  // the last '.' of the name part, or null
char* ExtensionOf(char* path);
bool HasExtension(const char* path, const char* ext);
// The folder part with its trailing separator, at most size - 1 bytes.
void CopyFolderPart(const char* path, char* buf, size_t size);
void CutNameInPlace(char* path);
// "X:\", "\\server\share\" or empty; `out` has room for kNameSize bytes.
void RootOf(const char* path, char* out);
uint32_t ParseVersionSuffix(char* narrow, WChar* wide, bool cut);
// '/' to '\'; into dst (when given and not src) or in place. Returns the string
// that was changed; a src that does not fit leaves dst empty.
char* ForwardToBackslash(char* src, char* dst, size_t size);
void CopyTruncated(char* dst, const char* src, size_t size);
void CopyTruncatedWide(WChar* dst, const WChar* src, size_t size);
const WChar* WideOrEmpty(const WChar* w);

// Entry names and output names. The result points into `name`; when `out` is
// given, at most 1023 characters are copied there (out may overlap name). The
// result is never absolute, never has a drive or server prefix, and has no ".."
// part that climbs out of the destination.
const char* SafeEntryPath(const char* name, char* out);
const WChar* WideSafeEntryPath(const WChar* name, WChar* out);
bool IsValidName(const char* name);
// IsValidName for a wide name. A ':' past the drive would address an alternate
// data stream where the file system has them.
bool IsValidWideName(const WChar* name);
void SanitizeName(char* name, bool strict);
// Whether the name part of `path` is a device name (CON, PRN, AUX, NUL, COM1..9,
// LPT1..9, also with an extension or trailing spaces or dots), case ignored.
bool IsDeviceName(const char* path);
bool IsDeviceName(const WChar* path);
// Whether a folder of `path` after its first `start` characters (`wideStart`
// units of `wide`, used when given) is a symbolic link or another reparse point;
// with `includeLast` the last part counts too. Parts that do not exist end the
// test: nothing below them can exist either.
bool PathCrossesLink(const char* narrow, size_t start, const WChar* wide, size_t wideStart,
                     bool includeLast);

// File system.
uint32_t ReadAttributes(const char* name, const WChar* wide);
bool PathExists(const char* name, const WChar* wide);
bool WriteAttributes(const char* name, const WChar* wide, uint32_t attr);
bool ClearAttributes(const char* name, const WChar* wide);
bool RemoveFile(const char* name, const WChar* wide);
// 0 created, 2 when a parent is missing, 1 for any other failure.
int MakeFolder(const char* name, const WChar* wide, uint32_t attr);
// True only when every folder it tried to create was created by this call.
bool EnsureFolders(const char* narrow, const WChar* wide, bool skipLast);
// Uses the wide name when there is one (null: the narrow one).
void SetPathTimes(const char* name, const WChar* wide, const TimeStamp* mtime,
                  const TimeStamp* ctime, const TimeStamp* atime);
// dst has room for kNameSize bytes; on failure src is copied (unless src == dst).
void ResolveFullPath(const char* src, char* dst);

// One object found by a listing or a look-up.
struct FoundEntry {
  char name[kNameSize];
  WChar wideName[kWideNameSize];  // empty when the name is plain ASCII
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;
  bool isFolder;
  TimeStamp modified;
  TimeStamp created;
  TimeStamp accessed;
  uint64_t rawCreated;
  uint64_t rawAccessed;
  uint64_t rawModified;
  char shortName[14];
};

bool LookupPath(const char* narrow, const WChar* wide, FoundEntry* entry);

class DirScanner {
 public:
  DirScanner();
  ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;

  // Stores the narrow pattern; also its wide form while the wide one is empty.
  void SetPattern(const char* pattern);
  // Stores a wide pattern (and its ANSI form) before SetPattern-less use.
  void SetWidePattern(const WChar* pattern);
  // The next entry other than "." and ".."; false when exhausted or unreadable.
  bool NextEntry(FoundEntry* entry);

 private:
  char pattern_[kNameSize];
  WChar widePattern_[kWideNameSize];
  bool firstCall_;
  bool wideListing_;
  OsHandle find_;
};
