#include <sys/stat.h>

#include "platform/os_posix_internal.h"
#include "platform/unix_mode.h"

using namespace os_posix;

namespace {

mode_t ProcessUmask() {
  // umask can only be read by setting it; done once, before any file is written.
  static mode_t mask = [] {
    mode_t current = umask(022);
    umask(current);
    return current;
  }();
  return mask;
}

bool IsRecordedMode(uint32_t recordedMode) { return (recordedMode & S_IFMT) != 0; }

}  // namespace

void RestoreUnixMode(const char* name, const WChar* wideName, uint32_t recordedMode, bool folder) {
  if (!IsRecordedMode(recordedMode)) return;
  static char native[kNativePathSize];
  bool converted = wideName != nullptr && wideName[0] != 0
                       ? WideToNative(wideName, native, false, false)
                       : AnsiToNative(name, native, false, false);
  if (!converted) return;
  mode_t mode = static_cast<mode_t>(recordedMode & 0777);
  if (folder) mode |= S_IRWXU;
  mode &= ~ProcessUmask();
  // Not through a link: a link already on disk under this name is not ours, and
  // below the write root neither is one in place of a folder on the way.
  ParentFolder at;
  if (!OpenParentFolder(native, &at)) return;
  ChangeModeAt(at, mode);
  CloseParentFolder(&at);
}

bool SetFinalMode(OsHandle file, uint32_t attributes, uint32_t recordedMode) {
  mode_t mode;
  if (IsRecordedMode(recordedMode)) {
    mode = static_cast<mode_t>(recordedMode & 0777) & ~ProcessUmask();
  } else {
    // As a new file of the user's, read-only or writable by its owner as the
    // attribute says.
    mode = 0666 & ~ProcessUmask();
    if (attributes & kAttrReadOnly)
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
      mode |= S_IWUSR;
  }
  // A file system without modes refuses or ignores this; the file then keeps
  // the narrower mode it was created with.
  fchmod(static_cast<int>(file), mode);
  return true;
}
