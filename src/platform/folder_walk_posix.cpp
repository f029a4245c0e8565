/*
 * Answers the folder walk's questions on POSIX. Each name is checked as strict UTF-8 and turned
 * into UTF-16, gets a printable form with bad bytes escaped, and its facts come from lstat and,
 * for a link, stat of the target. ReadPathFacts looks at one path, ListFolder at every entry of a
 * folder. Each keeps its native path in a static buffer that the next call overwrites.
 */
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/folder_walk.h"
#include "platform/os_posix_internal.h"

using namespace os_posix;

namespace {

// Strict UTF-8 (no overlong forms, no surrogates); `wide` gets the UTF-16 form.
bool DecodeUtf8Name(const char* text, std::u16string& wide) {
  wide.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    uint32_t c = *p;
    // The lead byte gives the count of continuation bytes: 0xC3 (110xxxxx) takes one; a bare
    // continuation byte or 0xF8 and above gives -1.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
              : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
    for (int k = 1; k <= extra; k++) {
      // A terminator also fails this test, so a truncated sequence stops here and nothing past the
      // string's end is read.
      if ((p[k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[k] & 0x3F);
    }
    static const uint32_t kLowest[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms fail the minimum each length can encode: C0 80 decodes to 0, below 0x80.
    if (c < kLowest[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    if (c >= 0x10000) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
    p += extra + 1;
  }
  return true;
}

std::string EscapeBadBytes(const char* text) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    std::u16string ignored;
    char one[5] = {};
    int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3
               : (*p & 0xF8) == 0xF0 ? 4 : 0;
    bool good = length > 0;
    for (int k = 0; good && k < length; k++) {
      if (p[k] == 0) good = false;
      else one[k] = static_cast<char>(p[k]);
    }
    // Each sequence is copied into a terminated buffer and decoded alone, so a valid one passes
    // unchanged and only a bad lead byte is escaped, scanning going on at the next byte.
    if (good && DecodeUtf8Name(one, ignored)) {
      out.append(one, static_cast<size_t>(length));
      p += length;
    } else {
      char hex[5];
      // Backslash, x, two hex digits and the terminator fill exactly five chars; byte 0xFF prints
      // as \xFF.
      snprintf(hex, sizeof(hex), "\\x%02X", *p);
      out += hex;
      p++;
    }
  }
  return out;
}

// Fills everything but the name from lstat and, for a link, stat of its target.
bool FillFacts(const char* native, PathFacts& facts, uint32_t& error) {
  struct stat st;
  if (lstat(native, &st) != 0) {
    error = MapErrno(errno, native);
    return false;
  }
  facts.link = S_ISLNK(st.st_mode);
  if (facts.link) {
    struct stat target;
    // A link whose target stat cannot reach still succeeds, marked broken, with the other facts
    // left at their defaults.
    if (stat(native, &target) != 0) {
      facts.broken = true;
      return true;
    }
    st = target;
  }
  facts.folder = S_ISDIR(st.st_mode);
  facts.special = !facts.folder && !S_ISREG(st.st_mode);
  facts.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  facts.modified = ToFileTime(st.st_mtim);
  // No creation time is read, so created repeats the modification time.
  facts.created = facts.modified;
  facts.attributes = facts.folder ? kAttrDirectory : kAttrArchive;
  // Read-only follows the owner's write bit; folders never get it.
  if (!facts.folder && (st.st_mode & S_IWUSR) == 0) facts.attributes |= kAttrReadOnly;
  facts.unixMode = static_cast<uint32_t>(st.st_mode);
  facts.device = static_cast<uint64_t>(st.st_dev);
  facts.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool ToNative(const std::u16string& path, char* native, uint32_t& error) {
  if (!WideToNative(path.c_str(), native, false, false)) {
    error = OsGetLastError();
    return false;
  }
  return true;
}

}  // namespace

bool ReadPathFacts(const std::u16string& path, PathFacts& facts, uint32_t& error) {
  static char native[kNativePathSize];
  facts = PathFacts();
  if (!ToNative(path, native, error)) return false;
  // The name is cut from the UTF-16 path at its last slash or backslash, the shown name from the
  // native path at its last slash.
  size_t slash = path.find_last_of(u"\\/");
  facts.name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const char* last = strrchr(native, '/');
  facts.shownName = EscapeBadBytes(last != nullptr ? last + 1 : native);
  return FillFacts(native, facts, error);
}

bool ListFolder(const std::u16string& folder, std::vector<PathFacts>& entries, uint32_t& error) {
  static char native[kNativePathSize];
  entries.clear();
  if (!ToNative(folder, native, error)) return false;
  DIR* dir = opendir(native);
  if (dir == nullptr) {
    error = MapErrno(errno, native);
    return false;
  }
  std::string base = native;
  if (base.empty() || base.back() != '/') base += '/';
  for (;;) {
    // A null readdir alone cannot tell the end from an error, so errno is cleared before each
    // call.
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      // The end of the folder, or a read error: the folder would be incomplete,
      // so the error is the caller's to report, never taken for the end.
      if (errno != 0) {
        error = MapErrno(errno, native);
        closedir(dir);
        return false;
      }
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    PathFacts facts;
    facts.shownName = EscapeBadBytes(entry->d_name);
    facts.nameValid = DecodeUtf8Name(entry->d_name, facts.name);
    std::string child = base + entry->d_name;
    // A name the folder lists but that cannot be looked at (vanished meanwhile,
    // a path too long for the system) is the caller's to report, not to skip.
    uint32_t statError = 0;
    // Only a nonzero error marks an entry as unreadable, so a mapped code of 0 becomes 1.
    if (!FillFacts(child.c_str(), facts, statError)) facts.error = statError != 0 ? statError : 1;
    entries.push_back(std::move(facts));
  }
  closedir(dir);
  return true;
}

bool HostHasUnixModes() { return true; }
