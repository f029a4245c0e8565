/*
 * Turns the paths given to the writer into entries to archive, each with an archive name and its
 * file facts. Problems are reported beside the entries. ScanInputs trims and joins each
 * command-line path, reads its facts, derives its stored name with StoredRootName and drops it if
 * an exclude mask matches. It then adds the path and hands folders to a Walker, which recurses
 * depth first in sorted name order. The Walker appends to the caller's items, problems and
 * summary. Its chain of ancestor identities, pushed before a folder's children and popped after
 * them, lets it refuse links back to an enclosing folder. UTF-8 helpers convert names for messages
 * and POSIX input.
 */
#include "pack/input_scan.h"

#include <algorithm>

#include "platform/file_times.h"
#include "platform/folder_walk.h"
#include "platform/wildcard.h"
#include "platform/os.h"

// A high surrogate followed by a low one becomes one code point of four bytes. For example, D83D
// DE00 gives 0x1F600, written F0 9F 98 80. A surrogate without its partner is written as a
// three-byte sequence of its own value.
std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // The pre-increment consumes the low surrogate, so the loop's i++ moves past both units.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The lead byte gives the count of continuation bytes: under 0x80 none, 0xC0 and up one, 0xE0 and
// up two, 0xF0..0xF7 three. Each continuation byte adds six bits below the lead's masked bits.
std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2
              : lead >= 0xC0 ? 1 : -1;
    uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 7;
    // All continuation bytes must lie inside the text. A sequence cut off at the end is replaced
    // byte by byte.
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; k++) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Only the bad lead byte is skipped, so the bytes after it are decoded again as leads of their
    // own.
    if (!valid || c > 0x10FFFF) {
      out.push_back(0xFFFD);  // a byte that is no UTF-8: one replacement per byte
      i++;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    // Code points above the basic plane are split into a high and a low surrogate. For example,
    // 0x1F600 gives D83D DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Falls back to the name unchanged when the call fails or the full path does not fit the buffer.
std::u16string FullPathOf(const std::u16string& name) {
  static WChar buffer[kWideNameSize * 4];
  uint32_t length = OsGetFullPathNameW(name.c_str(), kWideNameSize * 4, buffer);
  if (length == 0 || length >= kWideNameSize * 4) return name;
  return std::u16string(buffer, length);
}

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Names that a Windows extraction could not create as they are (the reader would
// rename them) are left out, and the file system layer refuses to open them.
bool IsStorableName(const std::u16string& name) {
  for (char16_t c : name) {
    if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
        c == u'*') {
      return false;
    }
  }
  return true;
}

// Splits on both kinds of separator and drops empty parts, so "a//b/" gives a and b, and "/" gives
// nothing.
std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::u16string LastPart(const std::u16string& path) {
  std::vector<std::u16string> parts = SplitPath(path);
  if (parts.empty()) return std::u16string();
  const std::u16string& last = parts.back();
  // A last part such as "C:" stands for a root and yields no name.
  if (last.size() == 2 && last[1] == u':') return std::u16string();  // a drive root
  return last;
}

// Attribute bits kept in the archive: read-only, hidden, system, folder, archive.
constexpr uint32_t kStoredAttributes = 0x37;

// A zero file time leaves the default-constructed PackTime. AddItem therefore skips the
// before-1980 count for it.
PackTime PackTimeOf(uint64_t fileTime) {
  PackTime time;
  if (fileTime == 0) return time;
  TimeStamp stamp = {};
  stamp.SetFromFileTime(fileTime);
  time.year = stamp.year;
  time.month = stamp.month;
  time.day = stamp.day;
  time.hour = stamp.hour;
  time.minute = stamp.minute;
  time.second = stamp.second;
  time.fraction = stamp.fraction;
  return time;
}

std::u16string JoinStored(const std::u16string& folder, const std::u16string& name) {
  // Stored names always use '\' between folders, whatever the host separator.
  return folder.empty() ? name : folder + u"\\" + name;
}

bool IsAbsolute(const std::u16string& path) {
  // Counts a leading separator and anything with a drive letter ("C:", "C:x") as absolute.
  return !path.empty() && (IsSeparator(path[0]) || (path.size() >= 2 && path[1] == u':'));
}

std::u16string JoinDisk(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  // Adds '\' only when the folder does not already end in a separator, so "C:\" and "a" give
  // "C:\a", not "C:\\a".
  return IsSeparator(folder.back()) ? folder + name : folder + u"\\" + name;
}

// The walk of one command-line path: a folder comes before its contents,
// siblings in name order so archives of the same tree are the same.
class Walker {
 public:
  // Holds references to the caller's options and outputs. The caller's objects must outlive the
  // Walker.
  Walker(const ScanOptions& options, std::vector<InputItem>& items,
         std::vector<ScanProblem>& problems, ScanSummary& summary)
      : options(options), items(items), problems(problems), summary(summary) {}

  void AddItem(const std::u16string& diskPath, const std::u16string& stored,
               const PathFacts& facts) {
    InputItem item;
    item.diskPath = diskPath;
    item.info.name = stored;
    item.info.folder = facts.folder;
    // Folders are always recorded with size 0.
    item.info.size = facts.folder ? 0 : facts.size;
    // Where the host has Unix modes and the file reports one, the mode itself is stored as the
    // attributes and the host is marked Unix. Otherwise the Windows bits are kept, and a file
    // whose only bit is read-only (or none) also gets the archive bit.
    if (HostHasUnixModes() && facts.unixMode != 0) {
      item.info.hostSystem = kHostUnix;
      item.info.attributes = facts.unixMode;
    } else {
      item.info.attributes = facts.attributes & kStoredAttributes;
      if (!facts.folder && (item.info.attributes & ~kAttrReadOnly) == 0)
        item.info.attributes |= kAttrArchive;
    }
    item.info.modified = PackTimeOf(facts.modified);
    // Counts files whose time the format cannot keep, for the summary's warning.
    if (item.info.modified.year != 0 && item.info.modified.year < 1980) summary.before1980++;
    items.push_back(std::move(item));
  }

  // Walks the folder `disk` (already added as `stored`, or the archive's top).
  void WalkFolder(const std::u16string& disk, const std::u16string& stored,
                  const PathFacts& self) {
    // A name longer than an archive keeps is refused when it is written, and so
    // would everything below it; on systems that give no folder identity this
    // also ends a loop of links.
    if (stored.size() >= kWideNameSize) return;
    if (IsLoop(disk, self)) return;
    std::vector<PathFacts> entries;
    uint32_t error = 0;
    if (!ListFolder(disk, entries, error)) {
      problems.push_back({disk, "cannot list the folder: " + ErrorText(error)});
      return;
    }
    // Sorting by UTF-16 code units gives the same order on every run over the same tree.
    std::sort(entries.begin(), entries.end(),
              [](const PathFacts& a, const PathFacts& b) { return a.name < b.name; });
    // Pushed before the children are visited so that IsLoop on a child sees this folder; popped
    // after the loop.
    chain.push_back({self.device, self.inode, ToUtf8(disk)});
    std::u16string prefix = disk;
    for (PathFacts& entry : entries) {
      std::u16string childDisk = JoinDisk(disk, entry.name);
      // The order matters. Names that cannot be stored are reported even when a mask would exclude
      // them. Excluded entries are skipped silently, before their read errors or link kinds are
      // looked at.
      if (!entry.nameValid) {
        problems.emplace_back(childDisk, "the name is not valid UTF-8; not added", true,
                              ToUtf8(disk) + "/" + entry.shownName);
        continue;
      }
      if (entry.name.find(u'\\') != std::u16string::npos) {
        // Inside the archive '\' separates folders; such a name would change shape.
        problems.push_back({childDisk, "the name holds a backslash, which separates folders "
                                       "in an archive; not added", true});
        continue;
      }
      if (!IsStorableName(entry.name)) {
        problems.push_back({childDisk, "the name holds a character Windows does not allow "
                                       "(< > : \" | ? * or a control character); not added",
                            true});
        continue;
      }
      std::u16string childStored = JoinStored(stored, entry.name);
      // Since WalkFolder is never called for an excluded folder, everything below it is left out
      // too.
      if (IsExcludedName(options.excludes, childStored)) continue;
      if (entry.error != 0) {
        problems.push_back({childDisk, "cannot look at it: " + ErrorText(entry.error)});
        continue;
      }
      if (entry.broken) {
        problems.push_back({childDisk, "a link to nothing (broken link); not added", true});
        continue;
      }
      if (entry.link && entry.folder && !options.followFolderLinks) {
        problems.push_back({childDisk, "a link to a folder; not followed (-h follows links "
                                       "to folders)", true});
        continue;
      }
      if (entry.special) {
        problems.push_back({childDisk, "not a regular file or folder; not added", true});
        continue;
      }
      // A looping folder is reported by IsLoop and neither added nor walked.
      if (entry.folder && IsLoop(childDisk, entry)) continue;
      AddItem(childDisk, childStored, entry);
      if (entry.folder) WalkFolder(childDisk, childStored, entry);
    }
    chain.pop_back();
  }

 private:
  // A folder that is one of those being walked (reached through a link): its
  // walk would never end. Reported, and true.
  bool IsLoop(const std::u16string& disk, const PathFacts& folder) {
    // Device and inode both zero means the file system gave no identity, so no loop can be
    // detected from it.
    if ((folder.device | folder.inode) == 0) return false;
    for (const Ancestor& ancestor : chain) {
      if (folder.device == ancestor.device && folder.inode == ancestor.inode) {
        problems.emplace_back(disk, "a link to an enclosing folder (" + ancestor.shown +
                                        "), a loop; not followed", true);
        return true;
      }
    }
    return false;
  }

  struct Ancestor {
    uint64_t device;
    uint64_t inode;
    std::string shown;
  };
  const ScanOptions& options;
  std::vector<InputItem>& items;
  std::vector<ScanProblem>& problems;
  ScanSummary& summary;
  std::vector<Ancestor> chain;  // the folders being walked, outermost first
};

// Mask text in the engine's narrow form; characters it cannot hold become '?',
// which as a wildcard still matches them.
std::string NarrowMask(const std::u16string& text) {
  // Two bytes per UTF-16 unit plus one leaves room for double-byte code pages.
  std::string out(text.size() * 2 + 1, '\0');
  if (text.empty()) return std::string();
  int length = OsWideCharToMultiByte(kCpAcp, 0, reinterpret_cast<const WChar*>(text.c_str()),
                                     static_cast<int>(text.size()), &out[0],
                                     static_cast<int>(out.size()), "?", nullptr);
  // A failed conversion gives an empty mask rather than a partial one.
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return out;
}

}  // namespace

