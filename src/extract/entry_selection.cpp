// Which entries an extraction takes: file masks, exclude masks and include-only
// masks, matched against the entry path with folder mode 4 and case ignored.
#include "extract/extract.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wildcard.h"

// Both the name and each mask go through SafeEntryPath before matching, so they are compared in
// the same safe form. The first match returns true, and an empty list returns false.
bool MatchesAnyMask(StringList& list, const char* name, int mode) {
  const char* safeName = SafeEntryPath(name, nullptr);
  list.RewindList();
  const char* mask;
  const WChar* wideMask;
  while (list.NextString(&mask, &wideMask)) {
    if (MatchEntryName(SafeEntryPath(mask, nullptr), safeName, mode, false)) return true;
  }
  return false;
}

bool IsExcluded(ExtractOptions& options, const char* name) {
  // Exclude masks are checked first. Include-only masks count only when that list is non-empty, so
  // an empty list excludes nothing.
  if (MatchesAnyMask(options.excludeMasks, name, kMatchExtract)) return true;
  if (options.includeOnlyMasks.Count() == 0) return false;
  return !MatchesAnyMask(options.includeOnlyMasks, name, kMatchExtract);
}

int IsEntrySelected(ExtractOptions& options, const char* name, const WChar* wideName,
                    bool* exact, int mode) {
  // A name that fills its buffer is never selected, and neither is a wide name that fills its own.
  if (StrLength(name) >= kNameSize) return 0;
  if (wideName != nullptr && WideLength(wideName) >= kWideNameSize) return 0;
  if (IsExcluded(options, name)) return 0;
  options.fileMasks.RewindList();
  const char* mask;
  const WChar* wideMask;
  // Positions start at 1, so 0 can mean no match. A name matched first by the second mask returns
  // 2. It is exact only when that mask equals the name, ignoring case.
  for (int position = 1; options.fileMasks.NextString(&mask, &wideMask); position++) {
    if (MatchEntryName(mask, name, mode, false)) {
      if (exact != nullptr) *exact = CompareNoCase(mask, name) == 0;
      return position;
    }
  }
  return 0;
}
