// The modal questions of the installation, as Windows dialogs. The rules around
// them (asking once, the overwrite settings, what a cancel means) are the
// runtime's; these only show a dialog and report the button.
#pragma once
#include <windows.h>

#include "platform/base.h"
#include "runtime/user_interface.h"

// "GETPASSWORD1": the password into `out` (`size` UTF-16 units), as typed.
// kFailed when the dialog could not be created.
DialogResult ShowPasswordDialog(HWND owner, const char* name, WChar* out, size_t size);
// "ASKNEXTVOL": `name` (kNameSize bytes) may be changed; kOk, kCancel, or kFailed
// when the dialog could not be created.
DialogResult ShowNextVolumeDialog(HWND owner, char* name);
// "REPLACEFILEDLG" for the existing file `name`, beside the new file's size and
// DOS date-time. kNone when the dialog could not be created.
ReplaceAnswer ShowReplaceDialog(HWND owner, const char* name, uint64_t newSize,
                                uint32_t newDosTime);
// "RENAMEDLG": the new name into `name` (kNameSize bytes); false for Cancel.
bool ShowRenameDialog(HWND owner, char* name);
// "LICENSEDLG" with `text` (HTML or plain) and, unless null, `caption`. True
// unless the user declined; without a text it closes at once as accepted.
bool ShowLicenseDialog(const char* caption, const char* text);

// Folder selection; `out` (`size` bytes) receives the chosen path.
bool BrowseForFolder(HWND owner, const char* title, char* out, size_t size);
// File selection into `name` (kNameSize bytes, in and out). `filterName`, when
// given, is offered first as a filter of its own.
bool ChooseFile(HWND owner, const char* title, char* name, bool save, const char* filterName);
