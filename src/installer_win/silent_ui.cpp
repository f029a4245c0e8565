/*
 * Implements the silent front end. Each log line is appended to one heap buffer that only grows,
 * and is echoed to the debugger. Messages are pumped one at a time without waiting, and a password
 * request returns an empty answer with a cancel.
 */
#include "installer_win/silent_ui.h"

#include <windows.h>

#include <string.h>

#include "platform/memory.h"

SilentUi::~SilentUi() { MemFree(logText); }

void SilentUi::AppendLine(const char* text, bool isError) {
  const char* marker = isError ? "! " : "";
  size_t markerLength = strlen(marker);
  size_t textLength = strlen(text);
  size_t needed = logLength + markerLength + textLength + 3;  // CR LF and terminator
  if (needed > logCapacity) {
    // Growth adds a quarter of the old capacity plus 1024 bytes, or more if the line needs it. For
    // example, an empty log taking error line "abc" needs 2+3+3 = 8 bytes, gets 1024 and ends with
    // logLength 7.
    size_t capacity = logCapacity + logCapacity / 4 + 1024;
    if (capacity < needed) capacity = needed;
    char* grown = static_cast<char*>(MemRealloc(logText, capacity));
    // If growth fails, this line is dropped and the earlier log stays as it was.
    if (grown == nullptr) return;
    logText = grown;
    logCapacity = capacity;
  }
  char* line = logText + logLength;
  memcpy(line, marker, markerLength);
  memcpy(line + markerLength, text, textLength);
  memcpy(line + markerLength + textLength, "\r\n", 3);
  logLength = needed - 1;
  OutputDebugStringA(line);
}

void SilentUi::PumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

DialogResult SilentUi::GetPassword(int, const char*, WChar* out, size_t size) {
  if (size > 0) out[0] = 0;
  // No -p password and nobody to ask: declined, so the run stops with 255 rather
  // than reporting every encrypted entry as a wrong password.
  return DialogResult::kCancel;
}

char SilentUi::ThousandsSeparator() {
  char separator[100] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator)) > 0 &&
      separator[0] != 0)
    return separator[0];
  return ',';
}
