// The filter machine: bytecode compiler, interpreter and program runs.
#include "unpack/filter_machine.h"

#include <string.h>

#include "platform/crc32.h"
#include "platform/byte_order.h"

namespace {

// The sign flag is bit 31 itself, so "result & kFlagSign" moves a 32-bit result's sign straight
// into flags. Carry and zero sit in the low bits, where no result bit is copied.
constexpr uint32_t kFlagCarry = 0x1;
constexpr uint32_t kFlagZero = 0x2;
constexpr uint32_t kFlagSign = 0x80000000u;

// Opcode properties: operand count (0..2), byte mode allowed, jump (its immediate
// operand is a command index).
struct OpcodeInfo {
  uint8_t operands;
  bool byteMode;
  bool jump;
};

// Indexed by opcode. The short encoding yields 0..7, and the long one, (v >> 10) - 24 with v >=
// 0x8000, yields 8..39, so every parsed opcode has a row. kOpNative, 40, is only appended directly
// and is never looked up here.
const OpcodeInfo kOpcodeInfo[40] = {
    {2, true, false},   // MOV
    {2, true, false},   // CMP
    {2, true, false},   // ADD
    {2, true, false},   // SUB
    {1, false, true},   // JZ
    {1, false, true},   // JNZ
    {1, true, false},   // INC
    {1, true, false},   // DEC
    {1, false, true},   // JMP
    {2, true, false},   // XOR
    {2, true, false},   // AND
    {2, true, false},   // OR
    {2, true, false},   // TEST
    {1, false, true},   // JS
    {1, false, true},   // JNS
    {1, false, true},   // JB
    {1, false, true},   // JBE
    {1, false, true},   // JA
    {1, false, true},   // JAE
    {1, false, false},  // PUSH
    {1, false, false},  // POP
    {1, false, true},   // CALL
    {0, false, false},  // RET
    {1, true, false},   // NOT
    {2, true, false},   // SHL
    {2, true, false},   // SHR
    {2, true, false},   // SAR
    {1, true, false},   // NEG
    {0, false, false},  // PUSHA
    {0, false, false},  // POPA
    {0, false, false},  // PUSHF
    {0, false, false},  // POPF
    {2, false, false},  // MOVZX
    {2, false, false},  // MOVSX
    {2, true, false},   // XCHG
    {2, true, false},   // MUL
    {2, true, false},   // DIV
    {2, true, false},   // ADC
    {2, true, false},   // SBB
    {0, false, false},  // (none)
};

// A program matches a row when both its byte length and its CRC-32 equal the row's. It then
// compiles to one native command carrying that row's number.
struct StandardFilterRow {
  uint32_t length;
  uint32_t crc;
  uint32_t number;
};

// Tried in this order.
const StandardFilterRow kStandardFilters[7] = {
    {53, 0xAD576887, kFilterX86Call},  {57, 0x3CD7E57E, kFilterX86CallJmp},
    {120, 0x3769893F, kFilterIa64},    {29, 0x0E06077D, kFilterDelta},
    {149, 0x1C2C5DC8, kFilterRgb},     {216, 0xBC85E701, kFilterAudio},
    {40, 0x46B9C560, kFilterUpperCase},
};

// Grows by a quarter plus 32 commands: 0 -> 32 -> 72 -> 122, so appends stay cheap as lists
// lengthen.
void AppendCommand(FilterCommandList* list, const FilterCommand& command) {
  if (list->count == list->capacity) {
    uint32_t grown = list->capacity + list->capacity / 4 + 32;
    list->commands = static_cast<FilterCommand*>(
        MemReallocOrFail(list->commands, static_cast<size_t>(grown) * sizeof(FilterCommand)));
    list->capacity = grown;
  }
  list->commands[list->count++] = command;
}

// Where an operand lives once resolved for one execution: a 32-bit cell (register
// or the command's own value field) or a machine memory address.
struct ResolvedOperand {
  uint32_t* cell;    // null for memory operands
  uint32_t address;  // memory operands, already masked
};

}  // namespace

