// The filter machine: compiles filter bytecode to a command list and runs it on a
// 256 KB memory. Seven well-known programs are recognised by length and CRC-32 and
// run natively.
#pragma once
#include "platform/base.h"
#include "unpack/bit_reader.h"
#include "platform/memory.h"

constexpr uint32_t kFilterMemorySize = 0x40000;
constexpr uint32_t kFilterMemoryMask = kFilterMemorySize - 1;
constexpr uint32_t kFilterGlobalAddress = 0x3C000;
constexpr uint32_t kFilterGlobalSize = 0x2000;
constexpr uint32_t kFilterFixedGlobalSize = 64;
constexpr uint32_t kFilterMaxPersistentSize = 0x1FC0;
constexpr uint32_t kFilterCodeBufferSize = 32768;
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
// Fuzz builds only: looping programs are the common case in random bytecode and
// the full budget made each such input take seconds under the sanitizers.
constexpr int32_t kFilterCommandBudget = 250000;
#else
constexpr int32_t kFilterCommandBudget = 25000000;
#endif

// Offsets in the fixed part of the global area.
constexpr uint32_t kGlobalBlockLength = 0x1C;
constexpr uint32_t kGlobalOutputAddress = 0x20;
constexpr uint32_t kGlobalWrittenLow = 0x24;
constexpr uint32_t kGlobalWrittenHigh = 0x28;
constexpr uint32_t kGlobalExecCount = 0x2C;
constexpr uint32_t kGlobalPersistentSize = 0x30;

enum FilterOpcode : uint8_t {
  kOpMov, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec,
  kOpJmp, kOpXor, kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb,
  kOpJbe, kOpJa, kOpJae, kOpPush, kOpPop, kOpCall, kOpRet, kOpNot,
  kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa, kOpPushf, kOpPopf,
  kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpNone,
  kOpNative,
};

enum StandardFilter : uint32_t {
  kFilterX86Call = 1,
  kFilterX86CallJmp = 2,
  kFilterIa64 = 3,
  kFilterRgb = 4,
  kFilterAudio = 5,
  kFilterDelta = 6,
  kFilterUpperCase = 7,
};

enum FilterOperandKind : uint8_t {
  kOperandNone,
  kOperandRegister,
  kOperandImmediate,
  kOperandMemory,
};

struct FilterOperand {
  uint8_t kind;
  uint8_t reg;        // register number, or the base register of [Rn + offset]
  bool hasBase;       // memory operand with a base register
  uint32_t value;     // the immediate; stores into an immediate land here
  uint32_t offset;    // memory operands
};

struct FilterCommand {
  uint8_t opcode;
  bool byteModeFlag;
  FilterOperand op1;
  FilterOperand op2;
};

// A command list; shared by reference between a catalogue filter and its pending
// applications, so that disabling a failing program is seen by all of them.
struct FilterCommandList {
  FilterCommand* commands = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

struct FilterProgram {
  FilterCommandList ownCommands;
  FilterCommandList* commandRef = nullptr;  // set in pending applications
  ByteArray staticData;
  ByteArray globalData;
  uint32_t initRegisters[7] = {};
  uint32_t outputAddress = 0;
  uint32_t outputSize = 0;

  FilterCommandList& Commands() { return commandRef ? *commandRef : ownCommands; }
  void Free();
};

class FilterMachine {
 public:
  FilterMachine();
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  void EnsureMemory();
  static uint32_t ReadNumber(BitReader& reader);
  void CompileFilter(const uint8_t* code, uint32_t size, FilterProgram* program);
  void ExecuteProgram(FilterProgram* program);
  void LoadMemory(uint32_t address, const uint8_t* bytes, uint32_t count);

  uint8_t* Memory() { return memory; }
  uint32_t ReadWord(uint32_t address) const;
  void WriteWord(uint32_t address, uint32_t value);

  uint32_t registers[8];
  uint32_t flags = 0;

 private:
  bool Interpret(FilterCommand* commands, uint32_t count);
  void RunStandardFilter(uint32_t number);
  void DecodeOperand(bool byteMode, FilterOperand* operand);

  uint8_t* memory = nullptr;
  uint8_t* codeBuffer = nullptr;
  BitReader codeReader;
};
