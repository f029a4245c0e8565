// The module's process entry: the Windows resources and libraries around the
// installer's run, whose whole installation happens inside the start dialog.
#include <windows.h>

#include "installer/dialog_host.h"
#include "installer/run_module.h"
#include "installer/session.h"
#include "installer_win/dialog_layout.h"
#include "installer_win/module_state.h"
#include "installer_win/resource_ids.h"
#include "installer_win/start_dialog.h"
#include "installer_win/win_host.h"
#include "installer_win/window_ui.h"
#include "platform/os.h"
#include "runtime/error_state.h"
#include "runtime/translation.h"
#include "runtime/user_interface.h"

WinModule winModule;

namespace {

WindowUi windowUi;
WinHost winHost;

void RunStartDialog() {
  winModule.instance = GetModuleHandleA(nullptr);
  winModule.icon = LoadIconA(winModule.instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  winModule.bitmap = LoadBitmapA(winModule.instance, MAKEINTRESOURCEA(IDB_SIDE));
  LoadUiLibraries();
  LoadModuleTranslations(session.ownPath);

  // Without its dialog nothing was installed: that must not end as success.
  if (DialogBoxParamA(winModule.instance, "STARTDLG", nullptr, StartDialogProc, 0) == -1)
    errorState.SetCode(kExitFatal);

  winModule.dialog = nullptr;
  DestroyHtmlPanel(winModule.startPanel);
  DestroyHtmlPanel(winModule.licensePanel);
  ReleaseUiLibraries();
  if (winModule.icon != nullptr) DestroyIcon(winModule.icon);
  if (winModule.bitmap != nullptr) DeleteObject(winModule.bitmap);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SetUserInterface(&windowUi);
  SetDialogHost(&winHost);
  int32_t code = RunModule(RunStartDialog);
  FreeTranslations(translationTable);
  OsExitProcess(static_cast<uint32_t>(code));
}