// Frees only the owned commands and resets that list, so Commands() falls back to an empty own
// list. A shared list behind commandRef is not freed here, only forgotten.
void FilterProgram::Free() {
  MemFree(ownCommands.commands);
  ownCommands = FilterCommandList();
  commandRef = nullptr;
  staticData.Clear();
  globalData.Clear();
}

// Memory is not allocated here. EnsureMemory must run before ExecuteProgram, ReadWord, WriteWord
// or LoadMemory, since they all dereference it.
FilterMachine::FilterMachine() {
  memset(registers, 0, sizeof(registers));
  codeBuffer = nullptr;
}

FilterMachine::~FilterMachine() {
  MemFree(memory);
  MemFree(codeBuffer);
}

void FilterMachine::EnsureMemory() {
  if (memory != nullptr) return;
  // The 4 extra bytes keep a 32-bit load or store at any masked address inside the block: at
  // 0x3FFFF it touches bytes up to 0x40002.
  memory = static_cast<uint8_t*>(MemReallocOrFail(nullptr, kFilterMemorySize + 4));
  // Zero-filled: a filter may read memory that no run loaded, and damaged streams
  // should decode the same way every time.
  memset(memory, 0, kFilterMemorySize + 4);
}

// Addresses wrap modulo the 256 KB memory, so any 32-bit value is usable: 0x40010 reads at 0x10.
uint32_t FilterMachine::ReadWord(uint32_t address) const {
  return LoadLe32(memory + (address & kFilterMemoryMask));
}

void FilterMachine::WriteWord(uint32_t address, uint32_t value) {
  StoreLe32(memory + (address & kFilterMemoryMask), value);
}

void FilterMachine::LoadMemory(uint32_t address, const uint8_t* bytes, uint32_t count) {
  // An address past the memory copies nothing, and a source already at its destination needs no
  // move. The count is cut to the room left, so 0x100 bytes at 0x3FF80 copy only 0x80. memmove
  // tolerates a source overlapping machine memory.
  if (address >= kFilterMemorySize || bytes == memory + address) return;
  uint32_t room = kFilterMemorySize - address;
  memmove(memory + address, bytes, count < room ? count : room);
}

// A 2-bit tag selects the form. 00 is a 4-bit value (6 bits in all). 01 is an 8-bit value (10
// bits), except that when its top four bits are zero the next 8 bits form 0xFFFFFFxx (14 bits). 10
// is 16 bits, and 11 is 32 bits, high half first. Example: 01 0000 11111110 gives 0xFFFFFFFE.
uint32_t FilterMachine::ReadNumber(BitReader& reader) {
  uint32_t v = reader.PeekBits16();
  switch (v & 0xC000) {
    case 0x0000:
      reader.SkipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        reader.SkipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      reader.SkipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      reader.SkipBits(2);
      return reader.ReadBits(16);
    default: {
      reader.SkipBits(2);
      uint32_t high = reader.ReadBits(16);
      return (high << 16) | reader.ReadBits(16);
    }
  }
}

