/*
 * Remembers the chosen destination in the current user's registry, with one value per default
 * destination, named by SavedPathKey. ReadSavedPath swaps a path for its saved choice.
 * WriteSavedPath stores the choice under session.script.defaultPath, so that must be set first.
 */
#include "installer/saved_destination.h"

#include "installer/dialog_host.h"
#include "installer/session.h"
#include "platform/paths.h"

const char kSavedPathKey[] = "Software\\Korvex SFX";

void SavedPathKey(const char* path, char* out) {
  CopyTruncated(out, path, kNameSize);
  // Example: "C:\Apps" becomes "C%%Apps".
  for (char* p = out; *p != 0; p++)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

void ReadSavedPath(char* path) {
  if (!session.script.savePath) return;
  char name[kNameSize];
  SavedPathKey(path, name);
  char saved[kNameSize];
  if (Host().ReadRegistryString(RegistryRoot::kCurrentUser, kSavedPathKey, name, saved, sizeof(saved)))
    CopyTruncated(path, saved, kNameSize);
}

void WriteSavedPath(const char* destination) {
  if (!session.script.savePath || session.script.defaultPath[0] == 0) return;
  char name[kNameSize];
  SavedPathKey(session.script.defaultPath, name);
  Host().WriteRegistryString(RegistryRoot::kCurrentUser, kSavedPathKey, name, destination);
}
