/*
 * Builds compressed test streams bit by bit, plus the filter programs they can carry. StartLzBlock
 * must open every block: it writes the table lengths and rebuilds the four canonical codes that
 * all later symbol writers use. The builder keeps the previous lengths and the low-distance repeat
 * state between calls. FilterCodeBuilder collects instruction bits, and Finish adds static data
 * and a leading check byte. ForgeBytecode searches for a padded program with a required size and
 * CRC-32, and FilterDefinition encodes a filter record's flags and body.
 */
#include "lz_stream_builder.h"

#include <stdexcept>

namespace lz_stream {

namespace {

// Each slot covers base to base + 2^bits - 1 with no gaps, together 0 to 255; for example 9 falls
// in slot 8 (base 8, one bit) with extra 1.
const uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint32_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                  2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// The slots cover 0-3, 4-7, 8-15, 16-31, 32-63, 64-127, 128-191 and 192-255, so short distances
// run from 1 to 256.
const uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint32_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots written out from their definition, independently of the decoder.
struct Slot {
  uint32_t base;
  uint32_t bits;
};
// Gives 4 + 2 + 28 + 14 + 12 = 60 slots, one per distance symbol, with contiguous ranges; k = 3
// adds bases 8 and 12 with two bits each. The last slot ends at 0x3FFFFF.
std::vector<Slot> DistanceSlots() {
  std::vector<Slot> slots;
  for (uint32_t i = 0; i < 4; ++i) slots.push_back({i, 0});
  slots.push_back({4, 1});
  slots.push_back({6, 1});
  for (uint32_t k = 3; k <= 16; ++k) {
    slots.push_back({1u << k, k - 1});
    slots.push_back({3u << (k - 1), k - 1});
  }
  for (uint32_t i = 0; i < 14; ++i) slots.push_back({0x20000 + i * 0x10000, 16});
  for (uint32_t i = 0; i < 12; ++i) slots.push_back({0x100000 + i * 0x40000, 18});
  return slots;
}

// Linear search; any value of 256 or more, including a wrapped negative difference, throws.
uint32_t LengthIndex(uint32_t value, uint32_t* extra) {
  for (uint32_t i = 0; i < 28; ++i) {
    if (value >= kLengthBase[i] && value < kLengthBase[i] + (1u << kLengthBits[i])) {
      *extra = value - kLengthBase[i];
      return i;
    }
  }
  throw std::invalid_argument("length out of range");
}

// Zero-initialised, so a nonzero entry 1 shows that BuildCrc already ran.
uint32_t crcTable[256];
void BuildCrc() {
  if (crcTable[1] != 0) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTable[i] = c;
  }
}

}  // namespace