// 1rrr is register r (4 bits). 00 is an immediate: 8 raw bits in byte mode, otherwise a ReadNumber
// value. 010rrr is [r], 0110rrr plus a number is [r + offset], and 0111 plus a number is [offset].
// Fields are cleared first so unused ones stay zero in the command.
void FilterMachine::DecodeOperand(bool byteMode, FilterOperand* operand) {
  uint32_t v = codeReader.PeekBits16();
  operand->hasBase = false;
  operand->value = 0;
  operand->offset = 0;
  operand->reg = 0;
  if ((v & 0x8000) != 0) {
    operand->kind = kOperandRegister;
    operand->reg = static_cast<uint8_t>((v >> 12) & 7);
    codeReader.SkipBits(4);
  } else if ((v & 0xC000) == 0) {
    operand->kind = kOperandImmediate;
    if (byteMode) {
      operand->value = (v >> 6) & 0xFF;
      codeReader.SkipBits(10);
    } else {
      codeReader.SkipBits(2);
      operand->value = ReadNumber(codeReader);
    }
  } else {
    operand->kind = kOperandMemory;
    if ((v & 0x2000) == 0) {
      operand->reg = static_cast<uint8_t>((v >> 10) & 7);
      operand->hasBase = true;
      codeReader.SkipBits(6);
    } else if ((v & 0x1000) == 0) {
      operand->reg = static_cast<uint8_t>((v >> 9) & 7);
      operand->hasBase = true;
      codeReader.SkipBits(7);
      operand->offset = ReadNumber(codeReader);
    } else {
      codeReader.SkipBits(4);
      operand->offset = ReadNumber(codeReader);
    }
  }
}

void FilterMachine::CompileFilter(const uint8_t* code, uint32_t size, FilterProgram* program) {
  // The reader may run past the copied bytes while it decodes the last command,
  // and the loop runs to `size`, which can exceed the copy: the buffer covers the
  // largest bytecode (under 0x10000 bytes) with everything past the copy zero.
  constexpr uint32_t kCodeArea = 0x10000 + kBitReaderPadding;
  if (codeBuffer == nullptr) codeBuffer = static_cast<uint8_t*>(MemReallocOrFail(nullptr, kCodeArea));
  uint32_t copied = size < kFilterCodeBufferSize ? size : kFilterCodeBufferSize;
  memcpy(codeBuffer, code, copied);
  memset(codeBuffer + copied, 0, kCodeArea - copied);
  codeReader.buffer = codeBuffer;
  codeReader.Rewind();
  // Parsing stops once the reader's byte position reaches this bound, which keeps every read
  // inside the zero-filled code area.
  uint32_t parseSize = size < 0x10000 ? size : 0x10000;

  FilterCommandList* list = &program->ownCommands;
  list->count = 0;
  // The first byte must equal the XOR of all the others. A mismatch, or an empty program, compiles
  // to just the trailing RET.
  uint8_t x = 0;
  for (uint32_t i = 1; i < size; ++i) x ^= code[i];
  // Skips that checksum byte, so parsing starts at bit 8.
  codeReader.SkipBits(8);

  FilterCommand command;
  memset(&command, 0, sizeof(command));
  // A program of a listed length and CRC becomes one native command. Setting parseSize to 0 then
  // skips both static data and command parsing.
  if (size > 0 && x == code[0]) {
    uint32_t crc = ~Crc32Update(0xFFFFFFFFu, code, size);
    for (const StandardFilterRow& row : kStandardFilters) {
      if (row.length == size && row.crc == crc) {
        command.opcode = kOpNative;
        command.op1.kind = kOperandImmediate;
        command.op1.value = row.number;
        AppendCommand(list, command);
        parseSize = 0;
        break;
      }
    }
    // One flag bit announces static data: ReadNumber + 1 bytes, cut short when parsing reaches
    // parseSize. Resize(0) drops bytes from an earlier compile.
    if (parseSize != 0 && codeReader.ReadBits(1) != 0) {
      uint32_t n = ReadNumber(codeReader) + 1;
      program->staticData.Resize(0);
      for (uint32_t i = 0; i < n && codeReader.BytePosition() < parseSize; ++i) {
        program->staticData.Push(static_cast<uint8_t>(codeReader.ReadBits(8)));
      }
    }
    while (codeReader.BytePosition() < parseSize) {
      memset(&command, 0, sizeof(command));
      uint32_t v = codeReader.PeekBits16();
      // A leading 0 gives a 4-bit command (opcodes 0..7). A leading 1 gives a 6-bit one whose
      // value minus 24 is the opcode, e.g. 100000 -> 32 - 24 = 8, JMP.
      if ((v & 0x8000) == 0) {
        command.opcode = static_cast<uint8_t>(v >> 12);
        codeReader.SkipBits(4);
      } else {
        command.opcode = static_cast<uint8_t>((v >> 10) - 24);
        codeReader.SkipBits(6);
      }
      const OpcodeInfo& info = kOpcodeInfo[command.opcode];
      if (info.byteMode) command.byteModeFlag = codeReader.ReadBits(1) != 0;
      if (info.operands >= 1) DecodeOperand(command.byteModeFlag, &command.op1);
      if (info.operands == 2) DecodeOperand(command.byteModeFlag, &command.op2);
      // Immediate jump operands become absolute command indices. Values from 256 up are absolute
      // (300 -> 44). Lower ones are displacements from this command's index: 0..7 as is, 8..15 ->
      // -8..-1, 16..135 -> 8..127, 136..255 -> -128..-9. Example: 20 at command 5 gives 12 + 5 =
      // 17.
      if (info.operands == 1 && info.jump && command.op1.kind == kOperandImmediate) {
        uint32_t d = command.op1.value;
        if (d >= 256) {
          d -= 256;
        } else {
          if (d >= 136)
            d -= 264;
          else if (d >= 16)
            d -= 8;
          else if (d >= 8)
            d -= 16;
          d += list->count;
        }
        command.op1.value = d;
      }
      AppendCommand(list, command);
    }
  }
  // The closing RET means the last parsed command never runs off the end of the list; with the
  // initial stack pointer, it ends the run.
  memset(&command, 0, sizeof(command));
  command.opcode = kOpRet;
  AppendCommand(list, command);
}

