// Output files and the overwrite policy: what happens when an entry's output name
// is already taken.
#pragma once
#include "platform/base.h"

struct ExtractOptions;
class DiskFile;

// Makes the output ready. With `file`: created (or truncated) and open. Without:
// the file in the way of a folder was removed. `name` (kNameSize bytes) and
// `wideName` (kWideNameSize units, may be null) may be rewritten by a rename, and
// `wideName` emptied. `dosTime` and `size` describe the new file for the prompt.
// `skipped` (may be null) is set when the user or the skip-all mode declined;
// false with `skipped` clear means the file could not be created (the caller
// reports it). `mode` is the OverwriteMode to apply; the answer "All" switches
// options.overwriteMode to overwrite-all for the rest of the run; "Cancel" ends
// the run with 255.
bool CreateOutput(ExtractOptions& options, DiskFile* file, char* name, uint32_t dosTime,
                  int64_t size, bool* skipped, int32_t mode, WChar* wideName);

// Changes `name` to the first free "name(n).ext" (n = 1, 2, ...); false when the
// name is too long for the suffix or no number up to 1,000,000 is free.
bool AutoRename(char* name);

// On file systems that give long names an 8.3 alias: when `name` is taken only by
// the alias of a file with another long name, that file is renamed away and back
// so that it gets a new alias. True when that was done.
bool FreeShortAlias(const char* name, const WChar* wideName);
