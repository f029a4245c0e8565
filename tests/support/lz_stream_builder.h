// Hand-built packed streams for the LZ decoder: block headers, every symbol class,
// end marks and filter definitions, written exactly the way the decoder reads
// them. Also builders for filter definitions and filter bytecode.
#pragma once
#include <stdint.h>

#include <vector>

#include "bit_writer.h"

namespace lz_stream {

typedef std::vector<uint8_t> Bytes;

// Canonical code of one table, assigned the way the decoder reconstructs it:
// ordered by length, then by symbol.
class CanonicalCode {
 public:
  void Build(const std::vector<uint8_t>& lengths);
  void Put(BitWriter& out, uint32_t symbol) const;  // throws on an absent symbol
  bool Has(uint32_t symbol) const { return symbol < lengths.size() && lengths[symbol] != 0; }

 private:
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};

// 404 code lengths: literal (299), distance (60), low distance (17), repeat length (28).
struct TableLengths {
  std::vector<uint8_t> lengths = std::vector<uint8_t>(404, 0);
  uint8_t& Literal(uint32_t s) { return lengths[s]; }
  uint8_t& Distance(uint32_t s) { return lengths[299 + s]; }
  uint8_t& LowDist(uint32_t s) { return lengths[359 + s]; }
  uint8_t& RepLength(uint32_t s) { return lengths[376 + s]; }
  // Every symbol present: literals 9 bits, distances 6, low distances 5, repeat
  // lengths 5 (incomplete codes, which the decoder accepts).
  static TableLengths Uniform();
};

enum class LengthCoding {
  kPlain,     // one bit-length symbol per length (0..15 relative to the previous set)
  kRunLength  // 16/17 for repeats of the previous length, 18/19 for zero runs
};

class LzStreamBuilder {
 public:
  // A block header: aligns to a byte, bit 15 = 0 (LZ), bit 14 = keep the previous
  // lengths as the base, the 20 bit lengths, then the 404 lengths.
  void StartLzBlock(const TableLengths& tables, bool keepPrevious = false,
                    LengthCoding coding = LengthCoding::kRunLength);
  // Bit lengths of the 20 bit-length symbols (default: all 5 bits).
  void SetBitLengthLengths(const std::vector<uint8_t>& lengths) { bitLengthLengths = lengths; }

  void Literal(uint8_t byte);
  void Literals(const Bytes& bytes);
  // Symbols 271..298 with a distance from the distance table. `length` is the
  // decoded length (including the +1/+2 for long distances). When
  // `useLowRepeat` is set and the low 4 bits equal the last explicit ones, the low
  // distance symbol 16 is written.
  void Match(uint32_t length, uint32_t distance, bool useLowRepeat = false);
  void RepeatLast();                                   // 258
  void RepeatDistance(uint32_t k, uint32_t length);    // 259 + k
  void ShortMatch(uint32_t distance);                  // 263..270, length 2
  void Symbol(uint32_t literalSymbol) { literal.Put(out, literalSymbol); }
  // 256 followed by bit 1: new tables follow within the entry (call StartLzBlock).
  void EndBlockNewTables();
  // 256 followed by 0,0 (keep tables) or 0,1 (next solid entry reads new tables).
  void EndEntry(bool newTablesNext = false);
  // 257 with the envelope: first byte (its low 3 bits are set here from the body
  // length), length bytes and the body.
  void Filter(uint8_t flags, const Bytes& body);

  BitWriter& Writer() { return out; }
  Bytes Finish() const { return out.Bytes(); }

  uint32_t lowDistRepeatLeft() const { return lowDistRepeat; }

 private:
  BitWriter out;
  CanonicalCode literal, distance, lowDist, repLength;
  std::vector<uint8_t> prevLengths = std::vector<uint8_t>(404, 0);
  std::vector<uint8_t> bitLengthLengths = std::vector<uint8_t>(20, 5);
  uint32_t lastLowDist = 0;
  uint32_t lowDistRepeat = 0;
};

// Operands of filter bytecode.
struct Operand {
  enum Kind { kRegister, kImmediate, kMemory, kMemoryOffset, kMemoryAbsolute } kind;
  uint32_t reg = 0;
  uint32_t value = 0;
};
inline Operand Reg(uint32_t n) { return {Operand::kRegister, n, 0}; }
inline Operand Imm(uint32_t v) { return {Operand::kImmediate, 0, v}; }
inline Operand Mem(uint32_t n) { return {Operand::kMemory, n, 0}; }
inline Operand MemOffset(uint32_t n, uint32_t offset) { return {Operand::kMemoryOffset, n, offset}; }
inline Operand MemAbsolute(uint32_t offset) { return {Operand::kMemoryAbsolute, 0, offset}; }
// Jump operand to an absolute command index (encoded as index + 256).
inline Operand Target(uint32_t index) { return {Operand::kImmediate, 0, index + 256}; }

// Filter bytecode assembler. Opcode numbers are those of the machine (0..39).
class FilterCodeBuilder {
 public:
  void StaticData(const Bytes& data) { staticData = data; }
  FilterCodeBuilder& Op(uint32_t opcode, bool byteMode = false);
  FilterCodeBuilder& Op(uint32_t opcode, bool byteMode, Operand a);
  FilterCodeBuilder& Op(uint32_t opcode, bool byteMode, Operand a, Operand b);
  // Raw bits for commands the helpers cannot express.
  BitWriter& Bits() { return commands; }
  // Byte 0 = XOR of the others, then the static-data flag and data, then commands.
  Bytes Finish() const;

 private:
  void PutOperand(BitWriter& w, const Operand& op, bool byteMode);
  BitWriter commands;
  Bytes staticData;
  friend Bytes ForgeBytecode(uint32_t, uint32_t, const FilterCodeBuilder&);
};

// Bytecode of exactly `length` bytes with the given CRC-32 and a valid XOR byte,
// whose commands are those of `program` (ending in RET) and whose static data
// carries the bytes that force the CRC. Used to stand in for the standard filters,
// which are recognised by length and CRC alone.
Bytes ForgeBytecode(uint32_t length, uint32_t crc, const FilterCodeBuilder& program);

// One filter definition (the body after the first byte).
struct FilterDefinition {
  int catalogueNumber = -1;      // >= 0: flag 0x80 with this number (0 resets)
  uint32_t blockStart = 0;       // relative to the decode position
  bool startPlus258 = false;     // flag 0x40: blockStart is written as blockStart - 258
  int64_t blockLength = -1;      // >= 0: flag 0x20
  std::vector<std::pair<int, uint32_t>> registers;  // flag 0x10
  Bytes bytecode;                // written for a new catalogue entry
  bool hasGlobalData = false;    // flag 0x08
  Bytes globalData;

  // The first byte's flag bits (without the length code) and the body.
  uint8_t Flags() const;
  Bytes Body() const;
};

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace lz_stream
