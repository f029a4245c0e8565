// The name field of a file header: the narrow name in the OEM code page and, for a
// name that is not plain ASCII, a zero byte and the compact encoding of its UTF-16
// form.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/base.h"

// The compact wide-name encoding: one byte `highByte`, then groups of four 2-bit
// opcodes (a flag byte, most significant pair first) each followed by its operands:
//   0: one unit 0x00XX (one byte)
//   1: one unit highByte:XX (one byte)
//   2: one unit, two bytes little-endian
//   3: a run of n = L + 2 (2..129) units copied from the narrow name at the same
//      positions (one byte L < 0x80)
// `narrow` is the narrow form of the same name; copy runs are used where its
// bytes equal the units position for position.
std::vector<uint8_t> EncodeWideName(const std::string& narrow, const std::u16string& wide);

struct NameField {
  std::vector<uint8_t> bytes;
  bool unicode = false;  // UnicodeNameFlag
  std::string narrow;    // the narrow name stored (OEM code page)
};

// True when every unit is in 32..127, the only names stored without a wide form.
bool IsPlainAsciiName(const std::u16string& name);

// Builds the field for a name that uses '\' between folders. False when the name
// is empty or longer than a reader keeps (1023 bytes narrow or 1023 units wide):
// a longer name would come back truncated and land elsewhere.
bool BuildNameField(const std::u16string& name, NameField& field);
