// Windows only: the one place where an address from GetProcAddress becomes a
// typed function pointer.
#pragma once
#include <string.h>
#include <windows.h>

// The caller names the exact type, calling convention included (WINAPI for
// every system export). The bytes are copied, not cast: the build refuses casts
// to function-pointer types elsewhere (scripts/check_callbacks.py), since on
// 32-bit Windows a cast can hide a missing __stdcall that only shows as a
// corrupted stack at run time.
template <typename Function>
Function LoadProcedure(HMODULE library, const char* name) {
  FARPROC address = library != nullptr ? GetProcAddress(library, name) : nullptr;
  static_assert(sizeof(Function) == sizeof(address), "a function pointer");
  Function typed;
  memcpy(&typed, &address, sizeof(typed));
  return typed;
}
