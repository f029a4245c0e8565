// The module's process entry.
//
// Still missing from the run, and coming with the start dialog: the icon and
// bitmap, the rich-edit and common-control libraries, the translation table, the
// two HTML panels, the installation script and the modal "STARTDLG" dialog with
// its Install/Cancel flow, the elevated restart, the temporary mode and the
// setup program. Until then every run, silent or not, goes straight to the
// silent extraction of the attached archive into -d (or the current folder).
#include <windows.h>

#include "runtime/error_state.h"
#include "installer/session.h"
#include "installer/silent_install.h"
#include "installer/startup.h"
#include "platform/os.h"
#include "installer_win/silent_ui.h"

namespace {

SilentUi silentUi;

QUZ_NORETURN void RunModule() {
  StartUp();
  SetUserInterface(&silentUi);
  RunSilentInstall();
  int32_t code = FinishRun();
  OsExitProcess(static_cast<uint32_t>(code));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RunModule();
}
