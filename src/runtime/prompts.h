// The rules around the prompts: a password is asked at most once per run, the
// overwrite settings answer the replace question without asking, a cancel in a
// prompt stops the run. The raw questions are the front end's (Ui()).
#pragma once
#include "platform/base.h"

// Password for an encrypted file (kind 1) or encrypted headers (kind 2). Fills
// `out` (`size` UTF-16 units) and returns true when it holds a non-empty password. The -p
// password, or the one typed earlier in this run, is used without asking.
bool AskPassword(int kind, const char* name, WChar* out, size_t size);

// The next volume; `name` (kNameSize bytes) holds the expected name and may be
// changed by the user. True: try again with the name in the buffer.
bool AskNextVolume(char* name);

// Whether to replace the existing `name` (kNameSize bytes; rewritten on Rename).
// `*answer` becomes 'Y', 'N', 'R' (use the new name in the buffer) or 'C' (cancel);
// 'N' also when the question could not be shown.
void AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime);
