// The chosen destination remembered per default destination, in the registry.
#pragma once
#include "platform/base.h"

// The registry key that holds one value per default destination.
extern const char kSavedPathKey[];

// The value name for `path`: every ':', '\' and '/' becomes '%'. `out` has
// kNameSize bytes.
void SavedPathKey(const char* path, char* out);
// With SavePath on, replaces `path` (kNameSize bytes) by the destination saved
// for it, when there is one.
void ReadSavedPath(char* path);
// With SavePath on and a default destination known, remembers `destination`.
void WriteSavedPath(const char* destination);
