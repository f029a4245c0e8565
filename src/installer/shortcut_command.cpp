#include "installer/shortcut_command.h"

#include "installer/dialog_host.h"
#include "installer/script.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

SpecialFolder FolderFor(char where) {
  switch (UpperOemChar(where)) {
    case 'P':
      return SpecialFolder::kPrograms;
    case 'S':
      return SpecialFolder::kStartMenu;
    case 'T':
      return SpecialFolder::kStartup;
    default:
      return SpecialFolder::kDesktop;
  }
}

// Target and arguments from field 2 (changed in place); `arguments` points into
// it or at an empty text.
void SplitTarget(char* target, const char** arguments) {
  *arguments = "";
  if (target[0] == '"') {
    MoveBytes(target, target + 1, StrLength(target));
    if (target[0] == 0) return;
    char* close = leadByteTable.multiByte ? FindCharMb(target + 1, '"') : FindChar(target + 1, '"');
    if (close != nullptr) {
      *close = 0;
      *arguments = close + 1;
    }
    return;
  }
  if (PathExists(target, nullptr)) return;
  // The longest leading part that names something on disk is the target.
  char* cut = nullptr;
  for (char* p = target; *p != 0; p++) {
    if (*p != ' ' && *p != '/') continue;
    char saved = *p;
    *p = 0;
    bool exists = target[0] != 0 && PathExists(target, nullptr);
    *p = saved;
    if (exists) cut = p;
  }
  if (cut == nullptr) return;
  if (*cut == ' ') {
    *cut = 0;
    const char* rest = cut + 1;
    while (*rest == ' ') rest++;
    *arguments = rest;
  } else {
    // The '/' starts the arguments; the target ends just before it, so the two
    // are moved apart by one character.
    size_t restLength = StrLength(cut);
    if (cut + restLength + 1 < target + kScriptLineSize) {
      MoveBytes(cut + 1, cut, restLength + 1);
      *cut = 0;
      *arguments = cut + 1;
    }
  }
}

}  // namespace

void RunShortcutCommand(char fields[6][kScriptLineSize]) {
  char* target = fields[1];
  const char* arguments;
  char asWritten[kNameSize];
  CopyTruncated(asWritten, fields[1], sizeof(asWritten));
  SplitTarget(target, &arguments);
  char fullTarget[kNameSize];
  ResolveFullPath(target, fullTarget);

  // A subfolder that climbs out of the special folder is not followed.
  const char* subfolder = fields[2];
  if (subfolder[0] != 0 && !StaysInside(subfolder)) return;

  char link[kNameSize];
  if (!Host().SpecialFolderPath(FolderFor(fields[0][0]), link, sizeof(link))) link[0] = 0;
  AddTrailingSeparator(link);
  if (subfolder[0] != 0) {
    if (StrLength(link) + StrLength(subfolder) + 1 >= kNameSize) return;
    AppendString(link, subfolder);
    AddTrailingSeparator(link);
  }
  char notified[kNameSize];
  CopyString(notified, link);

  const char* name = NameStart(fields[4][0] != 0 ? fields[4] : asWritten);
  if (StrLength(link) + StrLength(name) + 4 >= kNameSize) return;
  AppendString(link, name);
  const char* extension = ExtensionOf(link);
  if (extension == nullptr || CompareNoCase(extension, ".lnk") != 0) AppendString(link, ".lnk");
  EnsureFolders(link, nullptr, true);

  char workingFolder[kNameSize];
  CopyString(workingFolder, fullTarget);
  CutNameInPlace(workingFolder);
  Host().CreateShortcut(fullTarget, link, fields[3][0] != 0 ? fields[3] : nullptr,
                        arguments[0] != 0 ? arguments : nullptr,
                        fields[5][0] != 0 ? fields[5] : nullptr,
                        workingFolder[0] != 0 ? workingFolder : nullptr);
  if (notified[0] != 0) Host().NotifyFolderChanged(notified);
}
