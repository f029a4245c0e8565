// The module's message texts come from its string table, which translators and
// resource editors see; linking this definition keeps the engine's built-in copy
// of the same texts out of the module.
#include <windows.h>

#include "runtime/messages.h"

const char* MessageTableText(int id) {
  static char text[kMessageSize];
  if (id < 0 || id > 0xFFFF) return nullptr;
  if (LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), text, sizeof(text)) <= 0)
    return nullptr;
  return text;
}
