#include "platform/folder_walk.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kReparsePoint = 0x400;

std::string ShownName(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

void FillFromFind(const OsFindDataW& data, PathFacts& facts) {
  facts.name = reinterpret_cast<const char16_t*>(data.fileName);
  facts.shownName = ShownName(facts.name);
  facts.link = (data.attributes & kReparsePoint) != 0;
  facts.folder = (data.attributes & kAttrDirectory) != 0;
  facts.size = facts.folder ? 0 : (static_cast<uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
  facts.modified = data.lastWriteTime;
  facts.created = data.creationTime;
  facts.attributes = data.attributes & 0x37;
}

}  // namespace

bool ReadPathFacts(const std::u16string& path, PathFacts& facts, uint32_t& error) {
  facts = PathFacts();
  OsFindDataW data;
  OsHandle find = OsFindFirstFileW(reinterpret_cast<const WChar*>(path.c_str()), &data);
  if (find == kInvalidHandle) {
    // A root ("C:\") lists nothing under its own name but is a folder.
    uint32_t attributes = OsGetFileAttributesW(reinterpret_cast<const WChar*>(path.c_str()));
    if (attributes == kInvalidAttributes) {
      error = OsGetLastError();
      return false;
    }
    facts.folder = (attributes & kAttrDirectory) != 0;
    facts.attributes = attributes & 0x37;
    return true;
  }
  OsFindClose(find);
  FillFromFind(data, facts);
  // A link whose target is gone still lists; the target's attributes say so.
  if (facts.link &&
      OsGetFileAttributesW(reinterpret_cast<const WChar*>(path.c_str())) == kInvalidAttributes)
    facts.broken = true;
  return true;
}

bool ListFolder(const std::u16string& folder, std::vector<PathFacts>& entries, uint32_t& error) {
  entries.clear();
  std::u16string pattern = folder;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u"\\";
  pattern += u"*";
  OsFindDataW data;
  OsHandle find = OsFindFirstFileW(reinterpret_cast<const WChar*>(pattern.c_str()), &data);
  if (find == kInvalidHandle) {
    error = OsGetLastError();
    return error == kErrorFileNotFound || error == kErrorNoMoreFiles;
  }
  do {
    PathFacts facts;
    FillFromFind(data, facts);
    if (facts.name == u"." || facts.name == u"..") continue;
    entries.push_back(std::move(facts));
  } while (OsFindNextFileW(find, &data));
  // The listing stops at the end of the folder or at an error; an error must
  // not pass for the end, or the folder would be stored incomplete.
  uint32_t lastError = OsGetLastError();
  OsFindClose(find);
  if (lastError != kErrorNoMoreFiles) {
    error = lastError;
    return false;
  }
  return true;
}

bool HostHasUnixModes() { return false; }
