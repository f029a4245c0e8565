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

// A password as the user gave it (a command-line argument, a typed or read line:
// UTF-8 on POSIX systems, the ANSI code page on Windows) in the engine's narrow
// form, from which the key is derived over its UTF-16 characters. Converted the
// same way from every source, so that one word opens what it made. False, with
// the reason in `problem`, when it is empty, too long, or holds a character the
// narrow form cannot carry: such a character is refused, never replaced.
bool PasswordToEngine(const std::string& given, char* out, size_t size, std::string& problem);
