#include "pack/input_scan.h"

#include <algorithm>

#include "platform/file_times.h"
#include "platform/os.h"

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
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

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2
              : lead >= 0xC0 ? 1 : -1;
    uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 7;
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; k++) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid || c > 0x10FFFF) {
      out.push_back(0xFFFD);  // a byte that is no UTF-8: one replacement per byte
      i++;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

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
  if (last.size() == 2 && last[1] == u':') return std::u16string();  // a drive root
  return last;
}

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

// Attribute bits kept in the archive: read-only, hidden, system, folder, archive.
constexpr uint32_t kStoredAttributes = 0x37;

void FillInfo(const OsFindDataW& data, EntryInfo& info) {
  info.folder = (data.attributes & kAttrDirectory) != 0;
  info.size = info.folder ? 0 : (static_cast<uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
  info.attributes = data.attributes & kStoredAttributes;
  if (!info.folder && (info.attributes & ~kAttrReadOnly) == 0) info.attributes |= kAttrArchive;
  info.modified = PackTimeOf(data.lastWriteTime);
}

std::u16string JoinStored(const std::u16string& folder, const std::u16string& name) {
  return folder.empty() ? name : folder + u"\\" + name;
}

void ScanFolder(const std::u16string& diskFolder, const std::u16string& storedFolder,
                std::vector<InputItem>& items, std::vector<ScanProblem>& problems) {
  std::u16string pattern = diskFolder;
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += u"\\";
  const std::u16string prefix = pattern;
  pattern += u"*";
  OsFindDataW data;
  OsHandle find = OsFindFirstFileW(pattern.c_str(), &data);
  if (find == kInvalidHandle) {
    uint32_t error = OsGetLastError();
    if (error != kErrorFileNotFound && error != kErrorNoMoreFiles) {
      problems.push_back({diskFolder, "cannot list the folder"});
    }
    return;
  }
  std::vector<InputItem> children;
  do {
    std::u16string name(data.fileName);
    if (name == u"." || name == u"..") continue;
    if (data.error != kErrorSuccess) {
      problems.push_back({prefix + name, "cannot open the file"});
      continue;
    }
    if (name.find(u'\\') != std::u16string::npos) {
      // Inside the archive '\' separates folders; such a name would change shape.
      problems.push_back({prefix + name, "the name contains a backslash; not added", true});
      continue;
    }
    if (!IsStorableName(name)) {
      problems.push_back(
          {prefix + name, "the name holds a character Windows does not allow; not added", true});
      continue;
    }
    InputItem item;
    item.diskPath = prefix + name;
    item.info.name = JoinStored(storedFolder, name);
    FillInfo(data, item.info);
    children.push_back(std::move(item));
  } while (OsFindNextFileW(find, &data));
  if (OsGetLastError() != kErrorNoMoreFiles) {
    // Whatever was read is kept, but the folder is not complete.
    problems.push_back({diskFolder, "cannot list the folder"});
  }
  OsFindClose(find);
  std::sort(children.begin(), children.end(),
            [](const InputItem& a, const InputItem& b) { return a.info.name < b.info.name; });
  for (InputItem& child : children) {
    bool folder = child.info.folder;
    std::u16string disk = child.diskPath;
    std::u16string stored = child.info.name;
    items.push_back(std::move(child));
    // A name longer than an archive keeps is refused when it is written; its
    // contents would be refused too, and this also ends a loop of folder links.
    if (folder && stored.size() < kWideNameSize) ScanFolder(disk, stored, items, problems);
  }
}

}  // namespace

std::u16string StoredRootName(const std::u16string& path) {
  bool absolute = !path.empty() && (IsSeparator(path[0]) || (path.size() >= 2 && path[1] == u':'));
  std::vector<std::u16string> parts = SplitPath(path);
  std::vector<std::u16string> kept;
  bool parent = false;
  for (const std::u16string& part : parts) {
    if (part == u".") continue;
    if (part == u"..") parent = true;
    kept.push_back(part);
  }
  if (absolute || parent) {
    std::u16string last = LastPart(FullPathOf(path));
    return last == u"." || last == u".." ? std::u16string() : last;
  }
  std::u16string result;
  for (const std::u16string& part : kept) result = JoinStored(result, part);
  return result;
}

void ScanInputs(const std::vector<std::u16string>& paths, std::vector<InputItem>& items,
                std::vector<ScanProblem>& problems) {
  for (const std::u16string& given : paths) {
    std::u16string path = given;
    while (path.size() > 1 && IsSeparator(path.back()) &&
           !(path.size() == 3 && path[1] == u':')) {
      path.pop_back();
    }
    uint32_t attributes = OsGetFileAttributesW(path.c_str());
    if (attributes == kInvalidAttributes) {
      problems.push_back({given, "cannot open the file"});
      continue;
    }
    std::u16string stored = StoredRootName(path);
    bool folder = (attributes & kAttrDirectory) != 0;
    if (folder && stored.empty()) {
      ScanFolder(path, stored, items, problems);
      continue;
    }
    InputItem item;
    item.diskPath = path;
    item.info.name = stored;
    OsFindDataW data;
    OsHandle find = OsFindFirstFileW(path.c_str(), &data);
    if (find != kInvalidHandle) {
      FillInfo(data, item.info);
      OsFindClose(find);
    } else if (folder) {
      item.info.folder = true;
      item.info.attributes = attributes & kStoredAttributes;
    } else {
      problems.push_back({given, "cannot open the file"});
      continue;
    }
    items.push_back(item);
    if (item.info.folder) ScanFolder(path, stored, items, problems);
  }
}
