#include "pack/filter_definition.h"

#include <string.h>

namespace {

// The reader parses a definition body in a 32 KB buffer and refuses to read a
// bytecode or global byte within three bytes of its end.
constexpr size_t kMaxBody = 32768 - 3;
constexpr uint32_t kMaxCatalogue = 1025;
constexpr uint32_t kMaxGlobalData = 0x1FC0;
constexpr uint32_t kGlobalAddress = 0x3C000;

class BodyWriter {
 public:
  explicit BodyWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Most significant bit first, n <= 32.
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        count_ = 0;
        acc_ = 0;
      }
    }
  }
  void AlignToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

// Bits of a number in the variable-length form: 6 for 0..15, 10 for 16..255, 14 for
// 0xFFFFFF00 and above, 18 up to 0xFFFF, 34 otherwise.
int NumberBits(uint32_t v) {
  if (v < 16) return 6;
  if (v < 256) return 10;
  if (v >= 0xFFFFFF00u) return 14;
  if (v < 65536) return 18;
  return 34;
}

void PutNumber(BodyWriter& w, uint32_t v) {
  if (v < 16) {
    w.Put(0, 2);
    w.Put(v, 4);
  } else if (v < 256) {
    w.Put(1, 2);  // v >= 16: its top four bits are not all zero, so this is no short negative
    w.Put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    w.Put(1, 2);
    w.Put(0, 4);
    w.Put(v & 0xFF, 8);
  } else if (v < 65536) {
    w.Put(2, 2);
    w.Put(v, 16);
  } else {
    w.Put(3, 2);
    w.Put(v >> 16, 16);
    w.Put(v & 0xFFFF, 16);
  }
}

}  // namespace

std::vector<uint8_t> FilterDefinitionBytes(const FilterDefinitionFields& d) {
  if (d.code != nullptr && (d.codeSize == 0 || d.codeSize >= 0x10000)) return {};
  if (d.writeGlobal && d.globalSize > kMaxGlobalData) return {};

  uint32_t flags = 0;
  std::vector<uint8_t> body;
  {
    BodyWriter w(body);
    if (d.writeNumber) {
      flags |= 0x80;
      PutNumber(w, d.catalogueNumber);
    }
    // A start of 258 or more may be written less 258 when that takes fewer bits
    // (starts 258..513 go in 10 bits instead of 18).
    uint32_t start = d.blockStart;
    if (start >= 258 && NumberBits(start - 258) < NumberBits(start)) {
      flags |= 0x40;
      start -= 258;
    }
    PutNumber(w, start);
    if (d.writeLength) {
      flags |= 0x20;
      PutNumber(w, d.blockLength);
    }
    if (d.registerMask & 0x7F) {
      flags |= 0x10;
      w.Put(d.registerMask & 0x7F, 7);
      for (int i = 0; i < 7; ++i) {
        if (d.registerMask & (1u << i)) PutNumber(w, d.registers[i]);
      }
    }
    if (d.code != nullptr) {
      PutNumber(w, d.codeSize);
      for (uint32_t i = 0; i < d.codeSize; ++i) w.Put(d.code[i], 8);
    }
    if (d.writeGlobal) {
      flags |= 0x08;
      PutNumber(w, d.globalSize);
      for (uint32_t i = 0; i < d.globalSize; ++i) w.Put(d.globalData[i], 8);
    }
    w.AlignToByte();
  }
  if (body.size() > kMaxBody) return {};

  // Envelope: the low three bits of the first byte give the body length as 1..6,
  // or say that one byte (length - 7) or two bytes (the length) follow.
  std::vector<uint8_t> out;
  size_t n = body.size();
  if (n <= 6) {
    out.push_back(uint8_t(flags | (n - 1)));
  } else if (n <= 262) {
    out.push_back(uint8_t(flags | 6));
    out.push_back(uint8_t(n - 7));
  } else {
    out.push_back(uint8_t(flags | 7));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void FilterCatalogue::Reset() {
  entries.clear();
  lastLengths.clear();
  lastIndex = 0;
}

std::vector<uint8_t> FilterCatalogue::Define(const uint8_t* code, uint32_t codeSize, uint32_t blockStart,
                                             uint32_t blockLength, uint8_t registerMask,
                                             const uint32_t* registers) {
  uint32_t index = 0;
  while (index < entries.size() &&
         !(entries[index].size() == codeSize && memcmp(entries[index].data(), code, codeSize) == 0)) {
    ++index;
  }
  bool isNew = index == entries.size();
  if (isNew && index >= kMaxCatalogue) return {};

  FilterDefinitionFields d;
  // Without a number the reader takes its last index, which also adds an entry when
  // it equals the catalogue size (the first definition after a reset).
  d.writeNumber = index != lastIndex;
  d.catalogueNumber = index + 1;
  d.blockStart = blockStart;
  d.writeLength = isNew || lastLengths[index] != blockLength;
  d.blockLength = blockLength;
  const uint32_t defaults[5] = {0, 0, 0, kGlobalAddress, blockLength};
  for (int i = 0; i < 7; ++i) {
    if ((registerMask & (1u << i)) == 0) continue;
    if (i < 5 && registers[i] == defaults[i]) continue;
    d.registerMask = uint8_t(d.registerMask | (1u << i));
    d.registers[i] = registers[i];
  }
  if (isNew) {
    d.code = code;
    d.codeSize = codeSize;
  }
  std::vector<uint8_t> bytes = FilterDefinitionBytes(d);
  if (bytes.empty()) return bytes;

  if (isNew) {
    entries.emplace_back(code, code + codeSize);
    lastLengths.push_back(blockLength);
  } else {
    lastLengths[index] = blockLength;
  }
  lastIndex = index;
  return bytes;
}
