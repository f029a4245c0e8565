/*
 * Turns the six fields of a Shortcut command into a shell link. The first letter of field 0 picks
 * the special folder, field 1 is the target with its arguments, field 2 an optional subfolder and
 * field 4 an optional link name. The target is resolved to a full path, and the link path is built
 * from folder, subfolder and name with ".lnk" added. Missing folders are created, then the host
 * creates the link and is told the link's folder changed.
 */
#include "installer/shortcut_command.h"

#include "installer/dialog_host.h"
#include "installer/script.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

SpecialFolder FolderFor(char where) {
  // Case-insensitive: any other letter, or the terminator of an empty field, gives the desktop.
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

bool ExistsOnDisk(const char* name, void*) { return PathExists(name, nullptr); }

}  // namespace

void RunShortcutCommand(char fields[6][kScriptLineSize]) {
  char* target = fields[1];
  const char* arguments;
  char asWritten[kNameSize];
  // Copied before SplitShortcutTarget cuts fields[1] in place; this whole text names the link when
  // field 4 is empty.
  CopyTruncated(asWritten, fields[1], sizeof(asWritten));
  SplitShortcutTarget(target, &arguments, ExistsOnDisk, nullptr);
  char fullTarget[kNameSize];
  ResolveFullPath(target, fullTarget);

  // A subfolder that climbs out of the special folder is not followed.
  const char* subfolder = fields[2];
  // An empty subfolder needs no check and adds nothing to the path.
  if (subfolder[0] != 0 && !StaysInside(subfolder)) return;

  char link[kNameSize];
  // When the lookup fails, the folder part starts empty.
  if (!Host().SpecialFolderPath(FolderFor(fields[0][0]), link, sizeof(link))) link[0] = 0;
  AddTrailingSeparator(link);
  if (subfolder[0] != 0) {
    // The +1 leaves room for the separator added after the subfolder.
    if (StrLength(link) + StrLength(subfolder) + 1 >= kNameSize) return;
    AppendString(link, subfolder);
    AddTrailingSeparator(link);
  }
  // The folder the link goes into, taken before the name is appended, for the change notice.
  char notified[kNameSize];
  CopyString(notified, link);

  const char* name = NameStart(fields[4][0] != 0 ? fields[4] : asWritten);
  // The +4 leaves room for ".lnk": "Readme.lnk" is kept as it is, "App" becomes "App.lnk".
  if (StrLength(link) + StrLength(name) + 4 >= kNameSize) return;
  AppendString(link, name);
  const char* extension = ExtensionOf(link);
  if (extension == nullptr || CompareNoCase(extension, ".lnk") != 0) AppendString(link, ".lnk");
  EnsureFolders(link, nullptr, true);

  char workingFolder[kNameSize];
  // The working folder is the resolved target's own folder.
  CopyString(workingFolder, fullTarget);
  CutNameInPlace(workingFolder);
  // Empty optional fields and empty arguments are passed as null.
  Host().CreateShortcut(fullTarget, link, fields[3][0] != 0 ? fields[3] : nullptr,
                        arguments[0] != 0 ? arguments : nullptr,
                        fields[5][0] != 0 ? fields[5] : nullptr,
                        workingFolder[0] != 0 ? workingFolder : nullptr);
  if (notified[0] != 0) Host().NotifyFolderChanged(notified);
}
