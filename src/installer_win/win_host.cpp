/*
 * Implements the dialog host with Win32, shell, COM and registry calls. Every dialog method looks
 * up its control afresh through winModule.dialog, so it does nothing before the start dialog
 * exists. Methods that fill a caller's buffer empty it first, so a failure leaves an empty string
 * where the code sets one. Process handles from StartProcess are meant to pass through the wait
 * calls and then CloseProcess.
 */
#include "installer_win/win_host.h"

#include <windows.h>

#include <string.h>
#include <objbase.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include "installer_win/html_panel.h"
#include "installer_win/module_state.h"
#include "installer_win/prompt_dialogs.h"
#include "platform/paths.h"
#include "platform/win32_procedure.h"

namespace {

// The DialogControl value is used directly as the dialog control id. The result is null while no
// start dialog is set, so callers only need to test for null.
HWND Control(DialogControl control) {
  return winModule.dialog != nullptr ? GetDlgItem(winModule.dialog, static_cast<int>(control))
                                     : nullptr;
}

// Any root other than kLocalMachine maps to the current user's hive.
HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Converts `text` for the wide calls that have no narrow twin.
bool ToWide(const char* text, WCHAR* out, int units) {
  // The length -1 converts the terminator too. The call returns false when the text does not fit
  // in `units` or cannot be converted.
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out, units) > 0;
}

}  // namespace

void WinHost::SetCaption(const char* text) {
  if (winModule.dialog != nullptr) SetWindowTextA(winModule.dialog, text);
}

void WinHost::GetDestination(char* out, size_t size) {
  if (size == 0) return;
  // Emptied first, so an absent dialog or field yields "".
  out[0] = 0;
  HWND field = Control(DialogControl::kDestination);
  if (field != nullptr) GetWindowTextA(field, out, static_cast<int>(size));
}

void WinHost::SetDestination(const char* path) {
  HWND field = Control(DialogControl::kDestination);
  if (field != nullptr) SetWindowTextA(field, path);
}

