// Paths and names: splitting, safe entry paths, name checks and repair, folder
// chains, attributes and path times.
#include "platform/paths.h"

#include "platform/strings.h"
#include "platform/version.h"

namespace {

// The wide name is taken only when IsNtPlatform() is true and the wide string is non-null and
// non-empty. Every helper below that calls this falls back to the narrow name otherwise.
inline bool UseWide(const WChar* wide) { return IsNtPlatform() && wide != nullptr && wide[0] != 0; }

// WideOrEmpty returns this for a null pointer, so callers always get a terminated string to read.
const WChar kEmptyWide[1] = {0};

}  // namespace

// The letter goes through UpperOemChar, so "c:x" counts as a drive spec just as "C:x" does. An
// empty path returns before path[1] is read.
bool IsDriveSpec(const char* path) {
  if (path[0] == 0) return false;
  char c = UpperOemChar(path[0]);
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

// A non-empty wide name decides alone, and the narrow name is searched only when there is none.
// Both '*' and '?' count as wildcards.
bool HasWildcards(const char* narrow, const WChar* wide) {
  if (wide != nullptr && wide[0] != 0) {
    for (; *wide != 0; wide++)
      if (*wide == '*' || *wide == '?') return true;
    return false;
  }
  return narrow != nullptr && FindAnyOf(narrow, "*?") != nullptr;
}

// An empty name is plain. Control bytes below 32 and bytes above 127 fail, while 127 itself
// passes.
bool IsPlainAscii(const char* name) {
  for (; *name != 0; name++) {
    uint8_t c = static_cast<uint8_t>(*name);
    if (c < 32 || c > 127) return false;
  }
  return true;
}

bool IsPlainAscii(const WChar* name) {
  for (; *name != 0; name++)
    if (*name < 32 || *name > 127) return false;
  return true;
}

// The start of the name is found by stepping with NextCharPos, so only positions it stops at are
// tested as separators. With no separator, a leading "X:" is skipped unless its first byte is a
// lead byte, so "C:f" gives "f". A path ending in a separator gives an empty name.
const char* NameStart(const char* path) {
  const char* start = nullptr;
  for (const char* p = path; *p != 0; p = NextCharPos(p))
    if (IsSeparator(*p)) start = p + 1;
  if (start != nullptr) return start;
  if (path[0] != 0 && path[1] == ':' && !IsLeadByte(static_cast<uint8_t>(path[0])))
    return path + 2;
  return path;
}
char* NameStart(char* path) { return const_cast<char*>(NameStart(const_cast<const char*>(path))); }

// The scan runs backwards over UTF-16 units, so no lead-byte test is needed. "a\b" gives "b", and
// "C:b" gives "b".
const WChar* WideNameStart(const WChar* path) {
  size_t length = WideLength(path);
  for (size_t i = length; i > 0; i--)
    if (IsSeparator(path[i - 1])) return path + i;
  if (path[0] != 0 && path[1] == ':') return path + 2;
  return path;
}
WChar* WideNameStart(WChar* path) {
  return const_cast<WChar*>(WideNameStart(const_cast<const WChar*>(path)));
}

// For an empty string the result is s itself, pointing at the terminator.
const char* LastCharOf(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = NextCharPos(p)) last = p;
  return last;
}
char* LastCharOf(char* s) { return const_cast<char*>(LastCharOf(const_cast<const char*>(s))); }

// The '.' is searched for only in the name part, so "a.b\c" has no extension. "x.tar.gz" gives
// ".gz".
const char* ExtensionOf(const char* path) { return FindLastCharMb(NameStart(path), '.'); }
char* ExtensionOf(char* path) { return const_cast<char*>(ExtensionOf(const_cast<const char*>(path))); }