// Standard reflected CRC-32 with an all-ones start and final inversion, matching the decoder's
// check.
uint32_t Crc32(const uint8_t* data, size_t size) {
  BuildCrc();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = crcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// Codes are handed out by increasing length, and by symbol order within a length; length 0 gets no
// code. With lengths {2,1,2,0}, symbol 1 gets 0, symbol 0 gets 10 and symbol 2 gets 11.
void CanonicalCode::Build(const std::vector<uint8_t>& newLengths) {
  lengths = newLengths;
  codes.assign(lengths.size(), 0);
  uint32_t next = 0;
  for (uint32_t length = 1; length <= 15; ++length) {
    for (uint32_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = next++;
    }
    next <<= 1;
  }
}

void CanonicalCode::Put(BitWriter& out, uint32_t symbol) const {
  if (!Has(symbol)) throw std::invalid_argument("symbol has no code");
  out.PutBits(codes[symbol], lengths[symbol]);
}

// Gives every symbol of each table the same length: 299 + 60 + 17 + 28 = 404 entries.
TableLengths TableLengths::Uniform() {
  TableLengths t;
  for (uint32_t i = 0; i < 299; ++i) t.Literal(i) = 9;
  for (uint32_t i = 0; i < 60; ++i) t.Distance(i) = 6;
  for (uint32_t i = 0; i < 17; ++i) t.LowDist(i) = 5;
  for (uint32_t i = 0; i < 28; ++i) t.RepLength(i) = 5;
  return t;
}

void LzStreamBuilder::StartLzBlock(const TableLengths& tables, bool keepPrevious, LengthCoding coding) {
  // Header fields start on a byte boundary, even when the previous block ended mid-byte.
  out.AlignToByte();
  out.PutBits(0, 1);
  out.PutBits(keepPrevious ? 1 : 0, 1);
  // Without keepPrevious the previous lengths are zeroed, so each delta written below equals the
  // length itself.
  if (!keepPrevious) prevLengths.assign(404, 0);
  for (uint32_t i = 0; i < 20; ++i) {
    uint32_t length = bitLengthLengths[i];
    uint32_t zeros = 0;
    while (i + zeros < 20 && bitLengthLengths[i + zeros] == 0 && zeros < 17) ++zeros;
    if (zeros >= 3) {
      // 15 followed by Z: Z + 2 zero lengths.
      out.PutBits(15, 4);
      out.PutBits(zeros - 2, 4);
      i += zeros - 1;
      continue;
    }
    // A real length of 15 needs the escape 15, 0, because 15 alone starts a zero run.
    if (length == 15) {
      out.PutBits(15, 4);
      out.PutBits(0, 4);
    } else {
      out.PutBits(length, 4);
    }
  }
  CanonicalCode bitLength;
  bitLength.Build(bitLengthLengths);
  const std::vector<uint8_t>& l = tables.lengths;
  for (uint32_t i = 0; i < 404;) {
    // Zero runs of 3-10 use symbol 18 with 3 bits, and runs of 11-138 use 19 with 7 bits. Repeats
    // of the previous length use 16 and 17 with the same ranges; shorter runs fall through to
    // single deltas.
    if (coding == LengthCoding::kRunLength) {
      uint32_t run = 1;
      while (i + run < 404 && l[i + run] == l[i] && run < 138) ++run;
      if (l[i] == 0 && run >= 3) {
        if (run <= 10) {
          bitLength.Put(out, 18);
          out.PutBits(run - 3, 3);
        } else {
          bitLength.Put(out, 19);
          out.PutBits(run - 11, 7);
        }
        i += run;
        continue;
      }
      if (i > 0 && l[i] == l[i - 1]) {
        uint32_t repeat = 1;
        while (i + repeat < 404 && l[i + repeat] == l[i - 1] && repeat < 138) ++repeat;
        if (repeat >= 3) {
          if (repeat <= 10) {
            bitLength.Put(out, 16);
            out.PutBits(repeat - 3, 3);
          } else {
            bitLength.Put(out, 17);
            out.PutBits(repeat - 11, 7);
          }
          i += repeat;
          continue;
        }
      }
    }
    // Each length is sent as its difference from the previous block's length modulo 16; length 3
    // after 5 gives (3 - 5) & 15 = 14.
    bitLength.Put(out, (l[i] - prevLengths[i]) & 15);
    ++i;
  }
  // Saved so the next block with keepPrevious sends deltas against these lengths.
  prevLengths = l;
  literal.Build(std::vector<uint8_t>(l.begin(), l.begin() + 299));
  distance.Build(std::vector<uint8_t>(l.begin() + 299, l.begin() + 359));
  lowDist.Build(std::vector<uint8_t>(l.begin() + 359, l.begin() + 376));
  repLength.Build(std::vector<uint8_t>(l.begin() + 376, l.end()));
  // A new table also restarts the low-distance repeat state, so repeats never span blocks.
  lastLowDist = 0;
  lowDistRepeat = 0;
}

void LzStreamBuilder::Literal(uint8_t byte) { literal.Put(out, byte); }

void LzStreamBuilder::Literals(const Bytes& bytes) {
  for (uint8_t b : bytes) literal.Put(out, b);
}

void LzStreamBuilder::Match(uint32_t length, uint32_t dist, bool useLowRepeat) {
  static const std::vector<Slot> slots = DistanceSlots();
  // Long distances raise the minimum length: 2 from 0x40000 and 1 from 0x2000. For length 10 at
  // distance 0x3000, 6 is coded, giving symbol 277 with no extra bits.
  uint32_t adjust = (dist >= 0x2000 ? 1 : 0) + (dist >= 0x40000 ? 1 : 0);
  if (length < 3 + adjust) throw std::invalid_argument("match too short");
  uint32_t extra = 0;
  uint32_t index = LengthIndex(length - 3 - adjust, &extra);
  literal.Put(out, 271 + index);
  out.PutBits(extra, static_cast<int>(kLengthBits[index]));
  uint32_t d = dist - 1;
  uint32_t slot = 0;
  while (slot + 1 < slots.size() && slots[slot + 1].base <= d) ++slot;
  uint32_t rest = d - slots[slot].base;
  uint32_t bits = slots[slot].bits;
  if (rest >= (1u << bits)) throw std::invalid_argument("distance out of range");
  distance.Put(out, slot);
  // Slots up to 9 have at most 3 extra bits and write them whole; wider slots write the bits above
  // the low 4 directly.
  if (slot <= 9) {
    out.PutBits(rest, static_cast<int>(bits));
    return;
  }
  if (bits > 4) out.PutBits(rest >> 4, static_cast<int>(bits - 4));
  uint32_t low = rest & 15;
  // While a repeat is active no low symbol is written, so the match must reuse the stored low
  // value or the stream would decode differently.
  if (lowDistRepeat > 0) {
    if (low != lastLowDist) throw std::invalid_argument("low distance bits are being repeated");
    --lowDistRepeat;
    return;
  }
  // Symbol 16 reuses the last low value for this match and the next 15, 16 matches in all.
  if (useLowRepeat && low == lastLowDist) {
    lowDist.Put(out, 16);
    lowDistRepeat = 15;
    return;
  }
  lowDist.Put(out, low);
  lastLowDist = low;
}

void LzStreamBuilder::RepeatLast() { literal.Put(out, 258); }

// The length is coded minus 2 with the repeat-length table; length 2 gives index 0, and a length
// below 2 wraps and throws.
void LzStreamBuilder::RepeatDistance(uint32_t k, uint32_t length) {
  literal.Put(out, 259 + k);
  uint32_t extra = 0;
  uint32_t index = LengthIndex(length - 2, &extra);
  repLength.Put(out, index);
  out.PutBits(extra, static_cast<int>(kLengthBits[index]));
}

// Takes the first fitting slot. For distance 10, d = 9 lands in slot 2 (base 8, three bits),
// written as symbol 265 with rest 1; distance 0 wraps and throws.
void LzStreamBuilder::ShortMatch(uint32_t dist) {
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t rest = dist - 1 - kShortBase[k];
    if (dist - 1 >= kShortBase[k] && rest < (1u << kShortBits[k])) {
      literal.Put(out, 263 + k);
      out.PutBits(rest, static_cast<int>(kShortBits[k]));
      return;
    }
  }
  throw std::invalid_argument("short distance out of range");
}

