// The module's process entry.
//
// Still missing from the run, and coming with the Win32 front end: the icon and
// bitmap, the rich-edit and common-control libraries, the translation table, the
// two HTML panels and the modal "STARTDLG" dialog, whose handlers call the
// installation flow (installer/install_flow.h) over a DialogHost. Until then
// every run, silent or not, goes straight to the silent extraction of the
// attached archive into -d (or the current folder).
#include <windows.h>

#include "installer/run_module.h"
#include "installer/silent_install.h"
#include "installer_win/silent_ui.h"
#include "platform/os.h"

namespace {

SilentUi silentUi;

void RunWithoutDialog() {
  SetUserInterface(&silentUi);
  RunSilentInstall();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  OsExitProcess(static_cast<uint32_t>(RunModule(RunWithoutDialog)));
}