// ext is compared without its dot and without regard to case, so "A.TXT" matches "txt".
bool HasExtension(const char* path, const char* ext) {
  const char* dot = ExtensionOf(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

// The folder part keeps its trailing separator: "a\b\c.txt" gives "a\b\". It is cut to size-1
// bytes, and size 0 writes nothing.
void CopyFolderPart(const char* path, char* buf, size_t size) {
  if (size == 0) return;
  size_t length = static_cast<size_t>(NameStart(path) - path);
  if (length > size - 1) length = size - 1;
  CopyBytes(buf, path, length);
  buf[length] = 0;
}

// Traced: "dir\x" becomes "dir", "C:\x" becomes "C:\", "C:x" becomes "C:", "\x" becomes "\", and
// "C:\a\x" becomes "C:\a".
void CutNameInPlace(char* path) {
  char* name = NameStart(path);
  size_t offset = static_cast<size_t>(name - path);
  char* cut = name;
  // Keep the separator of a drive root ("C:\"), drop it anywhere else.
  if (offset >= 2 && !(path[1] == ':' && offset < 4)) cut = name - 1;
  *cut = 0;
}

// A drive gives "X:\" with the letter in its original case. "\\srv\share\dir" gives "\\srv\share\"
// with the trailing backslash, "\\srv\share" gives the whole path, and "\\srv" gives "". Anything
// else gives "". out must hold kNameSize bytes.
void RootOf(const char* path, char* out) {
  out[0] = 0;
  if (IsDriveSpec(path)) {
    FormatStringN(out, kNameSize, "%c:\\", path[0]);
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = FindCharMb(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = FindCharMb(server + 1, '\\');
    size_t length = share != nullptr ? static_cast<size_t>(share - path) + 1 : StrLength(path);
    if (length > kNameSize - 1) length = kNameSize - 1;
    CopyBytes(out, path, length);
    out[length] = 0;
  }
}

// The text after the last ';' is read as a decimal, so "a.txt;3" gives 3 and, with cut, leaves
// "a.txt". The wide suffix is parsed only when the narrow one gave 0. cut still ends both strings
// at their semicolons.
uint32_t ParseVersionSuffix(char* narrow, WChar* wide, bool cut) {
  uint32_t version = 0;
  if (narrow != nullptr) {
    char* semicolon = FindLastCharMb(narrow, ';');
    if (semicolon != nullptr) {
      version = ParseDecimal(semicolon + 1);
      if (cut) *semicolon = 0;
    }
  }
  if (wide != nullptr) {
    WChar* semicolon = FindLastWideChar(wide, ';');
    if (semicolon != nullptr) {
      if (version == 0) version = ParseWideDecimal(semicolon + 1);
      if (cut) *semicolon = 0;
    }
  }
  return version;
}

// With a distinct dst, a src of size or more bytes leaves dst empty and converts nothing. With dst
// null or equal to src, src is converted in place. The result is the buffer that was converted.
char* ForwardToBackslash(char* src, char* dst, size_t size) {
  char* target = src;
  if (dst != nullptr && dst != src) {
    if (StrLength(src) >= size) {
      if (size > 0) dst[0] = 0;
      return dst;
    }
    CopyString(dst, src);
    target = dst;
  }
  for (char* p = target; *p != 0; p++)
    if (*p == '/') *p = '\\';
  return target;
}

// At most size-1 bytes are copied and the result is always terminated: size 4 and "abcdef" give
// "abc".
void CopyTruncated(char* dst, const char* src, size_t size) {
  if (size == 0) return;
  size_t i = 0;
  for (; i + 1 < size && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
}

void CopyTruncatedWide(WChar* dst, const WChar* src, size_t size) {
  if (size == 0) return;
  size_t i = 0;
  for (; i + 1 < size && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
}

const WChar* WideOrEmpty(const WChar* w) { return w != nullptr ? w : kEmptyWide; }

namespace {

// Step 1 of the safe path: start after the last "\..\" (either separator).
template <typename Char>
const Char* SkipClimbs(const Char* name) {
  // Traced for "a\..\..\b": a match at the first '\' and again at the next one leaves "b". A
  // leading "..\" has no separator before it, so SkipSeparatorRun removes it instead.
  const Char* start = name;
  for (const Char* p = name; *p != 0; p++)
    if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparator(p[3])) start = p + 4;
  return start;
}

// Step 2b: a run of separators and dots is skipped through its last separator;
// dots not followed by a separator stay (".x" is a name).
template <typename Char>
const Char* SkipSeparatorRun(const Char* p) {
  // "./.\x" gives "x". "..x" and ".x" come back unchanged because no separator follows their dots.
  const Char* next = p;
  for (const Char* q = p; *q == '.' || IsSeparator(*q); q++)
    if (IsSeparator(*q)) next = q + 1;
  return next;
}

template <typename Char>
const Char* SkipServerShare(const Char* p) {
  // "\\srv\share\rest" gives "rest". Only '\' is tested here. Without a backslash after the share,
  // p comes back unchanged, and the caller's separator skip then turns "\\srv\share" into
  // "srv\share".
  if (p[0] != '\\' || p[1] != '\\') return p;
  const Char* server = p + 2;
  while (*server != 0 && *server != '\\') server++;
  if (*server == 0) return p;
  const Char* share = server + 1;
  while (*share != 0 && *share != '\\') share++;
  if (*share == 0) return p;
  return share + 1;
}

// This triggers for ".." alone, or for what SkipClimbs leaves of "x\..\..", which is "..". The
// result is an empty path.
template <typename Char>
const Char* FinishSafePath(const Char* start) {
  // What remains is exactly "..": nothing is left.
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) return start + 2;
  return start;
}

}  // namespace

// Each pass strips a two-character "?:" prefix of any kind, or a server and share, and then a run
// of separators and dots. The loop ends when a pass changes nothing, so "C:\..\tmp\f" gives
// "tmp\f" and "/abs/x" gives "abs/x". The result points into name, not into out.
const char* SafeEntryPath(const char* name, char* out) {
  const char* start = SkipClimbs(name);
  while (*start != 0) {
    const char* before = start;
    if (start[1] == ':')
      start += 2;
    else
      start = SkipServerShare(start);
    start = SkipSeparatorRun(start);
    if (start == before) break;
  }
  start = FinishSafePath(start);
  // The local copy allows out to be the same buffer as name, and it caps what out receives at
  // kNameSize-1 bytes.
  if (out != nullptr) {
    char copy[kNameSize];
    CopyTruncated(copy, start, sizeof(copy));
    CopyString(out, copy);
  }
  return start;
}

// The rules are the same as SafeEntryPath, over UTF-16 units, with the copy capped at
// kWideNameSize-1 units.
const WChar* WideSafeEntryPath(const WChar* name, WChar* out) {
  const WChar* start = SkipClimbs(name);
  while (*start != 0) {
    const WChar* before = start;
    if (start[1] == ':') start += 2;
    // Unlike the narrow form, the server test follows a skipped drive in the
    // same pass.
    start = SkipServerShare(start);
    start = SkipSeparatorRun(start);
    if (start == before) break;
  }
  start = FinishSafePath(start);
  if (out != nullptr) {
    WChar copy[kWideNameSize];
    CopyTruncatedWide(copy, start, kWideNameSize);
    CopyWide(out, copy);
  }
  return start;
}

// A ':' at index 0 or 1 is allowed, as in "C:x", and any later one is refused. The name[1] test
// keeps a one-byte name from being read past its end. A space directly before a separator is
// refused, so "dir \x" fails.
bool IsValidName(const char* name) {
  if (name[0] == 0) return false;
  if (name[1] != 0 && FindChar(name + 2, ':') != nullptr) return false;
  for (const char* p = name; *p != 0; p = NextCharPos(p)) {
    if (static_cast<uint8_t>(*p) < 32) return false;
    if (*p == ' ' && IsSeparator(p[1])) return false;
  }
  return FindAnyOf(name, "?*<>|\"") == nullptr;
}

// The rules are the same as IsValidName, checked per unit in one pass, and a null name is refused.
bool IsValidWideName(const WChar* name) {
  if (name == nullptr || name[0] == 0) return false;
  for (const WChar* p = name; *p != 0; p++) {
    if (*p < 32) return false;
    if (*p == ':' && p - name >= 2) return false;
    if (*p == ' ' && IsSeparator(p[1])) return false;
    if (*p == '?' || *p == '*' || *p == '<' || *p == '>' || *p == '|' || *p == '"') return false;
  }
  return true;
}

namespace {

// Only the final name part is tested, so "dir\nul" counts. The base name ends at the first dot,
// trailing spaces are dropped, and ASCII letters are compared upper-cased. "con.txt", "Com1 " and
// "LPT9.log" match, while "COM0" and "CONX" do not.
template <typename Char>
bool IsDeviceNamePart(const Char* part) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  static const char* const kNumbered[] = {"COM", "LPT"};
  // The base name ends at the first dot; trailing spaces do not count.
  size_t length = 0;
  while (part[length] != 0 && part[length] != '.') length++;
  while (length > 0 && part[length - 1] == ' ') length--;
  auto same = [&](const char* device, size_t count) {
    for (size_t i = 0; i < count; i++) {
      Char c = part[i];
      if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 32);
      if (c != static_cast<Char>(device[i])) return false;
    }
    return true;
  };
  if (length == 3) {
    for (const char* device : kDevices)
      if (same(device, 3)) return true;
  }
  if (length == 4 && part[3] >= '1' && part[3] <= '9') {
    for (const char* device : kNumbered)
      if (same(device, 3)) return true;
  }
  return false;
}

}  // namespace

bool IsDeviceName(const char* path) { return IsDeviceNamePart(NameStart(path)); }
bool IsDeviceName(const WChar* path) { return IsDeviceNamePart(WideNameStart(path)); }

// Each prefix that ends at a separator at or after the start offset is tested, and so is the whole
// path when includeLast is set. A link anywhere gives true. The first prefix that does not exist
// gives false, because nothing below it can be a link. For "out\sub\f.txt" with includeLast false,
// "out" and then "out\sub" are tested.
bool PathCrossesLink(const char* narrow, size_t start, const WChar* wide, size_t wideStart,
                     bool includeLast) {
  if (UseWide(wide)) {
    // Output paths may pass 1023 units where the system takes long paths.
    WChar prefix[kLongWideNameSize];
    size_t length = WideLength(wide);
    for (size_t i = wideStart; i <= length && i < kLongWideNameSize; i++) {
      bool end = i == length;
      if (!(end ? includeLast : IsSeparator(wide[i]))) continue;
      // Prefixes at offset 0 or ending in a doubled separator would name nothing new, so they are
      // skipped.
      if (i == 0 || IsSeparator(wide[i - 1])) continue;
      CopyBytes(prefix, wide, i * sizeof(WChar));
      prefix[i] = 0;
      if (OsIsLinkW(prefix)) return true;
      if (OsGetFileAttributesW(prefix) == kInvalidAttributes) return false;
    }
    return false;
  }
  if (narrow == nullptr) return false;
  char prefix[kNameSize];
  for (const char* p = narrow;; p = NextCharPos(p)) {
    size_t i = static_cast<size_t>(p - narrow);
    bool end = *p == 0;
    if (i >= start && i > 0 && i < kNameSize && (end ? includeLast : IsSeparator(*p)) &&
        !IsSeparator(p[-1])) {
      CopyBytes(prefix, narrow, i);
      prefix[i] = 0;
      if (OsIsLinkA(prefix)) return true;
      if (OsGetFileAttributesA(prefix) == kInvalidAttributes) return false;
    }
    if (end) break;
  }
  return false;
}

// Bad characters are replaced by '_' in place. A ':' past index 1 and a space before a separator
// are always replaced. strict adds <>|" and control bytes to the replaced set. Non-strict, "ab:c*"
// becomes "ab_c_".
void SanitizeName(char* name, bool strict) {
  const char* bad = strict ? "?*<>|\"" : "?*";
  for (char* p = name; *p != 0; p = NextCharPos(p)) {
    bool replace = FindChar(bad, *p) != nullptr || (strict && static_cast<uint8_t>(*p) < 32) ||
                   (*p == ':' && p - name >= 2) || (*p == ' ' && IsSeparator(p[1]));
    if (replace) *p = '_';
  }
}

uint32_t ReadAttributes(const char* name, const WChar* wide) {
  if (UseWide(wide)) return OsGetFileAttributesW(wide);
  if (name == nullptr) return kInvalidAttributes;
  return OsGetFileAttributesA(name);
}

bool PathExists(const char* name, const WChar* wide) {
  return ReadAttributes(name, wide) != kInvalidAttributes;
}

bool WriteAttributes(const char* name, const WChar* wide, uint32_t attr) {
  if (UseWide(wide)) return OsSetFileAttributesW(wide, attr);
  return name != nullptr && OsSetFileAttributesA(name, attr);
}

bool ClearAttributes(const char* name, const WChar* wide) { return WriteAttributes(name, wide, 0); }

bool RemoveFile(const char* name, const WChar* wide) {
  if (UseWide(wide)) return OsDeleteFileW(wide);
  return name != nullptr && OsDeleteFileA(name);
}

// The result is 0 when the folder was made, after attr is applied with its result ignored. It is 2
// when the error is file-not-found or path-not-found, and 1 for any other failure.
int MakeFolder(const char* name, const WChar* wide, uint32_t attr) {
  bool created = UseWide(wide) ? OsCreateDirectoryW(wide) : name != nullptr && OsCreateDirectoryA(name);
  if (created) {
    WriteAttributes(name, wide, attr);
    return 0;
  }
  uint32_t error = OsGetLastError();
  return error == kErrorFileNotFound || error == kErrorPathNotFound ? 2 : 1;
}

// For "a\b\c", this creates "a", then "a\b", then "a\b\c" unless skipLast is set. A failure clears
// ok but the walk goes on. In wide mode the wide name drives the loop and may run past kNameSize.
// The narrow prefix is cut at the same step while narrow lasts, and after that it is made from the
// wide prefix.
bool EnsureFolders(const char* narrow, const WChar* wide, bool skipLast) {
  bool wideMode = wide != nullptr && wide[0] != 0;
  if (narrow == nullptr) narrow = "";
  bool ok = true;
  const char* np = narrow;
  bool narrowDone = *np == 0;
  char narrowPrefix[kNameSize];
  WChar widePrefix[kLongWideNameSize];
  for (size_t i = 0;; i++) {
    WChar c;
    if (wideMode) {
      // Output paths may pass 1023 units where the system takes long paths.
      if (i >= kLongWideNameSize || wide[i] == 0) break;
      c = wide[i];
    } else {
      if (narrowDone) break;
      c = static_cast<uint8_t>(*np);
    }
    // Either separator: Windows takes '/' in a path, and script authors write it.
    if (c == '\\' || c == '/') {
      if (wideMode) {
        CopyBytes(widePrefix, wide, i * sizeof(WChar));
        widePrefix[i < kLongWideNameSize ? i : kLongWideNameSize - 1] = 0;
      }
      if (!narrowDone) {
        size_t length = static_cast<size_t>(np - narrow);
        if (length > kNameSize - 1) length = kNameSize - 1;
        CopyBytes(narrowPrefix, narrow, length);
        narrowPrefix[length] = 0;
      } else {
        WideToAnsi(widePrefix, narrowPrefix, sizeof(narrowPrefix));
      }
      if (MakeFolder(narrowPrefix, wideMode ? widePrefix : nullptr, 0) != 0) ok = false;
    }
    if (!narrowDone) {
      np = NextCharPos(np);
      if (*np == 0 || np - narrow >= static_cast<ptrdiff_t>(kNameSize)) narrowDone = true;
    }
  }
  if (!skipLast && !IsSeparator(*LastCharOf(narrow))) {
    if (MakeFolder(narrow, wideMode ? wide : nullptr, 0) != 0) ok = false;
  }
  return ok;
}

void SetPathTimes(const char* name, const WChar* wide, const TimeStamp* mtime,
                  const TimeStamp* ctime, const TimeStamp* atime) {
  // The read-only attribute is cleared first so the object can be opened for writing. Backup
  // semantics let a folder be opened as well as a file.
  if (!IsNtPlatform()) return;
  bool haveModified = mtime != nullptr && mtime->IsSet();
  bool haveCreated = ctime != nullptr && ctime->IsSet();
  bool haveAccessed = atime != nullptr && atime->IsSet();
  // The wide name where there is one: it names the object exactly, and the narrow
  // twin of a long output path is only the start of it.
  uint32_t attributes = ReadAttributes(name, wide);
  bool readOnly = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0;
  if (readOnly) WriteAttributes(name, wide, 0);
  uint32_t share = kFileShareRead | kFileShareWrite;
  OsHandle handle =
      UseWide(wide) ? OsCreateFileW(wide, kGenericWrite, share, kOpenExisting, kFileFlagBackupSemantics)
                    : OsCreateFileA(name, kGenericWrite, share, kOpenExisting, kFileFlagBackupSemantics);
  if (handle != kInvalidHandle) {
    // The zeros are never passed on: each time that is not set goes to OsSetFileTime as null,
    // which leaves that time as it is.
    uint64_t modified = haveModified ? mtime->ToFileTime() : 0;
    uint64_t created = haveCreated ? ctime->ToFileTime() : 0;
    uint64_t accessed = haveAccessed ? atime->ToFileTime() : 0;
    OsSetFileTime(handle, haveCreated ? &created : nullptr, haveAccessed ? &accessed : nullptr,
                  haveModified ? &modified : nullptr);
    OsCloseHandle(handle);
  }
  // Restored also when the object could not be opened: a read-only file must not
  // lose that attribute because its times could not be set.
  if (readOnly) WriteAttributes(name, wide, attributes);
}

// A zero length means failure, and one of sizeof(full) or more means the full path would not fit.
// In either case dst gets src cut to kNameSize-1 bytes, or is left as it is when it is src. dst
// must hold kNameSize bytes.
void ResolveFullPath(const char* src, char* dst) {
  char full[kNameSize];
  uint32_t length = OsGetFullPathNameA(src, sizeof(full), full);
  if (length > 0 && length < sizeof(full)) {
    CopyString(dst, full);
    return;
  }
  if (src != dst) CopyTruncated(dst, src, kNameSize);
}
