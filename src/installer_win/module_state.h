// What the Win32 front end keeps for the whole run: the module's instance, its
// icon and side picture, the start dialog and the two text panels.
#pragma once
#include <windows.h>

#include "installer_win/html_panel.h"

struct WinModule {
  HINSTANCE instance;
  HICON icon;
  HBITMAP bitmap;
  HWND dialog;           // the start dialog while it exists
  HtmlPanel startPanel;
  HtmlPanel licensePanel;
};

extern WinModule winModule;
