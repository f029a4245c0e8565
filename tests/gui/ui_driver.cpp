// Drives the module's dialogs the way a person would, for the end-to-end tests
// under Wine: starts the installer, waits for its windows, types into fields,
// presses buttons, saves pictures of windows, and ends with the installer's exit
// code.
//
//   ui_driver PROGRAM "ARGUMENTS" STEP...
//
// Steps (run in order; each waits up to 30 s for what it needs):
//   wait:CAPTION        a visible window with this caption becomes current
//   gone:CAPTION        no visible window with this caption is left
//   text:ID:VALUE       sets the text of control ID of the current window
//   click:ID            presses button ID of the current window
//   expect:ID:TEXT      control ID of the current window reads TEXT
//   contains:ID:TEXT    control ID's text contains TEXT
//   disabled:ID         control ID of the current window is disabled
//   shot:FILE           saves the current window as a 24-bit BMP
//   sleep:MS            waits
// Exit code: the installer's, or 90 (usage), 91 (a step failed), 92 (the
// installer did not end within 60 s of the last step).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

HWND current = nullptr;
DWORD startTick = 0;  // when the installer was started
constexpr DWORD kStepTimeoutMs = 30000;

struct Search {
  const char* caption;
  HWND found;
};

BOOL CALLBACK FindCaption(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  // The installer may hand over to a copy of itself (the elevated restart): its
  // windows count too. The tests run one installer at a time.
  if (!IsWindowVisible(window)) return TRUE;
  char text[512];
  GetWindowTextA(window, text, sizeof(text));
  if (strcmp(text, search->caption) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindWindowOfInstaller(const char* caption) {
  Search search = {caption, nullptr};
  EnumWindows(FindCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK PrintCaption(HWND window, LPARAM) {
  char text[512];
  if (IsWindowVisible(window) && GetWindowTextA(window, text, sizeof(text)) > 0)
    fprintf(stderr, "ui_driver:   visible window '%s'\n", text);
  return TRUE;
}

bool Fail(const char* step, const char* why) {
  fprintf(stderr, "ui_driver: step '%s' failed: %s\n", step, why);
  EnumWindows(PrintCaption, 0);
  return false;
}

// The window's pixels as they are on the screen.
bool SaveShot(HWND window, const char* file) {
  RECT rect;
  GetWindowRect(window, &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  DWORD stride = ((width * 3) + 3) & ~3u;
  DWORD imageSize = stride * height;
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof(header) + sizeof(info.bmiHeader);
  header.bfSize = header.bfOffBits + imageSize;
  FILE* out = fopen(file, "wb");
  bool ok = out != nullptr;
  if (ok) {
    fwrite(&header, sizeof(header), 1, out);
    fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
    fwrite(bits, 1, imageSize, out);
    fclose(out);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool ControlText(const char* step, int id, char* text, int size) {
  HWND control = GetDlgItem(current, id);
  if (control == nullptr) return Fail(step, "no such control");
  SendMessageA(control, WM_GETTEXT, size, reinterpret_cast<LPARAM>(text));
  return true;
}

bool RunStep(const char* step) {
  char kind[16] = {};
  const char* colon = strchr(step, ':');
  if (colon == nullptr || colon - step >= 15) return Fail(step, "bad step");
  memcpy(kind, step, colon - step);
  const char* argument = colon + 1;
  DWORD start = GetTickCount();

  if (strcmp(kind, "wait") == 0) {
    while ((current = FindWindowOfInstaller(argument)) == nullptr) {
      if (GetTickCount() - start > kStepTimeoutMs) return Fail(step, "no such window");
      Sleep(5);
    }
    printf("ui_driver: '%s' shown after %lu ms\n", argument, GetTickCount() - startTick);
    fflush(stdout);
    Sleep(300);  // painted and idle
    return true;
  }
  if (strcmp(kind, "gone") == 0) {
    while (FindWindowOfInstaller(argument) != nullptr) {
      if (GetTickCount() - start > kStepTimeoutMs) return Fail(step, "window stays");
      Sleep(50);
    }
    return true;
  }
  if (strcmp(kind, "sleep") == 0) {
    Sleep(static_cast<DWORD>(atoi(argument)));
    return true;
  }
  if (current == nullptr) return Fail(step, "no current window");
  if (strcmp(kind, "shot") == 0) {
    RedrawWindow(current, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    return SaveShot(current, argument) || Fail(step, "cannot save");
  }
  int id = atoi(argument);
  const char* value = strchr(argument, ':');
  value = value != nullptr ? value + 1 : "";
  if (strcmp(kind, "text") == 0) {
    HWND control = GetDlgItem(current, id);
    if (control == nullptr) return Fail(step, "no such control");
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value));
    return true;
  }
  if (strcmp(kind, "click") == 0) {
    HWND control = GetDlgItem(current, id);
    PostMessageA(current, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    Sleep(200);
    return true;
  }
  if (strcmp(kind, "disabled") == 0) {
    HWND control = GetDlgItem(current, id);
    if (control == nullptr) return Fail(step, "no such control");
    return !IsWindowEnabled(control) || Fail(step, "enabled");
  }
  if (strcmp(kind, "expect") == 0 || strcmp(kind, "contains") == 0) {
    char text[8192];
    for (;;) {
      if (!ControlText(step, id, text, sizeof(text))) return false;
      bool match = kind[0] == 'e' ? strcmp(text, value) == 0 : strstr(text, value) != nullptr;
      if (match) return true;
      if (GetTickCount() - start > kStepTimeoutMs) {
        fprintf(stderr, "ui_driver: control %d reads '%s'\n", id, text);
        return Fail(step, "text differs");
      }
      Sleep(100);
    }
  }
  return Fail(step, "unknown step");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ui_driver PROGRAM \"ARGUMENTS\" STEP...\n");
    return 90;
  }
  char commandLine[4096];
  snprintf(commandLine, sizeof(commandLine), "\"%s\" %s", argv[1], argv[2]);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  startTick = GetTickCount();
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    fprintf(stderr, "ui_driver: cannot start %s (%lu)\n", argv[1], GetLastError());
    return 90;
  }
  for (int i = 3; i < argc; i++) {
    if (!RunStep(argv[i])) {
      TerminateProcess(process.hProcess, 91);
      return 91;
    }
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    fprintf(stderr, "ui_driver: the installer did not end\n");
    TerminateProcess(process.hProcess, 92);
    return 92;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  printf("ui_driver: exit code %lu\n", code);
  return static_cast<int>(code);
}
