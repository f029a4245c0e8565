// Folder listing and single-path look-up.
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"

namespace {

// Only "." and ".." count: a name such as ".x" or "..." is a real entry. Both listing paths skip
// the two dot names.
bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool IsDotName(const WChar* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The raw file times are kept as given. The DOS time comes from the modified time alone.
void FillTimes(FoundEntry* entry, uint64_t created, uint64_t accessed, uint64_t modified) {
  entry->rawCreated = created;
  entry->rawAccessed = accessed;
  entry->rawModified = modified;
  entry->modified.SetFromFileTime(modified);
  entry->created.SetFromFileTime(created);
  entry->accessed.SetFromFileTime(accessed);
  entry->dosTime = entry->modified.ToDos();
}

// Pattern folder + found name, cut at the buffer size when too long.
void JoinNarrow(const char* pattern, const char* found, char* out) {
  CopyFolderPart(pattern, out, kNameSize);
  size_t length = StrLength(out);
  CopyTruncated(out + length, found, kNameSize - length);
}

void JoinWide(const WChar* pattern, const WChar* found, WChar* out) {
  // The folder part is every unit before the name start, capped so the terminator still fits. For
  // "C:\dir\*.txt" that is 7 units, and the found name is copied after "C:\dir\".
  size_t length = static_cast<size_t>(WideNameStart(pattern) - pattern);
  if (length > kWideNameSize - 1) length = kWideNameSize - 1;
  CopyBytes(out, pattern, length * sizeof(WChar));
  CopyTruncatedWide(out + length, found, kWideNameSize - length);
}

void FillFromWide(const WChar* pattern, const OsFindDataW& data, FoundEntry* entry) {
  JoinWide(pattern, data.fileName, entry->wideName);
  WideToAnsi(entry->wideName, entry->name, kNameSize);
  WideToAnsi(data.alternateFileName, entry->shortName, sizeof(entry->shortName));
  // The size is the two 32-bit halves joined: sizeHigh 1 and sizeLow 5 give 4294967301.
  entry->size = (static_cast<uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
  entry->attributes = data.attributes;
  entry->isFolder = (data.attributes & kAttrDirectory) != 0;
  FillTimes(entry, data.creationTime, data.lastAccessTime, data.lastWriteTime);
  // When IsPlainAscii accepts the wide name, wideName is emptied and only the narrow name
  // describes the entry.
  if (IsPlainAscii(entry->wideName)) entry->wideName[0] = 0;
}

void FillFromNarrow(const char* pattern, const OsFindDataA& data, FoundEntry* entry) {
  JoinNarrow(pattern, data.fileName, entry->name);
  AnsiToWide(entry->name, entry->wideName, kWideNameSize);
  CopyTruncated(entry->shortName, data.alternateFileName, sizeof(entry->shortName));
  entry->size = (static_cast<uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
  entry->attributes = data.attributes;
  entry->isFolder = (data.attributes & kAttrDirectory) != 0;
  FillTimes(entry, data.creationTime, data.lastAccessTime, data.lastWriteTime);
  if (IsPlainAscii(entry->name)) entry->wideName[0] = 0;
}

}  // namespace

// find_ starts invalid, so the destructor and SetPattern close nothing until a listing has begun.
DirScanner::DirScanner()
    : firstCall_(true), wideListing_(false), find_(kInvalidHandle) {
  pattern_[0] = 0;
  widePattern_[0] = 0;
}

DirScanner::~DirScanner() {
  if (find_ != kInvalidHandle) OsFindClose(find_);
}

void DirScanner::SetPattern(const char* pattern) {
  CopyTruncated(pattern_, pattern, kNameSize);
  if (widePattern_[0] == 0) AnsiToWide(pattern_, widePattern_, kWideNameSize);
  // A listing still open from an earlier pattern would leak its handle.
  if (find_ != kInvalidHandle) OsFindClose(find_);
  find_ = kInvalidHandle;
  firstCall_ = true;
}

// The narrow twin is derived from the wide pattern, and the next NextEntry starts a new listing
// from the first entry.
void DirScanner::SetWidePattern(const WChar* pattern) {
  CopyTruncatedWide(widePattern_, pattern, kWideNameSize);
  WideToAnsi(widePattern_, pattern_, kNameSize);
  if (find_ != kInvalidHandle) OsFindClose(find_);
  find_ = kInvalidHandle;
  firstCall_ = true;
}

bool DirScanner::NextEntry(FoundEntry* entry) {
  // An empty narrow pattern means none was set; SetWidePattern always fills it, so a wide-only
  // pattern still passes this test.
  if (pattern_[0] == 0) return false;
  bool first = firstCall_;
  firstCall_ = false;
  // The wide or narrow choice is made once, on the first call of each listing, so later calls
  // reuse a handle of the same kind.
  if (first) wideListing_ = IsNtPlatform();
  if (wideListing_) {
    WChar converted[kWideNameSize];
    const WChar* pattern = widePattern_;
    // Without a stored wide pattern the narrow one is converted on every call, because
    // FillFromWide takes the folder part from this pattern.
    if (pattern[0] == 0) {
      AnsiToWide(pattern_, converted, kWideNameSize);
      pattern = converted;
    }
    OsFindDataW data;
    // The first call opens the search and later calls continue it, until an entry other than a dot
    // name turns up. At the end of the listing the handle stays open until SetPattern,
    // SetWidePattern or the destructor closes it.
    for (;;) {
      if (first) {
        find_ = OsFindFirstFileW(pattern, &data);
        if (find_ == kInvalidHandle) return false;
        first = false;
      } else if (find_ == kInvalidHandle) {
        return false;
      } else if (!OsFindNextFileW(find_, &data)) {
        return false;
      }
      if (!IsDotName(data.fileName)) break;
    }
    FillFromWide(pattern, data, entry);
    return true;
  }
  OsFindDataA data;
  for (;;) {
    if (first) {
      find_ = OsFindFirstFileA(pattern_, &data);
      if (find_ == kInvalidHandle) return false;
      first = false;
    } else if (find_ == kInvalidHandle) {
      return false;
    } else if (!OsFindNextFileA(find_, &data)) {
      return false;
    }
    if (!IsDotName(data.fileName)) break;
  }
  FillFromNarrow(pattern_, data, entry);
  return true;
}

bool LookupPath(const char* narrow, const WChar* wide, FoundEntry* entry) {
  // A name with wildcards is refused, so the single find returns the path itself. Its handle is
  // closed at once.
  if (HasWildcards(narrow, wide)) return false;
  if (IsNtPlatform()) {
    WChar converted[kWideNameSize];
    const WChar* pattern = wide;
    // When the preferred form is missing or empty, the other form is converted. With both missing
    // the look-up fails.
    if (pattern == nullptr || pattern[0] == 0) {
      if (narrow == nullptr) return false;
      AnsiToWide(narrow, converted, kWideNameSize);
      pattern = converted;
    }
    OsFindDataW data;
    OsHandle find = OsFindFirstFileW(pattern, &data);
    if (find == kInvalidHandle) return false;
    OsFindClose(find);
    FillFromWide(pattern, data, entry);
    return true;
  }
  char converted[kNameSize];
  const char* pattern = narrow;
  if (pattern == nullptr || pattern[0] == 0) {
    if (wide == nullptr) return false;
    WideToAnsi(wide, converted, kNameSize);
    pattern = converted;
  }
  OsFindDataA data;
  OsHandle find = OsFindFirstFileA(pattern, &data);
  if (find == kInvalidHandle) return false;
  OsFindClose(find);
  FillFromNarrow(pattern, data, entry);
  return true;
}
