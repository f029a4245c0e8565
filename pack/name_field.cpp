/*
 * Encodes a file name for a header: BuildNameField converts the UTF-16 name to the OEM code page
 * and, unless every unit is printable ASCII, appends a zero byte and the EncodeWideName form.
 * EncodeWideName picks the most frequent nonzero high byte, then walks the units, preferring copy
 * runs from the narrow name, and OpcodeWriter packs each chosen opcode into a flag byte that it
 * opens ahead of that group's operands.
 */
#include "pack/name_field.h"

#include "platform/os.h"

namespace {

// Collects 2-bit opcodes into flag bytes placed before their operands.
class OpcodeWriter {
 public:
  explicit OpcodeWriter(std::vector<uint8_t>& out) : out(out) {}

  void Op(uint8_t opcode) {
    // A fresh flag byte is reserved at the current end on every fourth opcode, so it comes before
    // the operands of the four opcodes it describes.
    if (bitsLeft == 0) {
      flagPos = out.size();
      out.push_back(0);
      bitsLeft = 8;
    }
    bitsLeft -= 2;
    // Pairs fill from the top bits down: opcodes 3, 0, 1 give 11 00 01 00, a flag of 0xC4.
    out[flagPos] |= static_cast<uint8_t>(opcode << bitsLeft);
  }

 private:
  std::vector<uint8_t>& out;
  size_t flagPos = 0;
  int bitsLeft = 0;
};

// A copy run reproduces narrow bytes as units, so it only applies where the
// narrow byte value and the unit are the same number.
size_t CopyRunAt(const std::string& narrow, const std::u16string& wide, size_t pos) {
  size_t run = 0;
  while (pos + run < wide.size() && pos + run < narrow.size() &&
         static_cast<uint8_t>(narrow[pos + run]) == wide[pos + run] && run < 129) {
    run++;
  }
  return run;
}

}  // namespace

std::vector<uint8_t> EncodeWideName(const std::string& narrow, const std::u16string& wide) {
  // The high byte shared by most units outside 0x00xx makes those units one byte.
  size_t counts[256] = {};
  for (char16_t unit : wide) {
    if (unit >> 8) counts[unit >> 8]++;
  }
  // counts[0] stays 0 and ties keep the lower byte, so units 0x0416, 0x0430, 0x0101 give highByte
  // 0x04.
  uint8_t highByte = 0;
  for (int i = 1; i < 256; i++) {
    if (counts[i] > counts[highByte]) highByte = static_cast<uint8_t>(i);
  }

  std::vector<uint8_t> out;
  out.push_back(highByte);
  OpcodeWriter ops(out);
  size_t pos = 0;
  while (pos < wide.size()) {
    size_t run = CopyRunAt(narrow, wide, pos);
    // A single matching unit is left to opcode 0, which costs one byte anyway.
    if (run >= 2) {
      ops.Op(3);
      out.push_back(static_cast<uint8_t>(run - 2));
      pos += run;
      continue;
    }
    char16_t unit = wide[pos++];
    if ((unit >> 8) == 0) {
      ops.Op(0);
      out.push_back(static_cast<uint8_t>(unit));
    } else if ((unit >> 8) == highByte) {
      ops.Op(1);
      out.push_back(static_cast<uint8_t>(unit));
    } else {
      ops.Op(2);
      out.push_back(static_cast<uint8_t>(unit));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
  }
  return out;
}

bool IsPlainAsciiName(const std::u16string& name) {
  for (char16_t unit : name) {
    if (unit < 32 || unit > 127) return false;
  }
  return true;
}

bool BuildNameField(const std::u16string& name, NameField& field) {
  field = NameField();
  if (name.empty() || name.size() >= kWideNameSize) return false;
  for (char16_t unit : name) {
    // A zero unit is refused because a zero byte separates the narrow part from the wide form.
    if (unit == 0) return false;
  }
  char narrow[kNameSize * 2];
  bool usedDefault = false;
  int length = OsWideCharToMultiByte(kCpOemcp, 0, name.data(), static_cast<int>(name.size()),
                                     narrow, static_cast<int>(sizeof(narrow)), "?", &usedDefault);
  if (length <= 0 || static_cast<size_t>(length) >= kNameSize) return false;
  field.narrow.assign(narrow, static_cast<size_t>(length));
  field.bytes.assign(field.narrow.begin(), field.narrow.end());
  if (IsPlainAsciiName(name)) return true;
  field.unicode = true;
  field.bytes.push_back(0);
  std::vector<uint8_t> encoded = EncodeWideName(field.narrow, name);
  field.bytes.insert(field.bytes.end(), encoded.begin(), encoded.end());
  return true;
}
