/*
 * Shows the installer's modal questions (password, next volume, replace, rename, licence) and the
 * folder and file pickers. Each public Show function packs its arguments into a request, or passes
 * the caller's buffer, as the dialog parameter; the dialog procedure reads it at WM_INITDIALOG and
 * writes answers back into the caller's buffers on OK. The value passed to EndDialog becomes
 * DialogBox's return value, which the public function maps to a DialogResult, ReplaceAnswer or
 * bool. A return of -1 from DialogBox means the dialog could not be created. NextVolumeProc reuses
 * ChooseFile, and the licence dialog puts its text into winModule.licensePanel.
 */
#include "installer_win/prompt_dialogs.h"

#include <string.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include "installer_win/dialog_layout.h"
#include "installer_win/module_state.h"
#include "platform/paths.h"
#include "runtime/log.h"
#include "runtime/messages.h"

namespace {

// Parameters of the dialog being shown; dialogs are modal and nest only one of a
// kind at a time, so one slot each is enough.
struct PasswordRequest {
  const char* name;
  WChar* out;
  size_t size;
};
struct ReplaceRequest {
  const char* name;
  uint64_t newSize;
  uint32_t newDosTime;
};
struct LicenseRequest {
  const char* caption;
  const char* text;
};

// Gives -1 when the template cannot be loaded or the window cannot be made, and otherwise the code
// passed to EndDialog. The callers map -1 to their failure value.
int ShowDialog(const char* templateName, HWND owner, DLGPROC procedure, const void* parameter) {
  return static_cast<int>(DialogBoxParamA(winModule.instance, templateName, owner, procedure,
                                          reinterpret_cast<LPARAM>(parameter)));
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "GETPASSWORD1");
  // Kept between WM_INITDIALOG and the later WM_COMMAND. It points into the caller's stack frame,
  // which stays alive because the dialog is modal.
  static PasswordRequest* request;
  switch (message) {
    case WM_INITDIALOG:
      request = reinterpret_cast<PasswordRequest*>(lParam);
      SetDlgItemTextA(dialog, 102, request->name);
      // No more than the key derivation hashes.
      SendDlgItemMessageW(dialog, 101, EM_LIMITTEXT, kPasswordSize - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // GetDlgItemTextW truncates to request->size units and always ends the text with a
        // terminator, so `out` cannot overflow.
        GetDlgItemTextW(dialog, 101, reinterpret_cast<wchar_t*>(request->out),
                        static_cast<int>(request->size));
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "ASKNEXTVOL");
  // The caller's kNameSize buffer. It is read on OK and written directly by ChooseFile.
  static char* name;
  switch (message) {
    case WM_INITDIALOG:
      name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, 101, name);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(dialog, 101, name, static_cast<int>(kNameSize));
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        // The browse button. ChooseFile writes the chosen path into the same `name` buffer, so on
        // success the field is reloaded from it. A cancelled pick leaves both the buffer and the
        // field unchanged.
        case 102:
          if (ChooseFile(dialog, LoadMessage(kMsgNextVolume), name, false, NameStart(name)))
            SetDlgItemTextA(dialog, 101, name);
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

// "modified on <date> <time>" for a local calendar time.
void ShowTime(HWND dialog, int control, const SYSTEMTIME& time) {
  char date[50], clock[50], text[kFormattedMessageSize];
  // A failed format leaves that piece empty, so the label still shows, for example "<modified on>
  // <date>" followed by an empty time.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof(date)) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock)) == 0)
    clock[0] = 0;
  wsprintfA(text, "%s %s %s", LoadMessage(kMsgModifiedOn), date, clock);
  SetDlgItemTextA(dialog, control, text);
}

void ShowSize(HWND dialog, int control, uint64_t size) {
  char digits[kNumberTextSize], text[kFormattedMessageSize];
  // Full 64-bit sizes: the low half alone shows a 4.4 GB file as 110 MB.
  FormatNumber(size > INT64_MAX ? INT64_MAX : static_cast<int64_t>(size), digits);
  wsprintfA(text, "%s %s", digits, LoadMessage(kMsgBytes));
  SetDlgItemTextA(dialog, control, text);
}

void SetUpReplace(HWND dialog, const ReplaceRequest& request) {
  char name[kNameSize];
  CopyTruncated(name, request.name, sizeof(name));
  // The shell and FindFirstFileA are given backslash separators. Archive names may use '/'.
  for (char* c = name; *c != 0; c++)
    if (*c == '/') *c = '\\';
  SetDlgItemTextA(dialog, 101, name);

  SHFILEINFOA info;
  // Zeroed so that hIcon stays null when SHGetFileInfoA fails. A null icon then reaches
  // STM_SETICON and shows nothing.
  memset(&info, 0, sizeof(info));
  SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON);
  SendDlgItemMessageA(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(name, &found);
  // When nothing exists at `name`, neither side's date or size is filled in. Those controls keep
  // their template text.
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  FILETIME local;
  SYSTEMTIME time;
  // The write time from FindFirstFileA is in UTC, so it is converted to local time before being
  // formatted.
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  ShowTime(dialog, 106, time);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder)
    ShowSize(dialog, 104, (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  SendDlgItemMessageA(dialog, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  // The archive's time is local already.
  FILETIME newTime;
  // In the packed DOS value, the high 16 bits are the date and the low 16 bits are the time, which
  // is the order DosDateTimeToFileTime takes them.
  DosDateTimeToFileTime(static_cast<WORD>(request.newDosTime >> 16),
                        static_cast<WORD>(request.newDosTime & 0xFFFF), &newTime);
  FileTimeToSystemTime(&newTime, &time);
  ShowTime(dialog, 107, time);
  // When the existing entry is a folder and the new size is 0, no new size is shown. A file always
  // shows its size, even when that size is 0.
  if (!folder || request.newSize != 0) ShowSize(dialog, 105, request.newSize);
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    SetUpReplace(dialog, *reinterpret_cast<ReplaceRequest*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int code;
  switch (LOWORD(wParam)) {
    // Button ids map to codes 1 to 6, which ShowReplaceDialog maps back to ReplaceAnswer. Both 113
    // and IDCANCEL give 5, which is kCancel.
    case 108: code = 1; break;
    case 109: code = 2; break;
    case 111: code = 3; break;
    case 110: code = 4; break;
    case 113:
    case IDCANCEL: code = 5; break;
    case 112: code = 6; break;
    default: return FALSE;
  }
  // The same icon is in both controls: destroyed once.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, code);
  return TRUE;
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "RENAMEDLG");
  static char* name;
  switch (message) {
    case WM_INITDIALOG:
      name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, 101, name);
      SetDlgItemTextA(dialog, 102, name);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(dialog, 102, name, static_cast<int>(kNameSize));
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<LicenseRequest*>(lParam);
      ShowSideBitmap(dialog, 102, winModule.bitmap);
      if (winModule.icon != nullptr)
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(winModule.icon));
      // Raises the rich edit limit to 65,536 characters so that a long plain-text licence is not
      // cut at the default limit.
      SendDlgItemMessageA(dialog, 101, EM_EXLIMITTEXT, 0, 0x10000);
      SendDlgItemMessageA(dialog, 101, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
      if (request->caption != nullptr) SetWindowTextA(dialog, request->caption);
      // A null text ends the dialog with 1, which ShowLicenseDialog reports as accepted. No panel
      // is made in that case.
      if (request->text == nullptr) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      ShowHtmlText(winModule.licensePanel, winModule.instance, GetDlgItem(dialog, 101),
                   request->text);
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // The browser view is a separate child window laid over control 101, so it is destroyed
        // before the dialog that hosts it goes away. The panel itself lives in winModule and
        // outlives the dialog.
        DestroyHtmlView(winModule.licensePanel);
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

DialogResult ShowPasswordDialog(HWND owner, const char* name, WChar* out, size_t size) {
  PasswordRequest request = {name, out, size};
  // A Unicode dialog: an edit control made by the ANSI call keeps its text in the
  // ANSI code page, which would lose the characters outside it.
  int result = static_cast<int>(DialogBoxParamW(winModule.instance, L"GETPASSWORD1", owner,
                                                PasswordProc, reinterpret_cast<LPARAM>(&request)));
  if (result == 1) return DialogResult::kOk;
  // A return of -1 (creation failed) and any other unexpected value are both reported as kFailed.
  return result == 0 ? DialogResult::kCancel : DialogResult::kFailed;
}

DialogResult ShowNextVolumeDialog(HWND owner, char* name) {
  int result = ShowDialog("ASKNEXTVOL", owner, NextVolumeProc, name);
  if (result == 1) return DialogResult::kOk;
  return result == 0 ? DialogResult::kCancel : DialogResult::kFailed;
}

ReplaceAnswer ShowReplaceDialog(HWND owner, const char* name, uint64_t newSize,
                                uint32_t newDosTime) {
  ReplaceRequest request = {name, newSize, newDosTime};
  switch (ShowDialog("REPLACEFILEDLG", owner, ReplaceProc, &request)) {
    case 1: return ReplaceAnswer::kYes;
    case 2: return ReplaceAnswer::kNo;
    case 3: return ReplaceAnswer::kAll;
    case 4: return ReplaceAnswer::kRename;
    case 5: return ReplaceAnswer::kCancel;
    case 6: return ReplaceAnswer::kNoToAll;
    // Covers -1 when the dialog could not be created.
    default: return ReplaceAnswer::kNone;
  }
}

bool ShowRenameDialog(HWND owner, char* name) {
  // A creation failure (-1) counts as a cancel.
  return ShowDialog("RENAMEDLG", owner, RenameProc, name) == 1;
}

bool ShowLicenseDialog(const char* caption, const char* text) {
  LicenseRequest request = {caption, text};
  // Declined only for 0: a dialog that cannot be created does not stop the run.
  return ShowDialog("LICENSEDLG", nullptr, LicenseProc, &request) != 0;
}

bool BrowseForFolder(HWND owner, const char* title, char* out, size_t size) {
  IMalloc* allocator = nullptr;
  // The shell allocator is needed to free the item list that SHBrowseForFolderA returns.
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  char display[MAX_PATH];
  BROWSEINFOA info;
  memset(&info, 0, sizeof(info));
  info.hwndOwner = owner;
  // pszDisplayName must point to a buffer of MAX_PATH characters. Its content is not used here.
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  bool chosen = false;
  if (item != nullptr) {
    char path[MAX_PATH];
    // This fails for choices that are not file system folders, such as virtual shell items. `out`
    // is then left as it was.
    chosen = SHGetPathFromIDListA(item, path) != FALSE;
    if (chosen) CopyTruncated(out, path, size);
    allocator->Free(item);
  }
  allocator->Release();
  return chosen;
}

bool ChooseFile(HWND owner, const char* title, char* name, bool save, const char* filterName) {
  // The filter list holds description and pattern pairs, each ending in a NUL, and the whole list
  // ends with one more NUL.
  char filters[kNameSize * 2 + 64];
  char* p = filters;
  char* end = filters + sizeof(filters) - 2;
  auto add = [&](const char* text) {
    size_t length = strlen(text);
    // A text that would overrun is cut to the room left, so the NUL written after it stays inside
    // the buffer.
    if (length > static_cast<size_t>(end - p) - 1) length = static_cast<size_t>(end - p) - 1;
    memcpy(p, text, length);
    p += length;
    *p++ = 0;
  };
  // `filterName` is used as both the description and the pattern. For example, "vol.rar" gives
  // "vol.rar\0vol.rar\0<all files>\0*\0\0".
  if (filterName != nullptr) {
    add(filterName);
    add(filterName);
  }
  add(LoadMessage(kMsgAllFiles));
  add("*");
  *p = 0;

  char folder[kNameSize];
  OPENFILENAMEA dialog;
  memset(&dialog, 0, sizeof(dialog));
  // The older structure size is accepted by every comdlg32 version.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // understood by every version
  dialog.hwndOwner = owner;
  dialog.hInstance = winModule.instance;
  dialog.lpstrFilter = filters;
  dialog.lpstrFile = name;
  // The caller's buffer must therefore hold kNameSize bytes.
  dialog.nMaxFile = kNameSize;
  dialog.lpstrTitle = title;
  // OFN_NOCHANGEDIR keeps the dialog from changing the process's current folder.
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  // The current folder is offered as the starting folder only when NameStart returns the buffer's
  // own start.
  if (NameStart(name) == name && GetCurrentDirectoryA(sizeof(folder), folder) != 0)
    dialog.lpstrInitialDir = folder;
  BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  // The dialog refuses to open when the starting name is not valid. It is retried once with an
  // empty name.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    name[0] = 0;
    chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  }
  return chosen != FALSE;
}
