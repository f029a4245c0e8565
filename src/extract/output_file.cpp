#include "extract/output_file.h"

#include "runtime/error_state.h"
#include "runtime/prompts.h"
#include "extract/extract.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"

namespace {

// The replace prompt's answer alphabet; the 1-based position of the first
// occurrence selects the action (the second 'N' is never reached).
const char kReplaceAnswers[] = "YNANRC";

int AnswerPosition(char answer) {
  if (answer == 0) return 0;
  const char* found = FindChar(kReplaceAnswers, answer);
  return found != nullptr ? static_cast<int>(found - kReplaceAnswers) + 1 : 0;
}

// `path` with its name part replaced by `newName`, into `out` (kNameSize bytes).
void ReplaceNamePart(const char* path, const char* newName, char* out) {
  char folder[kNameSize];
  CopyFolderPart(path, folder, sizeof(folder));
  FormatStringN(out, kNameSize, "%s%s", folder, newName);
}

}  // namespace

bool CreateOutput(ExtractOptions& options, DiskFile* file, char* name, uint32_t dosTime,
                  int64_t size, bool* skipped, int32_t mode, WChar* wideName) {
  if (skipped != nullptr) *skipped = false;
  // Refused before anyone is asked: a ':' past the drive would open an alternate
  // stream of another file where the file system has them. The caller repairs
  // the name and tries once more.
  bool wideInUse = IsNtPlatform() && wideName != nullptr && wideName[0] != 0;
  if (wideInUse ? !IsValidWideName(wideName) : !IsValidName(name)) {
    OsSetLastError(kErrorInvalidName);
    return false;
  }
  // A long output path has only its wide name whole; the narrow twin is cut and
  // must never be used as a path: no renaming, no short-name juggling.
  const bool narrowCut = wideInUse && StrLength(name) >= kNameSize - 1;
  bool aliasTried = narrowCut;
  while (PathExists(name, wideName)) {
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortAlias(name, wideName)) continue;
    }
    if (mode == kOverwriteSkipAll) {
      if (skipped != nullptr) *skipped = true;
      return false;
    }
    if (mode == kOverwriteAll) break;
    if (mode == kOverwriteRename) {
      if (narrowCut) {
        // Kept, as when the user says No: a new name cannot be made here.
        if (skipped != nullptr) *skipped = true;
        return false;
      }
      if (AutoRename(name)) {
        if (wideName != nullptr) wideName[0] = 0;
      } else {
        mode = kOverwriteAsk;
      }
      continue;
    }
    // Ask (also for a mode value the run does not know).
    char asked[kNameSize];
    CopyTruncated(asked, name, sizeof(asked));
    char answer = 0;
    AskReplace(&answer, asked, static_cast<uint64_t>(size), dosTime);
    int position = AnswerPosition(answer);
    if (position == 1) break;
    if (position == 3) {
      options.overwriteMode = kOverwriteAll;
      break;
    }
    if (position == 5 && narrowCut) {
      if (skipped != nullptr) *skipped = true;
      return false;
    }
    if (position == 5) {
      if (NameStart(asked) == asked) {
        char renamed[kNameSize];
        ReplaceNamePart(name, asked, renamed);
        CopyTruncated(name, renamed, kNameSize);
      } else {
        CopyTruncated(name, asked, kNameSize);
      }
      if (wideName != nullptr) wideName[0] = 0;
      continue;
    }
    if (position == 6) errorState.Fail(kExitCancelled);
    // 'N'. A prompt that could not be shown at all leaves the answer unwritten;
    // asking again would never end without a front end, so the existing file is
    // kept as if the user had said No. Any other letter asks again.
    if (position == 2 || answer == 0) {
      if (skipped != nullptr) *skipped = true;
      return false;
    }
  }

  // The data go to a new file beside the name; it replaces what is there only
  // once it is complete and checked (DiskFile::Commit).
  if (file != nullptr) {
    if (file->CreateTemporary(name, wideName)) return true;
    // A folder that does not exist yet.
    EnsureFolders(name, wideName, true);
    return file->CreateTemporary(name, wideName);
  }
  // A read-only file in the way of a folder.
  ClearAttributes(name, wideName);
  EnsureFolders(name, wideName, true);
  return RemoveFile(name, wideName);
}

bool AutoRename(char* name) {
  size_t length = StrLength(name);
  if (length > 1014) return false;
  const char* extension = ExtensionOf(name);
  size_t split = extension != nullptr ? static_cast<size_t>(extension - name) : length;
  char candidate[kNameSize];
  for (int n = 1; n <= 1000000; n++) {
    FormatStringN(candidate, sizeof(candidate), "%.*s(%d)%s", static_cast<int>(split), name, n,
                  name + split);
    if (!PathExists(candidate, nullptr)) {
      CopyTruncated(name, candidate, kNameSize);
      return true;
    }
  }
  return false;
}

bool FreeShortAlias(const char* name, const WChar* wideName) {
  FoundEntry found;
  if (!LookupPath(name, wideName, &found)) return false;
  if (found.name[0] == 0 || found.shortName[0] == 0) return false;
  const char* longPart = NameStart(found.name);
  if (CompareNoCase(longPart, found.shortName) == 0) return false;
  if (CompareNoCase(NameStart(name), found.shortName) != 0) return false;

  char base[kNameSize];
  CopyTruncated(base, name, sizeof(base));
  char temporary[kNameSize];
  char number[32];
  bool free = false;
  for (int n = 0; n < 10000; n += 123) {
    FormatStringN(number, sizeof(number), "rtmp%d", n);
    ReplaceNamePart(base, number, temporary);
    if (!PathExists(temporary, nullptr)) {
      free = true;
      break;
    }
  }
  if (!free) return false;
  char longName[kNameSize];
  ReplaceNamePart(base, longPart, longName);
  if (!OsMoveFileExA(longName, temporary, 0)) return false;
  // The alias must stay taken while the file comes back, or it would get the same one.
  DiskFile placeholder;
  bool placed = false;
  if (!PathExists(name, nullptr)) placed = placeholder.Create(name, nullptr);
  OsMoveFileExA(temporary, longName, 0);
  if (placed) {
    placeholder.Close();
    placeholder.Delete();
  }
  return true;
}