std::u16string StoredRootName(const std::u16string& path) {
  return StoredRootName(path, std::u16string());
}

// "." parts are dropped. A ".." part, or an absolute path, switches to the last part of the full
// path as the file system layer resolves it (relative paths are joined to `folder` first).
// Otherwise the kept parts are joined with '\': "a/./b/" gives a\b.
std::u16string StoredRootName(const std::u16string& path, const std::u16string& folder) {
  bool absolute = IsAbsolute(path);
  std::vector<std::u16string> parts = SplitPath(path);
  std::vector<std::u16string> kept;
  bool parent = false;
  for (const std::u16string& part : parts) {
    if (part == u".") continue;
    if (part == u"..") parent = true;
    kept.push_back(part);
  }
  if (absolute || parent) {
    std::u16string last = LastPart(FullPathOf(absolute ? path : JoinDisk(folder, path)));
    // When resolution leaves "." or ".." as the last part, the name is empty and the contents go
    // to the top.
    return last == u"." || last == u".." ? std::u16string() : last;
  }
  std::u16string result;
  for (const std::u16string& part : kept) result = JoinStored(result, part);
  return result;
}

// The full name is matched in extraction mode, and the last part is matched too for masks without
// a folder part. With "-x *.o", "src\main.o" is excluded through its last part "main.o".
bool IsExcludedName(const std::vector<std::u16string>& excludes, const std::u16string& name) {
  if (excludes.empty()) return false;
  std::string narrow = NarrowMask(name);
  size_t slash = name.find_last_of(u"\\/");
  std::string last = NarrowMask(slash == std::u16string::npos ? name : name.substr(slash + 1));
  // The mask is taken by value so that replacing '/' does not change the caller's list.
  for (std::u16string mask : excludes) {
    for (char16_t& c : mask) {
      if (c == u'/') c = u'\\';  // as typed on POSIX systems
    }
    std::string narrowMask = NarrowMask(mask);
    if (MatchEntryName(narrowMask.c_str(), narrow.c_str(), kMatchExtract, false)) return true;
    // A mask without a folder part names files and folders anywhere in the tree
    // ("-x .git", "-x *.o"), as a user leaving things out of a tree means it.
    if (mask.find_first_of(u"\\/") == std::u16string::npos &&
        MatchMask(narrowMask.c_str(), last.c_str(), false))
      return true;
  }
  return false;
}

