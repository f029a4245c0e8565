// The filter machine on its own: arbitrary bytecode (compiled and interpreted) or
// one of the native standard filters, with arbitrary registers and data, run twice
// so that persistent global data and disabled programs are exercised too.
//
// Input: byte 0 is the mode (bit 7: run native filter (byte 0 & 7) instead of
// bytecode), bytes 1-2 the bytecode size (little-endian), then the bytecode, then
// up to 7 little-endian register values, then the data block.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "unpack/filter_machine.h"

namespace {

uint32_t Take32(const uint8_t*& p, size_t& left) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && left > 0; ++i, --left) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}

void SetUpGlobals(FilterProgram& program, const uint32_t* regs, uint32_t blockLength) {
  if (program.globalData.Size() < kFilterFixedGlobalSize) {
    program.globalData.Resize(kFilterFixedGlobalSize);
    memset(program.globalData.Data(), 0, kFilterFixedGlobalSize);
  }
  uint8_t* g = program.globalData.Data();
  for (int i = 0; i < 7; ++i) memcpy(g + 4 * i, &regs[i], 4);
  memcpy(g + kGlobalBlockLength, &blockLength, 4);
  memset(g + kGlobalOutputAddress, 0, 4);
  memcpy(program.initRegisters, regs, sizeof(program.initRegisters));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t mode = data[0];
  size_t codeSize = static_cast<size_t>(data[1] | data[2] << 8);
  const uint8_t* p = data + 3;
  size_t left = size - 3;
  if (codeSize > left) codeSize = left;
  const uint8_t* code = p;
  p += codeSize;
  left -= codeSize;
  uint32_t regs[7];
  for (int i = 0; i < 7; ++i) regs[i] = Take32(p, left);

  static FilterMachine* machine = nullptr;
  if (machine == nullptr) machine = new FilterMachine();
  machine->EnsureMemory();
  // Each input starts from a clean memory so that a crash reproduces alone.
  memset(machine->Memory(), 0, kFilterMemorySize + 4);

  FilterProgram program;
  if ((mode & 0x80) != 0) {
    // Stand-in for a recognised standard filter: NATIVE n, RET.
    program.ownCommands.commands = static_cast<FilterCommand*>(MemReallocOrFail(nullptr, 2 * sizeof(FilterCommand)));
    program.ownCommands.capacity = 2;
    program.ownCommands.count = 2;
    memset(program.ownCommands.commands, 0, 2 * sizeof(FilterCommand));
    program.ownCommands.commands[0].opcode = kOpNative;
    program.ownCommands.commands[0].op1.kind = kOperandImmediate;
    program.ownCommands.commands[0].op1.value = mode & 7;
    program.ownCommands.commands[1].opcode = kOpRet;
  } else {
    if (codeSize == 0) return 0;
    machine->CompileFilter(code, static_cast<uint32_t>(codeSize), &program);
  }
  uint32_t blockLength = static_cast<uint32_t>(left);
  if ((mode & 0x80) != 0) regs[4] = blockLength;
  for (int run = 0; run < 2; ++run) {
    machine->LoadMemory(0, p, blockLength);
    SetUpGlobals(program, regs, blockLength);
    machine->ExecuteProgram(&program);
    if (program.outputAddress + program.outputSize >= kFilterMemorySize && program.outputSize != 0) __builtin_trap();
    uint32_t sum = 0;
    const uint8_t* out = machine->Memory() + program.outputAddress;
    for (uint32_t i = 0; i < program.outputSize; ++i) sum += out[i];
    (void)sum;
  }
  program.Free();
  return 0;
}
