/*
 * Localizes every dialog as it is created. On WM_SETFONT a right-to-left table adds the mirrored
 * layout style. On WM_INITDIALOG the dialog and its children get translated texts and, when the
 * table's scale for that dialog is on, new sizes and positions. The file also stretches the side
 * picture to its control and loads the translation table from a module file. It loads the rich
 * edit and common-control libraries too, keeping the rich edit handles until ReleaseUiLibraries.
 */
#include "installer_win/dialog_layout.h"

#include <string.h>
#include <commctrl.h>

#include "platform/win32_procedure.h"
#include "runtime/translation.h"

namespace {

HMODULE richEdit1 = nullptr;
HMODULE richEdit2 = nullptr;
// Children beyond this are left as they are (a guard against a window list that
// changes while it is walked).
constexpr int kMaxChildren = 512;

void TranslateWindowText(HWND window, const char* dialogName) {
  char text[kNameSize];
  // An empty title or control text is left alone; Translate writes its result back into the same
  // buffer.
  if (GetWindowTextA(window, text, sizeof(text)) <= 0) return;
  if (Translate(translationTable, text, text, sizeof(text), dialogName, kTranslateDialog))
    SetWindowTextA(window, text);
}

void LocalizeDialog(HWND dialog, const char* dialogName) {
  DialogScale scale = DialogScaleOf(translationTable, dialogName);
  RECT windowRect, clientRect;
  GetWindowRect(dialog, &windowRect);
  GetClientRect(dialog, &clientRect);
  // fx and fy are the non-client width and height (the frame around the client area), plus one.
  int32_t fx = (windowRect.right - windowRect.left + 1) - clientRect.right;
  int32_t fy = (windowRect.bottom - windowRect.top + 1) - clientRect.bottom;
  if (scale.On()) {
    // Only the client area is scaled, and the frame is added back. Example: client 400 by 300,
    // scale 150 and 120, fx 8 and fy 30 give 608 by 390. The 64-bit product keeps large sizes from
    // overflowing.
    SetWindowPos(dialog, nullptr, 0, 0,
                 static_cast<int>(int64_t{clientRect.right} * scale.x / 100 + fx),
                 static_cast<int>(int64_t{clientRect.bottom} * scale.y / 100 + fy),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  }
  TranslateWindowText(dialog, dialogName);
  fy -= GetSystemMetrics(SM_CYDLGFRAME);

  // The rectangle read before resizing; SWP_NOMOVE kept its top-left, which children are placed
  // against.
  ScreenRect window = {windowRect.left, windowRect.top, windowRect.right, windowRect.bottom};
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  // Children are visited in window order until none is left, kMaxChildren is reached or the list
  // comes back to the first.
  for (int i = 0; child != nullptr && i < kMaxChildren; i++) {
    TranslateWindowText(child, dialogName);
    if (scale.On()) {
      RECT rect;
      GetWindowRect(child, &rect);
      ScreenRect childRect = {rect.left, rect.top, rect.right, rect.bottom};
      ChildPlacement placed = ScaleChild(childRect, window, fx, fy, scale);
      SetWindowPos(child, nullptr, placed.left, placed.top, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void DialogHook(HWND dialog, UINT message, const char* dialogName) {
  // WM_SETFONT arrives before WM_INITDIALOG, so the layout is mirrored before the texts and sizes
  // are set.
  if (message == WM_SETFONT) {
    if (translationTable.rightToLeft) {
      LONG_PTR style = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
      SetWindowLongPtrA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    LocalizeDialog(dialog, dialogName);
  }
}

void ShowSideBitmap(HWND dialog, int id, HBITMAP bitmap) {
  // One stretched copy for the run: every dialog with the picture has the same
  // size of it.
  static HBITMAP scaled = nullptr;
  static int scaledWidth = 0, scaledHeight = 0;
  HWND control = GetDlgItem(dialog, id);
  // A missing control or bitmap leaves the dialog unchanged.
  if (control == nullptr || bitmap == nullptr) return;
  RECT rect;
  GetClientRect(control, &rect);
  HBITMAP shown = bitmap;
  // A control with no area gets the bitmap at its own size.
  if (rect.right > 0 && rect.bottom > 0) {
    // A new copy is made only when there is none yet or the control's size differs from the cached
    // one.
    if (scaled == nullptr || scaledWidth != rect.right || scaledHeight != rect.bottom) {
      HBITMAP copy = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, rect.right, rect.bottom, 0));
      if (copy != nullptr) {
        scaled = copy;  // an earlier size may still be shown by an open dialog
        scaledWidth = rect.right;
        scaledHeight = rect.bottom;
      }
    }
    // When the copy at this size failed, the unstretched bitmap is shown.
    if (scaled != nullptr && scaledWidth == rect.right && scaledHeight == rect.bottom) shown = scaled;
  }
  SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
}

void LoadModuleTranslations(const char* path) {
  char fullPath[kNameSize];
  // A bare name is joined to the module's folder: "lang.dll" beside "C:\x\sfx.exe" becomes
  // "C:\x\lang.dll". A path that would not fit loads nothing.
  if (strchr(path, '\\') == nullptr) {
    if (GetModuleFileNameA(nullptr, fullPath, sizeof(fullPath)) == 0) return;
    char* slash = strrchr(fullPath, '\\');
    if (slash == nullptr) return;
    slash[1] = 0;
    if (strlen(fullPath) + strlen(path) >= sizeof(fullPath)) return;
    strcat(fullPath, path);
    path = fullPath;
  }
  // Whether the module carries a dialog resource named "RTL" is passed on with the table.
  bool hasRtlResource = FindResourceA(GetModuleHandleA(nullptr), "RTL", RT_DIALOG) != nullptr;
  LoadTranslations(translationTable, path, hasRtlResource);
}

void LoadUiLibraries() {
  // A library that fails to load leaves a null handle; the handles are kept so the libraries stay
  // loaded while dialogs use their classes.
  richEdit1 = LoadLibraryA("riched32.dll");
  richEdit2 = LoadLibraryA("riched20.dll");
  InitCommonControls();
  // InitCommonControlsEx is looked up at run time, as an older comctl32 may lack it. The extra
  // reference taken here is dropped again, while the imported InitCommonControls keeps the library
  // loaded.
  HMODULE commonControls = LoadLibraryA("COMCTL32.DLL");
  if (commonControls != nullptr) {
    typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
    auto init = LoadProcedure<InitEx>(commonControls, "InitCommonControlsEx");
    if (init != nullptr) {
      INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), 0x7FF};
      init(&controls);
    }
    FreeLibrary(commonControls);
  }
}

void ReleaseUiLibraries() {
  if (richEdit1 != nullptr) FreeLibrary(richEdit1);
  if (richEdit2 != nullptr) FreeLibrary(richEdit2);
  // Cleared so a second call frees nothing twice.
  richEdit1 = richEdit2 = nullptr;
}
