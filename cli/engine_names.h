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

// Strict UTF-8 to UTF-16: false on any byte sequence that is not UTF-8 (stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF).
bool DecodeUtf8Strict(const std::string& text, std::u16string& out);

// A password as the user gave it (a command-line argument, a typed or read line,
// all UTF-8 by then: see native_args.h) in the engine's form, UTF-16 in `out`
// (`size` units), from which the key is derived. Converted the same way from every
// source, so that one word opens what it made, on any system. False, with the
// reason in `problem`, when it is empty, longer than 127 UTF-16 units (what the
// derivation hashes), or not UTF-8: such input is refused, never replaced.
bool PasswordToEngine(const std::string& given, WChar* out, size_t size, std::string& problem);
