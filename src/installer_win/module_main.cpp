// The module's process entry: prepares the process, runs the start dialog in
// which the whole installation happens, cleans up and exits with the run's code.
#include <windows.h>

#include "installer/dialog_host.h"
#include "installer/session.h"
#include "installer/startup.h"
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

QUZ_NORETURN void RunModule() {
  StartUp();
  winModule.instance = GetModuleHandleA(nullptr);
  winModule.icon = LoadIconA(winModule.instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  winModule.bitmap = LoadBitmapA(winModule.instance, MAKEINTRESOURCEA(IDB_SIDE));
  LoadUiLibraries();
  LoadModuleTranslations(session.ownPath);
  SetUserInterface(&windowUi);
  SetDialogHost(&winHost);

  DialogBoxParamA(winModule.instance, "STARTDLG", nullptr, StartDialogProc, 0);

  winModule.dialog = nullptr;
  DestroyHtmlPanel(winModule.startPanel);
  DestroyHtmlPanel(winModule.licensePanel);
  ReleaseUiLibraries();
  int32_t code = FinishRun();
  if (winModule.icon != nullptr) DestroyIcon(winModule.icon);
  if (winModule.bitmap != nullptr) DeleteObject(winModule.bitmap);
  FreeTranslations(translationTable);
  if (session.elevatedProcess != nullptr) {
    // The elevated copy carries on the installation; its end is this run's end.
    HANDLE process = static_cast<HANDLE>(session.elevatedProcess);
    while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    }
  }
  OsExitProcess(static_cast<uint32_t>(code));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { RunModule(); }
