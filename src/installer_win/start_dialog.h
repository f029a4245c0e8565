// The start dialog "STARTDLG": the program's main window, in which the whole
// installation runs. Its window side lives here; what its events do is the
// installation flow's.
#pragma once
#include <windows.h>

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
