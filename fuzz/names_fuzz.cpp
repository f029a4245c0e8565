// Name and path sanitising and wildcard matching on hostile input: nothing may
// crash or hang, and every safe entry path must stay inside the destination.
//
// Input layout: one selector byte, then a mask and a name separated by the first
// zero byte (both cut to the program's 1024-byte limit).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wildcard.h"

namespace {

bool IsSep(int c) { return c == '\\' || c == '/'; }

// The result must not be absolute, carry a drive or a server, and must never
// climb above its start when its parts are resolved one by one. A final ".."
// names the folder that holds it, which is still inside.
template <typename Char>
void CheckInside(const Char* path) {
  if (IsSep(path[0])) abort();              // absolute or a server name
  if (path[0] != 0 && path[1] == ':') abort();  // drive
  int depth = 0;
  size_t i = 0;
  for (;;) {
    size_t start = i;
    while (path[i] != 0 && !IsSep(path[i])) i++;
    size_t length = i - start;
    bool last = path[i] == 0;
    if (length == 2 && path[start] == '.' && path[start + 1] == '.') {
      if (!last) abort();  // ".." with more after it
      depth--;
      if (depth < 0) abort();
    } else if (!(length == 1 && path[start] == '.') && length > 0) {
      depth++;
    }
    if (last) break;
    i++;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  data++;
  size--;
  const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t maskLength = split != nullptr ? static_cast<size_t>(split - data) : size;
  const uint8_t* rest = split != nullptr ? split + 1 : data + size;
  size_t nameLength = static_cast<size_t>(data + size - rest);
  if (maskLength > kNameSize - 1) maskLength = kNameSize - 1;
  if (nameLength > kNameSize - 1) nameLength = kNameSize - 1;
  // Exact-size heap copies: a read past the terminator is caught.
  std::vector<char> mask(data, data + maskLength);
  mask.push_back(0);
  std::vector<char> name(rest, rest + nameLength);
  name.push_back(0);
  for (char& c : name)
    if (&c != &name.back() && c == 0) c = 'z';

  // Narrow safe path, then the repair the extraction applies.
  char out[kNameSize];
  const char* safe = SafeEntryPath(name.data(), out);
  if (strcmp(safe, out) != 0) abort();
  CheckInside(out);
  if (!IsValidName(out)) SanitizeName(out, (selector & 1) != 0);
  CheckInside(out);

  // Wide form: the name's bytes as units, and its UTF-8 decoding.
  std::vector<WChar> wide(name.begin(), name.end());
  for (WChar& unit : wide) unit = static_cast<uint8_t>(unit);
  WChar wideOut[kWideNameSize];
  WideSafeEntryPath(wide.data(), wideOut);
  CheckInside(wideOut);
  Utf8ToWide(name.data(), wideOut, kWideNameSize);
  WChar decodedOut[kWideNameSize];
  WideSafeEntryPath(wideOut, decodedOut);
  CheckInside(decodedOut);
  char ansi[kNameSize];
  WideToAnsi(decodedOut, ansi, sizeof(ansi));

  // Splitting helpers must stay inside the string.
  char buffer[kNameSize];
  CopyString(buffer, name.data());
  CutNameInPlace(buffer);
  char root[kNameSize];
  RootOf(name.data(), root);
  CopyFolderPart(name.data(), buffer, sizeof(buffer));
  (void)ExtensionOf(name.data());
  CopyString(buffer, name.data());
  (void)ParseVersionSuffix(buffer, wide.data(), (selector & 2) != 0);

  // Matching: every mode, both cases.
  bool caseSensitive = (selector & 4) != 0;
  (void)MatchMask(mask.data(), name.data(), caseSensitive);
  (void)MatchEntryName(mask.data(), name.data(), (selector >> 3) % 5, caseSensitive);
  return 0;
}