void LzStreamBuilder::EndBlockNewTables() {
  literal.Put(out, 256);
  // The set bit tells the reader that new tables follow within the same entry.
  out.PutBits(1, 1);
}

void LzStreamBuilder::EndEntry(bool newTablesNext) {
  literal.Put(out, 256);
  // The clear bit ends the entry instead of the block; the next bit says whether new tables come
  // with the next entry.
  out.PutBits(0, 1);
  out.PutBits(newTablesNext ? 1 : 0, 1);
}

void LzStreamBuilder::Filter(uint8_t flags, const Bytes& body) {
  literal.Put(out, 257);
  size_t n = body.size();
  // Only the top five flag bits are kept; the low three carry the body size.
  uint8_t first = flags & 0xF8;
  // Sizes 1-6 fit the low bits as n-1, and 7-262 use code 6 plus a byte of n-7, so 10 gives 6 then
  // 3. Any other size, 0 included, uses code 7 plus 16 bits.
  if (n >= 1 && n <= 6) {
    out.PutByte(static_cast<uint8_t>(first | (n - 1)));
  } else if (n >= 7 && n <= 262) {
    out.PutByte(static_cast<uint8_t>(first | 6));
    out.PutByte(static_cast<uint8_t>(n - 7));
  } else {
    out.PutByte(static_cast<uint8_t>(first | 7));
    out.PutBits(static_cast<uint32_t>(n), 16);
  }
  for (uint8_t b : body) out.PutByte(b);
}

