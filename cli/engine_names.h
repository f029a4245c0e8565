// Names handed to the engine: a narrow form in the ANSI code page and its wide
// twin, built from what the user typed.
#pragma once
#include <string>

#include "platform/base.h"

struct EngineName {
  char narrow[kNameSize] = {};
  WChar wide[kWideNameSize] = {};
};

// False when the name does not fit the engine's 1023-character buffers.
bool MakeEngineName(const std::u16string& name, EngineName& out);

// Text from the engine (ANSI or OEM code page) or a wide name, as UTF-8 for the
// terminal.
std::string AnsiToUtf8(const char* text, size_t length);
std::string OemToUtf8(const char* text);