void FilterMachine::ExecuteProgram(FilterProgram* program) {
  // Only r0..r6 come from the program. r7 is the stack pointer, set to the top of memory so the
  // first push lands at 0x3FFFC.
  memcpy(registers, program->initRegisters, sizeof(program->initRegisters));
  // Global data goes first at kFilterGlobalAddress and static data right after it, both within the
  // 0x2000-byte area: 0x1F00 bytes of globals leave 0x100 for static data.
  uint32_t g = program->globalData.Size() < kFilterGlobalSize ? static_cast<uint32_t>(program->globalData.Size())
                                                              : kFilterGlobalSize;
  if (g != 0) memcpy(memory + kFilterGlobalAddress, program->globalData.Data(), g);
  uint32_t staticRoom = kFilterGlobalSize - g;
  uint32_t s = program->staticData.Size() < staticRoom ? static_cast<uint32_t>(program->staticData.Size())
                                                        : staticRoom;
  if (s != 0) memcpy(memory + kFilterGlobalAddress + g, program->staticData.Data(), s);
  registers[7] = kFilterMemorySize;
  flags = 0;

  FilterCommandList& list = program->Commands();
  // Interpret returns false only when its command budget runs out.
  if (!Interpret(list.commands, list.count) && list.count != 0) {
    // A program that ran out of budget is disabled for good.
    memset(&list.commands[0], 0, sizeof(FilterCommand));
    list.commands[0].opcode = kOpRet;
  }

  // Both words are masked to the memory size. An output reaching the end of memory becomes empty:
  // address 0x3F000 with size 0x1000 sums to 0x40000 and gives 0, 0.
  uint32_t address = ReadWord(kFilterGlobalAddress + kGlobalOutputAddress) & kFilterMemoryMask;
  uint32_t size = ReadWord(kFilterGlobalAddress + kGlobalBlockLength) & kFilterMemoryMask;
  if (address + size >= kFilterMemorySize) {
    address = 0;
    size = 0;
  }
  program->outputAddress = address;
  program->outputSize = size;

  program->globalData.Resize(0);
  // The cap of 0x1FC0 keeps the fixed 64 bytes plus the persistent part within the 0x2000-byte
  // global area. A size of 0 leaves globalData empty.
  uint32_t keep = ReadWord(kFilterGlobalAddress + kGlobalPersistentSize);
  if (keep > kFilterMaxPersistentSize) keep = kFilterMaxPersistentSize;
  if (keep > 0) {
    program->globalData.Resize(kFilterFixedGlobalSize + keep);
    memcpy(program->globalData.Data(), memory + kFilterGlobalAddress, kFilterFixedGlobalSize + keep);
  }
}