void WinHost::AddDestinationChoice(const char* path) {
  HWND field = Control(DialogControl::kDestination);
  // The destination field is a combo box. The path is added to its drop-down list, not put into
  // the edit field.
  if (field != nullptr) SendMessageA(field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void WinHost::EnableControl(DialogControl control, bool enabled) {
  HWND window = Control(control);
  if (window != nullptr) EnableWindow(window, enabled ? TRUE : FALSE);
}

void WinHost::SetControlText(DialogControl control, const char* text) {
  HWND window = Control(control);
  if (window != nullptr) SetWindowTextA(window, text);
}

void WinHost::ShowPanelText(const char* text) {
  HWND panel = Control(DialogControl::kPanel);
  if (panel != nullptr) ShowHtmlText(winModule.startPanel, winModule.instance, panel, text);
}

void WinHost::ClearPanel() {
  HWND panel = Control(DialogControl::kPanel);
  if (panel == nullptr) return;
  // Selecting everything and replacing it with "" empties the panel without recreating the
  // control.
  SendMessageA(panel, EM_SETSEL, 0, -1);
  SendMessageA(panel, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void WinHost::FocusPanel() {
  HWND panel = Control(DialogControl::kPanel);
  if (panel != nullptr) SetFocus(panel);
}

bool WinHost::IsDialogVisible() {
  return winModule.dialog != nullptr && IsWindowVisible(winModule.dialog);
}

void WinHost::ShowDialog(bool visible) {
  if (winModule.dialog != nullptr) ShowWindow(winModule.dialog, visible ? SW_SHOWNORMAL : SW_HIDE);
}

void WinHost::EndDialog(int result) {
  // The global Win32 function, named with :: so that it does not call this member.
  if (winModule.dialog != nullptr) ::EndDialog(winModule.dialog, result);
}

void WinHost::PostInstall() {
  // The press is posted, so the dialog procedure handles it as the main button (IDOK) once the
  // message loop reaches it, not during this call.
  if (winModule.dialog != nullptr) PostMessageA(winModule.dialog, WM_COMMAND, IDOK, 0);
}

MessageBoxAnswer WinHost::ShowMessageBox(const char* text, const char* caption,
                                         MessageBoxStyle style) {
  // Any style other than kQuestionYesNo gets a single OK button with the exclamation icon. The
  // answer is then IDOK, which becomes kOther.
  UINT type = style == MessageBoxStyle::kQuestionYesNo ? (MB_YESNO | MB_ICONQUESTION)
                                                       : MB_ICONEXCLAMATION;
  int answer = MessageBoxA(winModule.dialog, text, caption, type);
  if (answer == IDYES) return MessageBoxAnswer::kYes;
  if (answer == IDNO) return MessageBoxAnswer::kNo;
  // OK, Cancel, or 0 when the box could not be shown.
  return MessageBoxAnswer::kOther;
}

bool WinHost::ShowLicense(const char* caption, const char* text) {
  return ShowLicenseDialog(caption, text);
}

bool WinHost::BrowseForFolder(const char* title, char* path, size_t size) {
  // Calls the free function with the start dialog as owner, not this member.
  return ::BrowseForFolder(winModule.dialog, title, path, size);
}

bool WinHost::StartProcess(const ProcessStart& request, ProcessHandle* process) {
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS makes the shell fill hProcess, which the caller must later close with
  // CloseProcess. NO_UI keeps the shell from showing its own error boxes.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | (request.quiet ? SEE_MASK_FLAG_NO_UI : 0);
  info.hwnd = request.ownedByDialog ? winModule.dialog : nullptr;
  info.lpVerb = request.verb;
  info.lpFile = request.file;
  info.lpParameters =
      request.parameters != nullptr && request.parameters[0] != 0 ? request.parameters : nullptr;
  info.lpDirectory = request.folder;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  *process = info.hProcess;
  return true;
}

void WinHost::WaitForInputIdle(ProcessHandle process, uint32_t milliseconds) {
  if (process != nullptr) ::WaitForInputIdle(static_cast<HANDLE>(process), milliseconds);
}

void WinHost::WaitForProcess(ProcessHandle process) {
  if (process == nullptr) return;
  // Messages are dropped meanwhile: the dialog must not take input while the
  // program it started runs.
  while (WaitForSingleObject(static_cast<HANDLE>(process), 10) == WAIT_TIMEOUT) {
    MSG message;
    // At most one message is discarded per 10 ms wait and none is dispatched, so the dialog does
    // not repaint or react until the process ends.
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

void WinHost::CloseProcess(ProcessHandle process) {
  if (process != nullptr) CloseHandle(static_cast<HANDLE>(process));
}

void WinHost::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

bool WinHost::ReadRegistryString(RegistryRoot root, const char* key, const char* name, char* out,
                                 size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  HKEY handle;
  if (RegOpenKeyExA(RootKey(root), key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  // One byte is held back so that a terminator always fits. A value too large for that space fails
  // and leaves out empty.
  DWORD bytes = static_cast<DWORD>(size - 1);
  LONG status =
      RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(handle);
  // Only string types are accepted; for example, a REG_DWORD value returns false with out empty.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    out[0] = 0;
    return false;
  }
  // The stored value may lack its terminator.
  out[bytes < size ? bytes : size - 1] = 0;
  return true;
}

bool WinHost::WriteRegistryString(RegistryRoot root, const char* key, const char* name,
                                  const char* data) {
  HKEY handle;
  // Creates the key when it does not exist yet, so the first write also makes the key path.
  if (RegCreateKeyExA(RootKey(root), key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG status = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                               static_cast<DWORD>(strlen(data) + 1));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

bool WinHost::CreateShortcut(const char* target, const char* linkFile, const char* description,
                             const char* arguments, const char* icon,
                             const char* workingFolder) {
  // S_FALSE (already initialized) also counts as success and still needs its matching
  // CoUninitialize. A failed initialization is not undone.
  bool started = SUCCEEDED(CoInitialize(nullptr));
  bool saved = false;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(target);
    link->SetDescription(description != nullptr ? description : "");
    if (icon != nullptr) link->SetIconLocation(icon, 0);
    if (arguments != nullptr) link->SetArguments(arguments);
    if (workingFolder != nullptr) link->SetWorkingDirectory(workingFolder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[kNameSize];
      // IPersistFile::Save takes a wide name. A link name that fails to convert, for example one
      // too long for kNameSize units, is not saved and the method returns false.
      if (ToWide(linkFile, wide, kNameSize)) saved = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    link->Release();
  }
  if (started) CoUninitialize();
  return saved;
}

bool WinHost::SpecialFolderPath(SpecialFolder folder, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  LPITEMIDLIST item = nullptr;
  bool found = false;
  // The SpecialFolder value is passed as the shell's folder id. The item list it returns belongs
  // to the shell allocator and is freed through it.
  if (SUCCEEDED(SHGetSpecialFolderLocation(winModule.dialog, static_cast<int>(folder), &item)) &&
      item != nullptr) {
    char path[MAX_PATH];
    found = SHGetPathFromIDListA(item, path) != FALSE;
    if (found) CopyTruncated(out, path, size);
    allocator->Free(item);
  }
  allocator->Release();
  return found;
}

void WinHost::NotifyFolderChanged(const char* folder) {
  // Tells the shell to refresh any open view of that folder.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

void WinHost::EnableAutoComplete() {
  HWND combo = Control(DialogControl::kDestination);
  if (combo == nullptr) return;
  // The edit field inside the combo box.
  HWND field = FindWindowExA(combo, nullptr, "Edit", nullptr);
  if (field == nullptr) return;
  HMODULE shellUtilities = LoadLibraryA("shlwapi.dll");
  if (shellUtilities == nullptr) return;
  typedef HRESULT(WINAPI * AutoComplete)(HWND, DWORD);
  auto enable = LoadProcedure<AutoComplete>(shellUtilities, "SHAutoComplete");
  if (enable != nullptr) enable(field, 1);  // file system paths
  // shlwapi stays loaded: the completion lives as long as the field.
}

bool WinHost::TempFolderPath(char* out, size_t size) {
  DWORD length = GetTempPathA(static_cast<DWORD>(size), out);
  // GetTempPathA returns the needed length when the buffer is too small, and 0 on failure. Both
  // cases give false.
  return length > 0 && length < size;
}

bool WinHost::ExpandEnvironment(const char* text, char* out, size_t size) {
  DWORD needed = ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(size));
  // The returned count includes the terminator. With size 10 and an expansion that needs 25, the
  // unexpanded text is copied instead, truncated, and false is returned.
  if (needed == 0 || needed > size) {
    CopyTruncated(out, text, size);
    return false;
  }
  return true;
}

void WinHost::SetEnvironment(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
}

bool WinHost::RemoveFolderTree(const char* path) {
  // A double-terminated list for the shell; no window, no question, no undo.
  char from[kNameSize + 1];
  CopyTruncated(from, path, kNameSize);
  from[strlen(from) + 1] = 0;
  SHFILEOPSTRUCTA operation;
  memset(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  // Counts as success only when the call returns 0 and nothing was aborted.
  return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

bool WinHost::DeleteAtRestart(const char* path) {
  // A null destination with the delay flag asks the system to delete the file at the next restart.
  return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}