// Opcodes with byte mode and operand counts, as the machine defines them.
static const uint8_t kOperands[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                      1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
// Opcodes marked here take one extra bit in Op that selects byte mode.
static const bool kByteMode[40] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};

// Prefix values by kind: register 1 in one bit, immediate 0 in two bits, memory 2 in three bits,
// offset 6 in four bits, absolute 7 in four bits. A byte-mode immediate takes exactly 8 bits,
// every other number goes through PutNumber.
void FilterCodeBuilder::PutOperand(BitWriter& w, const Operand& op, bool byteMode) {
  switch (op.kind) {
    case Operand::kRegister:
      w.PutBits(1, 1);
      w.PutBits(op.reg, 3);
      break;
    case Operand::kImmediate:
      w.PutBits(0, 2);
      if (byteMode)
        w.PutBits(op.value & 0xFF, 8);
      else
        w.PutNumber(op.value);
      break;
    case Operand::kMemory:
      w.PutBits(2, 3);
      w.PutBits(op.reg, 3);
      break;
    case Operand::kMemoryOffset:
      w.PutBits(6, 4);
      w.PutBits(op.reg, 3);
      w.PutNumber(op.value);
      break;
    case Operand::kMemoryAbsolute:
      w.PutBits(7, 4);
      w.PutNumber(op.value);
      break;
  }
}

FilterCodeBuilder& FilterCodeBuilder::Op(uint32_t opcode, bool byteMode) {
  // Opcodes 0-7 take four bits starting with 0. Others are written as opcode+24 in six bits
  // starting with 1: opcode 8 becomes 32, and 39 becomes 63.
  if (opcode < 8) {
    commands.PutBits(opcode, 4);
  } else {
    commands.PutBits(opcode + 24, 6);
  }
  if (kByteMode[opcode]) commands.PutBits(byteMode ? 1 : 0, 1);
  return *this;
}

FilterCodeBuilder& FilterCodeBuilder::Op(uint32_t opcode, bool byteMode, Operand a) {
  Op(opcode, byteMode);
  PutOperand(commands, a, byteMode);
  return *this;
}

FilterCodeBuilder& FilterCodeBuilder::Op(uint32_t opcode, bool byteMode, Operand a, Operand b) {
  Op(opcode, byteMode);
  PutOperand(commands, a, byteMode);
  PutOperand(commands, b, byteMode);
  return *this;
}

Bytes FilterCodeBuilder::Finish() const {
  BitWriter w;
  // A placeholder for the check byte, which is only known once every later byte is written.
  w.PutByte(0);
  if (staticData.empty()) {
    w.PutBits(0, 1);
  } else {
    w.PutBits(1, 1);
    // The size is stored minus one, so an 8-byte block writes 7.
    w.PutNumber(static_cast<uint32_t>(staticData.size() - 1));
    for (uint8_t b : staticData) w.PutByte(b);
  }
  const Bytes& c = commands.Bytes();
  size_t bits = commands.BitCount();
  // Copies the command bits one at a time, high bit first, so they continue right after the static
  // data with no padding.
  for (size_t i = 0; i < bits; ++i) w.PutBits((c[i / 8] >> (7 - i % 8)) & 1, 1);
  Bytes out = w.Bytes();
  uint8_t x = 0;
  // The check byte is the XOR of every byte after it.
  for (size_t i = 1; i < out.size(); ++i) x ^= out[i];
  out[0] = x;
  return out;
}