// Paths are handled one by one. A path that cannot be read, is a broken link or is special is
// reported and skipped without stopping the rest.
void ScanInputs(const std::vector<InputPath>& paths, const ScanOptions& options,
                std::vector<InputItem>& items, std::vector<ScanProblem>& problems,
                ScanSummary& summary) {
  Walker walker(options, items, problems, summary);
  for (const InputPath& input : paths) {
    std::u16string relative = input.path;
    // Trailing separators are removed but one character is always kept, and "C:\" is left as it
    // is. So "docs//" becomes docs while "/" and "C:\" stay.
    while (relative.size() > 1 && IsSeparator(relative.back()) &&
           !(relative.size() == 3 && relative[1] == u':')) {
      relative.pop_back();
    }
    // On disk the path is joined to its folder; "." is the folder itself, so that
    // messages and the walk show plain names below it.
    std::u16string path = relative;
    if (!input.folder.empty() && !IsAbsolute(relative)) {
      std::u16string inside = relative;
      while (inside.size() > 2 && inside[0] == u'.' && IsSeparator(inside[1])) inside.erase(0, 2);
      path = inside == u"." ? input.folder : JoinDisk(input.folder, inside);
    }
    // Messages show the path as typed unless a folder was given, in which case the joined path is
    // shown.
    const std::u16string& given = input.folder.empty() ? input.path : path;
    PathFacts facts;
    uint32_t error = 0;
    if (!ReadPathFacts(path, facts, error)) {
      problems.push_back({given, "cannot open: " + ErrorText(error)});
      continue;
    }
    if (facts.broken) {
      problems.push_back({given, "a link to nothing (broken link); not added", true});
      continue;
    }
    if (facts.special) {
      problems.push_back({given, "not a regular file or folder; not added", true});
      continue;
    }
    // The stored name comes from the path as given relative to the folder, not from the joined
    // disk path, so the folder's own location never enters the archive.
    std::u16string stored = StoredRootName(relative, input.folder);
    // An empty stored name ("." or a root) adds no entry of its own; only its contents are walked,
    // at the top of the archive.
    if (!stored.empty() && IsExcludedName(options.excludes, stored)) continue;
    if (!stored.empty()) walker.AddItem(path, stored, facts);
    // No followFolderLinks check is made here: a folder named by the user is walked whatever it is
    // reached through.
    if (facts.folder) walker.WalkFolder(path, stored, facts);
  }
}