// Runs from index 0 until a RET finds no return address in range or a jump leaves the list (both
// return true), or the budget runs out (false). Every command costs a unit, but only jumps and RET
// test it; only they can move the index backwards.
bool FilterMachine::Interpret(FilterCommand* commands, uint32_t count) {
  if (count == 0) return true;
  int32_t budget = kFilterCommandBudget;
  uint32_t index = 0;
  uint32_t* const r = registers;
  uint8_t* const mem = memory;

  for (;;) {
    FilterCommand& cmd = commands[index];
    ResolvedOperand a = {nullptr, 0};
    ResolvedOperand b = {nullptr, 0};
    // Resolve both operands first: an instruction that changes a base register
    // still stores through the address it had on entry.
    auto resolve = [&](FilterOperand& op, ResolvedOperand& out) {
      switch (op.kind) {
        case kOperandRegister:
          out.cell = &r[op.reg];
          break;
        case kOperandImmediate:
        case kOperandNone:
          out.cell = &op.value;
          break;
        default:
          out.cell = nullptr;
          // Memory operands resolve to a masked address, so any base plus offset lands inside the
          // memory.
          out.address = ((op.hasBase ? r[op.reg] : 0) + op.offset) & kFilterMemoryMask;
          break;
      }
    };
    resolve(cmd.op1, a);
    resolve(cmd.op2, b);
    const bool byteMode = cmd.byteModeFlag;
    // In byte mode a register or immediate yields its low byte and memory a single byte. Otherwise
    // the operand yields 32 bits, read little-endian from memory.
    auto get = [&](const ResolvedOperand& op) -> uint32_t {
      if (op.cell != nullptr) return byteMode ? (*op.cell & 0xFF) : *op.cell;
      return byteMode ? mem[op.address] : LoadLe32(mem + op.address);
    };
    // A byte store into a register keeps its upper 24 bits: 0x12345678 given 0xAB becomes
    // 0x123456AB.
    auto set = [&](const ResolvedOperand& op, uint32_t value) {
      if (op.cell != nullptr) {
        *op.cell = byteMode ? ((*op.cell & ~0xFFu) | (value & 0xFF)) : value;
      } else if (byteMode) {
        mem[op.address] = static_cast<uint8_t>(value);
      } else {
        StoreLe32(mem + op.address, value);
      }
    };
    // Ignores byte mode. MOVZX and MOVSX use it to widen into all 32 bits of the destination.
    auto set32 = [&](const ResolvedOperand& op, uint32_t value) {
      if (op.cell != nullptr)
        *op.cell = value;
      else
        StoreLe32(mem + op.address, value);
    };
    auto zeroOrSign = [](uint32_t value) -> uint32_t { return value == 0 ? kFlagZero : (value & kFlagSign); };
    auto push = [&](uint32_t value) {
      r[7] -= 4;
      StoreLe32(mem + (r[7] & kFilterMemoryMask), value);
    };

    bool jump = false;
    uint32_t target = 0;
    switch (cmd.opcode) {
      case kOpMov:
        set(a, get(b));
        break;
      case kOpCmp: {
        uint32_t v1 = get(a);
        uint32_t result = v1 - get(b);
        // Carry marks a borrow, seen as result > v1: 3 - 5 = 0xFFFFFFFE sets carry and sign. Equal
        // operands set only zero.
        flags = result == 0 ? kFlagZero : ((result > v1 ? kFlagCarry : 0) | (result & kFlagSign));
        break;
      }
      case kOpAdd: {
        uint32_t v1 = get(a);
        uint32_t result = v1 + get(b);
        if (byteMode) result &= 0xFF;
        // In byte mode the sum is masked before the test, so a carry out of bit 7 shows as result
        // < v1 (0xF0 + 0x20 -> 0x10). Sign then comes from bit 7.
        uint32_t signBit = byteMode ? 0x80 : 0x80000000u;
        flags = (result < v1 ? kFlagCarry : 0) | (result == 0 ? kFlagZero : ((result & signBit) ? kFlagSign : 0));
        set(a, result);
        break;
      }
      case kOpSub: {
        uint32_t v1 = get(a);
        uint32_t result = v1 - get(b);
        flags = result == 0 ? kFlagZero : ((result > v1 ? kFlagCarry : 0) | (result & kFlagSign));
        set(a, result);
        break;
      }
      case kOpJz:
        jump = (flags & kFlagZero) != 0;
        break;
      case kOpJnz:
        jump = (flags & kFlagZero) == 0;
        break;
      case kOpInc: {
        uint32_t result = get(a) + 1;
        if (byteMode) result &= 0xFF;
        set(a, result);
        flags = zeroOrSign(result);
        break;
      }
      case kOpDec: {
        uint32_t result = get(a) - 1;
        set(a, result);
        flags = zeroOrSign(result);
        break;
      }
      case kOpJmp:
        jump = true;
        break;
      case kOpXor: {
        uint32_t result = get(a) ^ get(b);
        flags = zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpAnd: {
        uint32_t result = get(a) & get(b);
        flags = zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpOr: {
        uint32_t result = get(a) | get(b);
        flags = zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpTest:
        flags = zeroOrSign(get(a) & get(b));
        break;
      case kOpJs:
        jump = (flags & kFlagSign) != 0;
        break;
      case kOpJns:
        jump = (flags & kFlagSign) == 0;
        break;
      case kOpJb:
        jump = (flags & kFlagCarry) != 0;
        break;
      case kOpJbe:
        jump = (flags & (kFlagCarry | kFlagZero)) != 0;
        break;
      case kOpJa:
        jump = (flags & (kFlagCarry | kFlagZero)) == 0;
        break;
      case kOpJae:
        jump = (flags & kFlagCarry) == 0;
        break;
      case kOpPush: {
        // PUSH has no byte mode: the full 32-bit value.
        uint32_t value = get(a);
        push(value);
        break;
      }
      case kOpPop: {
        uint32_t value = LoadLe32(mem + (r[7] & kFilterMemoryMask));
        set(a, value);
        r[7] += 4;
        break;
      }
      case kOpCall:
        push(index + 1);
        jump = true;
        break;
      case kOpRet: {
        // r7 starts at kFilterMemorySize, so a RET with nothing pushed ends the run normally. A
        // popped index outside the list ends it as well.
        if (r[7] >= kFilterMemorySize) return true;
        uint32_t t = LoadLe32(mem + (r[7] & kFilterMemoryMask));
        if (t >= count) return true;
        if (--budget <= 0) return false;
        r[7] += 4;
        index = t;
        continue;
      }
      case kOpNot:
        set(a, ~get(a));
        break;
      case kOpShl: {
        uint32_t v1 = get(a);
        uint32_t v2 = get(b);
        uint32_t result = v1 << (v2 & 31);
        // Carry is the last bit shifted out, bit 32 - n of the original. 0x80000000 << 1 gives 0,
        // with carry and zero set.
        uint32_t carry = ((v1 << ((v2 - 1) & 31)) & 0x80000000u) ? kFlagCarry : 0;
        flags = carry | zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpShr: {
        uint32_t v1 = get(a);
        uint32_t v2 = get(b);
        uint32_t result = v1 >> (v2 & 31);
        // Carry is bit n - 1 of the original, the last bit shifted out: 3 >> 1 gives 1 with carry.
        uint32_t carry = (v1 >> ((v2 - 1) & 31)) & 1;
        flags = carry | zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpSar: {
        uint32_t v1 = get(a);
        uint32_t v2 = get(b);
        uint32_t result = static_cast<uint32_t>(static_cast<int32_t>(v1) >> (v2 & 31));
        uint32_t carry = (v1 >> ((v2 - 1) & 31)) & 1;
        flags = carry | zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpNeg: {
        uint32_t result = 0u - get(a);
        flags = result == 0 ? kFlagZero : (kFlagCarry | (result & kFlagSign));
        set(a, result);
        break;
      }
      case kOpPusha: {
        // Stores r0 at r7 - 4 down to r7 itself at r7 - 32, then lowers r7 by 32.
        for (uint32_t i = 0; i < 8; ++i) {
          StoreLe32(mem + ((r[7] - 4 - 4 * i) & kFilterMemoryMask), r[i]);
        }
        r[7] -= 32;
        break;
      }
      case kOpPopa: {
        uint32_t s = r[7];
        // Reads back in reverse from the stack top s. r7 takes its saved pre-PUSHA value, which is
        // s + 32, so no separate stack adjustment is needed.
        for (uint32_t i = 0; i < 8; ++i) r[7 - i] = LoadLe32(mem + ((s + 4 * i) & kFilterMemoryMask));
        break;
      }
      case kOpPushf:
        push(flags);
        break;
      case kOpPopf:
        flags = LoadLe32(mem + (r[7] & kFilterMemoryMask));
        r[7] += 4;
        break;
      case kOpMovzx: {
        // MOVZX and MOVSX always read one byte from the source. Their byte-mode flag is never
        // parsed, so it stays false.
        uint32_t low = b.cell != nullptr ? (*b.cell & 0xFF) : mem[b.address];
        set32(a, low);
        break;
      }
      case kOpMovsx: {
        uint32_t low = b.cell != nullptr ? (*b.cell & 0xFF) : mem[b.address];
        set32(a, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(low))));
        break;
      }
      case kOpXchg: {
        uint32_t t = get(a);
        set(a, get(b));
        set(b, t);
        break;
      }
      case kOpMul:
        set(a, get(a) * get(b));
        break;
      case kOpDiv: {
        uint32_t divisor = get(b);
        // Division by zero leaves the destination unchanged. MUL and DIV leave flags untouched.
        if (divisor != 0) set(a, get(a) / divisor);
        break;
      }
      case kOpAdc: {
        uint32_t v1 = get(a);
        uint32_t carryIn = flags & kFlagCarry;
        uint32_t result = v1 + get(b) + carryIn;
        if (byteMode) result &= 0xFF;
        // A full 32-bit wrap with a carry-in returns v1 itself, hence the equality case: 5 +
        // 0xFFFFFFFF + 1 = 5, with carry.
        uint32_t carry = (result < v1 || (result == v1 && carryIn != 0)) ? kFlagCarry : 0;
        flags = carry | zeroOrSign(result);
        set(a, result);
        break;
      }
      case kOpSbb: {
        uint32_t v1 = get(a);
        uint32_t carryIn = flags & kFlagCarry;
        uint32_t result = v1 - get(b) - carryIn;
        if (byteMode) result &= 0xFF;
        uint32_t carry = (result > v1 || (result == v1 && carryIn != 0)) ? kFlagCarry : 0;
        flags = carry | zeroOrSign(result);
        set(a, result);
        break;
      }
      // Only a matched standard program produces this command, with its filter number in
      // op1.value.
      case kOpNative:
        RunStandardFilter(cmd.op1.value);
        break;
      default:
        // 39 and anything unknown do nothing.
        break;
    }
    // The target is the operand's value: for immediates, the absolute index fixed at compile time;
    // otherwise a register or memory word. A target outside the list ends the run successfully.
    if (jump) {
      target = get(a);
      if (target >= count) return true;
      if (--budget <= 0) return false;
      index = target;
      continue;
    }
    --budget;
    ++index;
  }
}
