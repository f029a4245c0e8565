#include "installer_win/start_dialog.h"

#include <richedit.h>

#include "installer/install_flow.h"
#include "installer_win/dialog_layout.h"
#include "installer_win/module_state.h"

namespace {

constexpr int kPanelId = 103;
constexpr DWORD kRichEditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                                 ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;

// The dialog's edit control becomes a rich edit of the same place, so that the
// log can show error lines in colour. Without the rich edit library the plain
// edit stays and serves as the panel.
void ReplacePanelByRichEdit(HWND dialog) {
  HWND old = GetDlgItem(dialog, kPanelId);
  if (old == nullptr) return;
  RECT rect;
  GetWindowRect(old, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  // The id is freed for the new control (a child's "menu" is its id).
  SetWindowLongPtrA(old, GWLP_ID, 0);
  HWND rich = CreateWindowExA(0, "RichEdit", "", kRichEditStyle, rect.left, rect.top,
                              rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPanelId)),
                              winModule.instance, nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(old, GWLP_ID, kPanelId);
    return;
  }
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(old);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogHook(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      winModule.dialog = dialog;
      if (winModule.icon != nullptr)
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(winModule.icon));
      ShowSideBitmap(dialog, 105, winModule.bitmap);
      ReplacePanelByRichEdit(dialog);
      SetUpStartDialog();
      // The main button has the focus: the panel, first in the tab order, would
      // show its whole text selected.
      if (IsWindow(dialog)) SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          PressInstall();
          return TRUE;
        case IDCANCEL:
          PressCancel();
          return TRUE;
        case 102:
          PressBrowse();
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}
