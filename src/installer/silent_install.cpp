#include "installer/silent_install.h"

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "installer/install_flow.h"
#include "installer/session.h"
#include "extract/extract.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/paths.h"

void RunSilentInstall() {
  char destination[kNameSize];
  if (session.destinationArg[0] != 0)
    CopyTruncated(destination, session.destinationArg, sizeof(destination));
  else if (OsGetCurrentDirectoryA(sizeof(destination), destination) == 0 ||
           destination[0] == 0)
    CopyTruncated(destination, ".", sizeof(destination));

  // A folder that already exists makes EnsureFolders report failure; entering
  // it decides.
  EnsureFolders(destination, nullptr, false);
  if (!OsSetCurrentDirectoryA(destination)) {
    // No elevated restart here yet: the folder is reported as not accessible.
    errorState.SetCode(kExitWarning);
    LogError("\"%s\"\n%s", destination, LoadMessage(kMsgFolderNotAccessible));
    return;
  }

  session.extracting = true;
  ExtractOwnArchive();
  session.extracting = false;
}