// Pads the finished program with zeros to `length` and finds bytes with the given CRC-32 that
// still pass the XOR check. A too-long program throws at once; if no combination works after 256
// tweaks times 256 first bytes, it throws as well.
Bytes ForgeBytecode(uint32_t length, uint32_t crc, const FilterCodeBuilder& program) {
  BuildCrc();
  uint32_t topIndex[256];
  // The top bytes of the 256 CRC-32 table entries are all distinct, so the top byte of a register
  // tells which entry the last step used.
  for (uint32_t i = 0; i < 256; ++i) topIndex[crcTable[i] >> 24] = i;
  for (uint32_t tweak = 0; tweak < 256; ++tweak) {
    // Static data: 8 bytes starting at bit 15, so bytes 2..5 of the code lie inside
    // it and take the CRC patch; byte 7 is the tweak that moves the XOR.
    FilterCodeBuilder copy = program;
    copy.staticData = Bytes(8, static_cast<uint8_t>(tweak));
    Bytes code = copy.Finish();
    if (code.size() > length) throw std::invalid_argument("program too long to forge");
    code.resize(length, 0);
    for (uint32_t b0 = 0; b0 < 256; ++b0) {
      code[0] = static_cast<uint8_t>(b0);
      // Register before the patch at bytes 2..5.
      uint32_t before = 0xFFFFFFFFu;
      for (size_t i = 0; i < 2; ++i) before = crcTable[(before ^ code[i]) & 0xFF] ^ (before >> 8);
      // Run the final register back over the bytes after the patch.
      uint32_t x = ~crc;
      // Each backward step finds the entry from the top byte, undoes the shift and recovers the
      // low byte, here against the known trailing bytes.
      for (size_t i = length; i-- > 6;) {
        uint32_t j = topIndex[x >> 24];
        x = ((x ^ crcTable[j]) << 8) | (j ^ code[i]);
      }
      // With the last four bytes unknown the recovered low byte stays zero. The register left is
      // what must follow the patch, so XOR with the forward register gives the four bytes.
      for (int k = 0; k < 4; ++k) {
        uint32_t j = topIndex[x >> 24];
        x = ((x ^ crcTable[j]) << 8) | j;
      }
      uint32_t patch = x ^ before;
      // The patch goes in little-endian order, the order in which the reflected CRC consumes
      // bytes.
      for (int k = 0; k < 4; ++k) code[2 + k] = static_cast<uint8_t>(patch >> (8 * k));
      uint8_t xorValue = 0;
      for (size_t i = 1; i < code.size(); ++i) xorValue ^= code[i];
      // The patch depends on byte 0 and also changes the XOR, so only a first byte equal to the
      // final XOR gives a consistent program.
      if (xorValue == b0 && Crc32(code.data(), code.size()) == crc) return code;
    }
  }
  throw std::runtime_error("could not forge bytecode");
}

// Each flag announces an optional field that Body writes, and all five lie in the top bits that
// Filter keeps.
uint8_t FilterDefinition::Flags() const {
  uint8_t flags = 0;
  if (catalogueNumber >= 0) flags |= 0x80;
  if (startPlus258) flags |= 0x40;
  if (blockLength >= 0) flags |= 0x20;
  if (!registers.empty()) flags |= 0x10;
  if (hasGlobalData) flags |= 0x08;
  return flags;
}

Bytes FilterDefinition::Body() const {
  BitWriter w;
  if (catalogueNumber >= 0) w.PutNumber(static_cast<uint32_t>(catalogueNumber));
  // startPlus258 stores the start minus 258, which the set flag tells the reader to add back.
  w.PutNumber(startPlus258 ? blockStart - 258 : blockStart);
  if (blockLength >= 0) w.PutNumber(static_cast<uint32_t>(blockLength));
  if (!registers.empty()) {
    uint32_t mask = 0;
    // A 7-bit mask of the registers given; for example {3:5, 1:7} gives mask 10.
    for (auto& r : registers) mask |= 1u << r.first;
    w.PutBits(mask, 7);
    // Values follow in register order 0 to 6, whatever the vector order, so {3:5, 1:7} writes 7
    // then 5.
    for (int i = 0; i < 7; ++i) {
      for (auto& r : registers) {
        if (r.first == i) w.PutNumber(r.second);
      }
    }
  }
  // An empty bytecode writes neither a size nor bytes; global data, when flagged, always writes
  // its size, even zero.
  if (!bytecode.empty()) {
    w.PutNumber(static_cast<uint32_t>(bytecode.size()));
    for (uint8_t b : bytecode) w.PutByte(b);
  }
  if (hasGlobalData) {
    w.PutNumber(static_cast<uint32_t>(globalData.size()));
    for (uint8_t b : globalData) w.PutByte(b);
  }
  return w.Bytes();
}

}  // namespace lz_stream
