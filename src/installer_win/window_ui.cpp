/*
 * Implements the front end used while the start dialog exists. Log lines go into the dialog's
 * panel; the first line switches the panel from the text view into the log, and error lines are
 * written bold in dark red. The prompts open modal dialogs owned by the start dialog. FatalStop
 * keeps the dialog open with a Close button until the flow marks it closed. Lines logged while no
 * dialog is set are dropped.
 */
#include "installer_win/window_ui.h"

#include <windows.h>

#include <string.h>
#include <commctrl.h>
#include <richedit.h>

#include "installer/session.h"
#include "runtime/run_state.h"
#include "installer_win/html_panel.h"
#include "installer_win/module_state.h"
#include "installer_win/prompt_dialogs.h"
#include "runtime/messages.h"

namespace {

constexpr int kPanelId = 103;
constexpr int kProgressId = 104;
// Error lines: bold dark red.
constexpr COLORREF kErrorColor = RGB(160, 0, 0);

void ApplyFormat(HWND panel, CHARFORMATA& format) {
  SendMessageA(panel, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// A selection start past the end puts the caret at the end of the text, so the next EM_REPLACESEL
// appends.
void MoveToEnd(HWND panel) { SendMessageA(panel, EM_SETSEL, 100000000, 100000000); }

}  // namespace

// Peeking first means GetMessage never blocks. At most one message is handled, and without
// IsDialogMessage.
void PumpOneWindowMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void WindowUi::AppendLine(const char* text, bool isError) {
  HWND dialog = winModule.dialog;
  if (dialog == nullptr) return;
  HWND panel = GetDlgItem(dialog, kPanelId);
  if (panel == nullptr) return;
  if (!runState.logStarted) {
    // The first line turns the text panel into the log for good.
    DestroyHtmlView(winModule.startPanel);
    ShowWindow(panel, SW_SHOW);
    SendMessageA(panel, EM_SETSEL, 0, -1);
    SendMessageA(panel, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    runState.logStarted = true;
  }
  MoveToEnd(panel);
  CHARFORMATA format;
  memset(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);
  // Reads the format at the end of the text, so only the bold and colour bits are changed from it.
  SendMessageA(panel, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  // An error line turns bold and takes a fixed colour instead of the automatic one. Other lines
  // keep the format read at the end.
  if (isError) {
    format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | CFE_BOLD;
    format.crTextColor = kErrorColor;
    format.dwMask |= CFM_COLOR;
  }
  ApplyFormat(panel, format);
  SendMessageA(panel, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  MoveToEnd(panel);
  // The format is reset before the CR LF, so the line break and the lines that follow are normal
  // text again.
  if (isError) {
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    ApplyFormat(panel, format);
  }
  SendMessageA(panel, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void WindowUi::ShowPercent(int percent, const char*) {
  if (winModule.dialog != nullptr)
    SendDlgItemMessageA(winModule.dialog, kProgressId, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void WindowUi::PumpOneMessage() { PumpOneWindowMessage(); }

DialogResult WindowUi::GetPassword(int kind, const char* name, WChar* out, size_t size) {
  HWND owner = winModule.dialog;
  // Encrypted headers may be read while the start dialog is being set up and not
  // on screen yet: the question then stands on its own.
  if (kind == 2 && owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
  return ShowPasswordDialog(owner, name, out, size);
}

DialogResult WindowUi::GetNextVolume(char* name) { return ShowNextVolumeDialog(winModule.dialog, name); }

ReplaceAnswer WindowUi::GetReplace(const char* name, uint64_t newSize, uint32_t newDosTime) {
  return ShowReplaceDialog(winModule.dialog, name, newSize, newDosTime);
}

bool WindowUi::GetNewName(char* name) { return ShowRenameDialog(winModule.dialog, name); }

bool WindowUi::GetWriteRetry(const char* text) {
  // Only Retry answers true; Cancel or a failed box answers false.
  return MessageBoxA(winModule.dialog, text, LoadMessage(kMsgError),
                     MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

char WindowUi::ThousandsSeparator() {
  char separator[100] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator)) > 0 &&
      separator[0] != 0)
    return separator[0];
  return ',';
}

// Runs a message loop of its own until runState.cancelState reaches kDialogClosed, or until
// GetMessage returns 0 (quit) or -1 (error).
void WindowUi::FatalStop() {
  HWND dialog = winModule.dialog;
  if (dialog == nullptr) return;
  SetDlgItemTextA(dialog, IDOK, LoadMessage(kMsgClose));
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  // Nothing to read: no script and no log line. Close at once.
  if (session.script.scriptLength == 0 && !runState.logStarted)
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  while (runState.cancelState != kDialogClosed) {
    MSG message;
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;
    // IsDialogMessageA gives the dialog its keyboard handling, such as Tab between controls and
    // Enter for the default button.
    if (!IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}
