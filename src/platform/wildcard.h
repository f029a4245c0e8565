// Wildcard matching of names and archive entry paths.
#pragma once
#include "platform/base.h"

// '*' and '?' with the extension rules (*.* matches every name, *. names without
// an extension, "abc." matches "abc"). Case is folded with the ANSI code page's
// upper-casing unless `caseSensitive`.
bool MatchMask(const char* mask, const char* name, bool caseSensitive);

// Folder modes of MatchEntryName.
enum MatchMode : int {
  kMatchNames = 0,          // name parts only
  kMatchExactFolder = 1,    // same folder; the mask may name the entry or its folder
  kMatchExactNoParent = 2,  // same folder; the mask never selects by folder prefix
  kMatchSubfolders = 3,     // the mask's folder part is a prefix of the entry's
  kMatchExtract = 4,        // as 3 for masks with wildcards, else as 1
};

// Whether an entry path is selected by one mask. Entries whose name part starts
// with "__quz_" (any case) are never selected.
bool MatchEntryName(const char* mask, const char* name, int mode, bool caseSensitive);
