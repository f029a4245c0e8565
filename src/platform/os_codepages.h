// The two single-byte code pages of the POSIX side of the OS layer.
#pragma once
#include "platform/base.h"

enum CodePageId { kCodePage1252, kCodePage437 };

WChar CodePageToUnicode(CodePageId page, uint8_t byte);
// The byte for a UTF-16 unit, or -1 when the code page has no such character.
int UnicodeToCodePage(CodePageId page, WChar unit);
