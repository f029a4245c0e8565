// Dialog layout: translated texts, scaling and right-to-left layout applied to
// every dialog as it is created, and the libraries the dialogs need.
#pragma once
#include <windows.h>

// Called first by every dialog procedure, for every message, with the dialog's
// resource name.
void DialogHook(HWND dialog, UINT message, const char* dialogName);

// The translation table of the module file `path` (a bare name is taken from the
// module's folder) and the text direction.
void LoadModuleTranslations(const char* path);

// Shows the side picture in the static control `id`, stretched to the control's
// size (the dialog's font and the screen's scale decide that size).
void ShowSideBitmap(HWND dialog, int id, HBITMAP bitmap);

// The rich edit libraries and the common controls; released at the end.
void LoadUiLibraries();
void ReleaseUiLibraries();
