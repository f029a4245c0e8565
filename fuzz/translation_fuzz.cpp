// The translation block on hostile module files: loading, unescaping and lookups
// must stay inside the block, and a translation never exceeds its limits.
//
// Input layout: one selector byte, then the block. Lookups use texts taken from
// the block itself, so that keys of real entries are hit as well as missed.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/translation.h"
#include "platform/base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  std::vector<char> block(data + 1, data + size);
  TranslationTable table = {};
  SetTranslationBlock(table, block.data(), block.size(), (selector & 1) != 0);
  if (table.blockText != nullptr && strlen(table.blockText) != table.size) abort();

  size_t found = 0;
  (void)FindTranslationMarker(data, size, &found);
  if (found > size) abort();

  const char* contexts[] = {nullptr, "STARTDLG", "LTR", ""};
  const char* context = contexts[(selector >> 1) & 3];
  int kind = (selector >> 3) & 1;
  // Each line of the input, as a source text; and a fixed one.
  std::string source;
  for (size_t i = 0; i <= block.size(); i++) {
    if (i == block.size() || block[i] == '\n' || block[i] == 0) {
      char out[kMessageSize];
      Translate(table, source.c_str(), out, sizeof(out), context, kind);
      if (strlen(out) >= kTranslationTextSize) abort();
      source.clear();
      continue;
    }
    if (source.size() < 300) source.push_back(block[i]);
  }
  char small[8];
  Translate(table, "Install", small, sizeof(small), "STARTDLG", kTranslateDialog);
  if (strlen(small) >= sizeof(small)) abort();
  DialogScale scale = DialogScaleOf(table, "STARTDLG");
  ScreenRect window = {-30000, -30000, 30000, 30000};
  ScreenRect child = {-32768, 32767, 32767, -32768};
  (void)ScaleChild(child, window, scale.x, scale.y, scale);
  FreeTranslations(table);
  return 0;
}
