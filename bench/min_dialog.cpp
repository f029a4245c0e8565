// The reference for the start-up benchmark: the smallest program that shows a
// dialog (a message box), so that Wine's own start-up cost is measured alone.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MessageBoxA(nullptr, "Ready", "Minimal dialog", MB_OKCANCEL);
  return 0;
}
