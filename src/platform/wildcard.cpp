// Wildcard matching of names and of archive entry paths.
#include "platform/wildcard.h"

#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Each '*' tries the rest of the mask at every later name position, so a mask
// with several stars backtracks; against a hostile name that is exponential. The
// outcome of "try the rest after this star from name position q onwards" depends
// on (star, q) alone, and equals "the rest matches at q, or the same from q + 1".
// Remembering it per (star, position) in two bit tables (known, value) makes the
// whole match O(stars x name length) calls without changing any result. A mask of
// 200 stars against a 640-character name took over 10 s under the sanitizers
// without it (found by fuzzing).
struct MatchMemo {
  const char* mask;
  const char* name;
  size_t nameLength;
  const uint16_t* starIndex;  // per mask offset: ordinal of the star there
  uint8_t* known;             // null when not in use
  uint8_t* value;
};

char Fold(char c, bool caseSensitive) { return caseSensitive ? c : UpperAnsiChar(c); }

inline bool TestBit(const uint8_t* bits, size_t bit) { return (bits[bit >> 3] >> (bit & 7)) & 1; }
inline void SetBit(uint8_t* bits, size_t bit) { bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7)); }

bool MatchFrom(const char* mask, const char* name, bool caseSensitive, MatchMemo* memo);

// The rest of the mask after the star at `star`, tried at `name` and every later
// position before the end.
bool TryRestFrom(const char* star, const char* name, bool caseSensitive, MatchMemo* memo) {
  if (memo->known == nullptr) {
    for (; *name != 0; name++)
      if (MatchFrom(star + 1, name, caseSensitive, memo)) return true;
    return false;
  }
  size_t base = memo->starIndex[star - memo->mask] * (memo->nameLength + 1);
  const char* p = name;
  bool result = false;
  for (; *p != 0; p++) {
    size_t bit = base + static_cast<size_t>(p - memo->name);
    if (TestBit(memo->known, bit)) {
      result = TestBit(memo->value, bit);
      break;
    }
    if (MatchFrom(star + 1, p, caseSensitive, memo)) {
      result = true;
      p++;
      break;
    }
  }
  // Every position passed on the way has the same outcome.
  for (const char* q = name; q < p; q++) {
    size_t bit = base + static_cast<size_t>(q - memo->name);
    SetBit(memo->known, bit);
    if (result) SetBit(memo->value, bit);
  }
  return result;
}

bool MatchFrom(const char* mask, const char* name, bool caseSensitive, MatchMemo* memo) {
  for (;;) {
    char m = Fold(*mask, caseSensitive);
    char n = Fold(*name, caseSensitive);
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      mask++;
      name++;
      continue;
    }
    if (m == '*') {
      const char* rest = mask + 1;
      if (rest[0] == 0) return true;
      if (rest[0] == '.' && rest[1] == '*' && rest[2] == 0) return true;  // *.* takes all
      if (rest[0] == '.' && rest[1] == 0) {
        // "*." selects names without an extension (a trailing dot counts as none).
        const char* dot = FindChar(name, '.');
        return dot == nullptr || dot[1] == 0;
      }
      if (rest[0] == '.') {
        const char* dot = FindChar(name, '.');
        if (dot != nullptr) {
          name = dot;
          if (FindAnyOf(rest, "*?") == nullptr && FindChar(dot + 1, '.') == nullptr) {
            // One extension against one extension: a plain comparison.
            return caseSensitive ? StrEqual(rest + 1, dot + 1) == 0
                                 : CompareNoCase(rest + 1, dot + 1) == 0;
          }
        }
      }
      // The rest is never tried against the empty end of the name.
      return TryRestFrom(mask, name, caseSensitive, memo);
    }
    if (m == n) {
      mask++;
      name++;
      continue;
    }
    if (m == '.' && n == 0) {
      // "abc." and "abc.*" match "abc".
      mask++;
      continue;
    }
    return false;
  }
}

}  // namespace

bool MatchMask(const char* mask, const char* name, bool caseSensitive) {
  MatchMemo memo = {mask, name, 0, nullptr, nullptr, nullptr};
  size_t maskLength = 0;
  size_t stars = 0;
  for (; mask[maskLength] != 0; maskLength++)
    if (mask[maskLength] == '*') stars++;
  // One star cannot backtrack more than once per name position.
  if (stars < 2 || stars > 0xFFFF) return MatchFrom(mask, name, caseSensitive, &memo);

  memo.nameLength = StrLength(name);
  size_t positions = memo.nameLength + 1;
  size_t bits = stars * positions;
  uint16_t* starIndex = nullptr;
  uint8_t* bitTables = nullptr;
  size_t tableBytes = 0;
  if (positions < SIZE_MAX / 2 / stars) {
    tableBytes = bits / 8 + 1;
    starIndex = static_cast<uint16_t*>(MemAlloc(maskLength * sizeof(uint16_t)));
    bitTables = static_cast<uint8_t*>(MemAlloc(2 * tableBytes));
  }
  // Without the tables (no memory) the plain search still gives the right answer.
  if (starIndex != nullptr && bitTables != nullptr) {
    uint16_t ordinal = 0;
    for (size_t i = 0; i < maskLength; i++) {
      starIndex[i] = ordinal;
      if (mask[i] == '*') ordinal++;
    }
    FillBytes(bitTables, 0, 2 * tableBytes);
    memo.starIndex = starIndex;
    memo.known = bitTables;
    memo.value = bitTables + tableBytes;
  }
  bool result = MatchFrom(mask, name, caseSensitive, &memo);
  MemFree(starIndex);
  MemFree(bitTables);
  return result;
}

bool MatchEntryName(const char* mask, const char* name, int mode, bool caseSensitive) {
  auto equal = [caseSensitive](const char* a, const char* b) {
    return caseSensitive ? StrEqual(a, b) == 0 : CompareNoCase(a, b) == 0;
  };
  auto equalN = [caseSensitive](const char* a, const char* b, size_t n) {
    return caseSensitive ? StrEqualN(a, b, n) == 0 : CompareNoCaseN(a, b, n) == 0;
  };
  if (mode >= 1 && mode <= 4) {
    size_t maskLength = StrLength(mask);
    if (mode != 2 && StrLength(name) >= maskLength && equalN(mask, name, maskLength)) {
      char next = name[maskLength];
      // The mask names the entry itself or a folder that holds it.
      if (next == 0 || next == '\\' || next == '/') return true;
    }
    char maskFolder[kNameSize];
    char nameFolder[kNameSize];
    CopyFolderPart(mask, maskFolder, sizeof(maskFolder));
    CopyFolderPart(name, nameFolder, sizeof(nameFolder));
    if (equal(mask, nameFolder)) return true;
    if (mode == 1 || mode == 2) {
      if (!equal(maskFolder, nameFolder)) return false;
    } else {
      if (HasWildcards(maskFolder, nullptr)) return MatchMask(mask, name, caseSensitive);
      if (mode == 3 || HasWildcards(mask, nullptr)) {
        size_t folderLength = StrLength(maskFolder);
        if (folderLength > 0 && !equalN(maskFolder, nameFolder, folderLength)) return false;
      } else if (!equal(maskFolder, nameFolder)) {
        return false;
      }
    }
  }
  const char* entryName = NameStart(name);
  // Names the writer reserves for itself are never selected, whatever the mask.
  if (CompareNoCaseN(entryName, "__quz_", 6) == 0) return false;
  return MatchMask(NameStart(mask), entryName, caseSensitive);
}
