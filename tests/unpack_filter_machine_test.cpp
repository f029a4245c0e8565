// The filter machine: number coding, compiling, every instruction class with its
// flags, the stack, jumps and the command budget, program runs, and the seven
// standard filters recognised by length and CRC-32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "support/lz_stream_builder.h"
#include "unpack/filter_machine.h"

using lz_stream::Bytes;
using lz_stream::FilterCodeBuilder;
using namespace lz_stream;

namespace {

enum Op : uint32_t {
  MOV, CMP, ADD, SUB, JZ, JNZ, INC, DEC, JMP, XOR, AND, OR, TEST, JS, JNS, JB, JBE, JA, JAE,
  PUSH, POP, CALL, RET, NOT, SHL, SHR, SAR, NEG, PUSHA, POPA, PUSHF, POPF, MOVZX, MOVSX,
  XCHG, MUL, DIV, ADC, SBB, NOP39
};

constexpr uint32_t C = 1, Z = 2, S = 0x80000000u;

// Runs programs the way a pending filter runs: data block at 0, the fixed global
// part filled in, registers R0..R6 given.
class MachineFixture {
 public:
  MachineFixture() { machine.EnsureMemory(); }
  ~MachineFixture() { program.Free(); }

  void Compile(const Bytes& code) {
    program.Free();
    machine.CompileFilter(code.data(), static_cast<uint32_t>(code.size()), &program);
  }
  void Run(const Bytes& data, std::vector<uint32_t> regs = {}) {
    regs.resize(7, 0);
    if (regs[3] == 0) regs[3] = kFilterGlobalAddress;
    if (regs[4] == 0) regs[4] = static_cast<uint32_t>(data.size());
    machine.LoadMemory(0, data.data(), static_cast<uint32_t>(data.size()));
    if (program.globalData.Size() < 64) program.globalData.Resize(64);
    uint8_t* g = program.globalData.Data();
    memset(g, 0, 64);
    for (int i = 0; i < 7; ++i) Put(g + 4 * i, regs[i]);
    Put(g + kGlobalBlockLength, static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 7; ++i) program.initRegisters[i] = regs[i];
    machine.ExecuteProgram(&program);
  }
  Bytes Output() const {
    const uint8_t* m = const_cast<FilterMachine&>(machine).Memory();
    return Bytes(m + program.outputAddress, m + program.outputAddress + program.outputSize);
  }
  uint32_t R(int i) const { return machine.registers[i]; }

  FilterMachine machine;
  FilterProgram program;

 private:
  static void Put(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
};

Bytes Code(const std::function<void(FilterCodeBuilder&)>& build) {
  FilterCodeBuilder b;
  build(b);
  return b.Finish();
}

}  // namespace

TEST(UnpackFilterMachineTest, ReadNumberForms) {
  struct Case {
    uint32_t prefix;
    int prefixBits;
    uint32_t value;
    int totalBits;
  };
  const Case cases[] = {
      {0x0, 2, 0, 6},     {0x0, 2, 15, 6},    {0x1, 2, 16, 10},          {0x1, 2, 255, 10},
      {0x10, 6, 0, 14},   {0x10, 6, 0x7F, 14}, {0x2, 2, 0xBEEF, 18},     {0x3, 2, 0x12345678, 34},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.PutBits(c.prefix, c.prefixBits);
    int payload = c.totalBits - c.prefixBits;
    if (payload == 32) {
      w.PutBits(c.value, 32);
    } else {
      w.PutBits(c.value, payload);
    }
    w.PutBits(0x5, 3);  // what follows must be left alone
    Bytes bytes = w.Bytes();
    bytes.resize(bytes.size() + kBitReaderPadding);
    BitReader r;
    r.buffer = bytes.data();
    uint32_t expected = c.prefixBits == 6 ? 0xFFFFFF00u | c.value : c.value;
    EXPECT_EQ(FilterMachine::ReadNumber(r), expected) << c.value;
    EXPECT_EQ(r.bitOffset, static_cast<uint32_t>(c.totalBits));
    EXPECT_EQ(r.ReadBits(3), 5u);
  }
}

TEST(UnpackFilterMachineTest, InstructionResultsAndFlags) {
  struct Case {
    const char* name;
    std::function<void(FilterCodeBuilder&)> body;  // R0, R1 preset, may set flags first
    uint32_t r0, r1;
    uint32_t expectR0;
    uint32_t expectFlags;
    bool byteMode;
    uint32_t op;
  };
  const Case cases[] = {
      {"ADD carry and zero", nullptr, 0xFFFFFFFF, 1, 0, C | Z, false, ADD},
      {"ADD sign", nullptr, 0x7FFFFFFF, 1, 0x80000000, S, false, ADD},
      {"ADD byte keeps upper bytes", nullptr, 0x123456F0, 0x20, 0x12345610, C, true, ADD},
      {"ADD byte sign from bit 7", nullptr, 0x70, 0x10, 0x80, S, true, ADD},
      {"SUB borrow", nullptr, 1, 2, 0xFFFFFFFF, C | S, false, SUB},
      {"SUB zero", nullptr, 5, 5, 0, Z, false, SUB},
      {"CMP stores nothing", nullptr, 3, 3, 3, Z, false, CMP},
      {"CMP byte compares low bytes", nullptr, 0x101, 0x2, 0x101, C | S, true, CMP},
      {"XOR", nullptr, 0xF0F0, 0xF0F0, 0, Z, false, XOR},
      {"AND sign", nullptr, 0x80000001, 0x80000000, 0x80000000, S, false, AND},
      {"OR", nullptr, 0, 0, 0, Z, false, OR},
      {"TEST stores nothing", nullptr, 1, 2, 1, Z, false, TEST},
      {"SHL by 0 takes C from bit 31 of V1 << 31", nullptr, 1, 0, 1, C, false, SHL},
      {"SHL carry", nullptr, 0x80000001, 1, 2, C, false, SHL},
      {"SHR carry", nullptr, 3, 1, 1, C, false, SHR},
      {"SHR by 31", nullptr, 0x80000000, 31, 1, 0, false, SHR},
      {"SAR shifts the sign in", nullptr, 0x80000000, 4, 0xF8000000, S, false, SAR},
      {"SAR byte mode has no sign", nullptr, 0x80, 4, 0x08, 0, true, SAR},
      {"MUL keeps flags", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 0x10000, 0x10000, 0, C | S,
       false, MUL},
      {"DIV", nullptr, 100, 7, 14, 0, false, DIV},
      {"DIV by zero does nothing", nullptr, 100, 0, 100, 0, false, DIV},
      {"ADC with carry in", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 5, 6, 12, 0, false, ADC},
      {"ADC wraps to zero", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 0xFFFFFFFF, 0, 0, C | Z,
       false, ADC},
      {"ADC equal result keeps carry", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 5, 0xFFFFFFFF,
       5, C, false, ADC},
      {"ADC byte", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 0xFF, 0, 0, C | Z, true, ADC},
      {"SBB with carry in", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 5, 3, 1, 0, false, SBB},
      {"SBB borrow", [](FilterCodeBuilder& b) { b.Op(CMP, false, Reg(2), Imm(1)); }, 0, 0, 0xFFFFFFFF, C | S, false,
       SBB},
      {"MOVZX", nullptr, 0x12345678, 0x1FF, 0xFF, 0, false, MOVZX},
      {"MOVSX", nullptr, 0x12345678, 0x1FF, 0xFFFFFFFF, 0, false, MOVSX},
      {"MOV byte keeps upper bytes", nullptr, 0x11223344, 0xAABBCCDD, 0x112233DD, 0, true, MOV},
  };
  for (const Case& c : cases) {
    // R2 = 0 for the optional CMP that sets C|S first; flags end up in R3.
    Bytes code = Code([&](FilterCodeBuilder& b) {
      b.Op(MOV, false, Reg(0), Imm(c.r0)).Op(MOV, false, Reg(1), Imm(c.r1)).Op(MOV, false, Reg(2), Imm(0));
      if (c.body) c.body(b);
      b.Op(c.op, c.byteMode, Reg(0), Reg(1)).Op(PUSHF).Op(POP, false, Reg(3)).Op(RET);
    });
    MachineFixture f;
    f.Compile(code);
    f.Run(Bytes(16, 0));
    EXPECT_EQ(f.R(0), c.expectR0) << c.name;
    EXPECT_EQ(f.R(3), c.expectFlags) << c.name;
  }
}

TEST(UnpackFilterMachineTest, OneOperandInstructions) {
  struct Case {
    const char* name;
    uint32_t op;
    bool byteMode;
    uint32_t r0;
    uint32_t expectR0;
    uint32_t expectFlags;
  };
  const Case cases[] = {
      {"INC to zero", INC, false, 0xFFFFFFFF, 0, Z},
      {"INC byte", INC, true, 0x1FF, 0x100, Z},
      {"DEC below zero", DEC, false, 0, 0xFFFFFFFF, S},
      {"DEC byte is not masked for the flags", DEC, true, 0x100, 0x1FF, S},
      {"NEG", NEG, false, 5, 0xFFFFFFFB, C | S},
      {"NEG zero", NEG, false, 0, 0, Z},
      {"NOT keeps flags", NOT, false, 0, 0xFFFFFFFF, Z},  // Z from the MOV R2 / TEST below
  };
  for (const Case& c : cases) {
    Bytes code = Code([&](FilterCodeBuilder& b) {
      b.Op(MOV, false, Reg(0), Imm(c.r0)).Op(TEST, false, Reg(2), Reg(2));  // flags = Z
      b.Op(c.op, c.byteMode, Reg(0)).Op(PUSHF).Op(POP, false, Reg(3)).Op(RET);
    });
    MachineFixture f;
    f.Compile(code);
    f.Run(Bytes(16, 0));
    EXPECT_EQ(f.R(0), c.expectR0) << c.name;
    EXPECT_EQ(f.R(3), c.expectFlags) << c.name;
  }
}

TEST(UnpackFilterMachineTest, ConditionalJumps) {
  // For each jump: set flags with CMP a, b; R0 = 1 when the jump was taken.
  struct Case {
    uint32_t op;
    uint32_t a, b;
    bool taken;
  };
  const Case cases[] = {
      {JZ, 1, 1, true},  {JZ, 1, 2, false},  {JNZ, 1, 2, true}, {JNZ, 2, 2, false},
      {JS, 1, 2, true},  {JS, 2, 1, false},  {JNS, 2, 1, true}, {JNS, 1, 2, false},
      {JB, 1, 2, true},  {JB, 2, 1, false},  {JBE, 2, 2, true}, {JBE, 1, 2, true},
      {JBE, 3, 2, false}, {JA, 3, 2, true},  {JA, 2, 2, false}, {JAE, 2, 2, true},
      {JAE, 1, 2, false}, {JMP, 1, 2, true},
  };
  for (const Case& c : cases) {
    Bytes code = Code([&](FilterCodeBuilder& b) {
      b.Op(MOV, false, Reg(1), Imm(c.a)).Op(CMP, false, Reg(1), Imm(c.b));  // 0, 1
      b.Op(c.op, false, Target(5));                                          // 2
      b.Op(MOV, false, Reg(0), Imm(0)).Op(RET);                              // 3, 4
      b.Op(MOV, false, Reg(0), Imm(1)).Op(RET);                              // 5, 6
    });
    MachineFixture f;
    f.Compile(code);
    f.Run(Bytes(4, 0));
    EXPECT_EQ(f.R(0), c.taken ? 1u : 0u) << "opcode " << c.op << " " << c.a << "," << c.b;
  }
}

TEST(UnpackFilterMachineTest, RelativeJumpsCallsAndTheStack) {
  // Relative encodings: 14 jumps 2 back, 2 jumps 2 forward; CALL/RET; PUSHA/POPA
  // restore R7 from the stack; POPF loads any value; PUSH/POP round trip.
  Bytes code = Code([](FilterCodeBuilder& b) {
    b.Op(INC, false, Reg(0));                            // 0
    b.Op(CMP, false, Reg(0), Imm(10));                   // 1
    b.Op(JNZ, false, Imm(14));                           // 2: back to 0
    b.Op(JMP, false, Imm(2));                            // 3: forward to 5
    b.Op(MOV, false, Reg(0), Imm(99));                   // 4: skipped
    b.Op(CALL, false, Target(12));                       // 5
    b.Op(MOV, false, Reg(6), Reg(7));                    // 6: R7 back at 0x40000
    b.Op(PUSHA).Op(MOV, false, Reg(5), Imm(0)).Op(POPA); // 7, 8, 9
    b.Op(PUSH, false, Imm(0x12345678)).Op(RET);          // 10, 11: returns to 0x12345678 >= count: ends
    b.Op(MOV, false, Reg(2), Imm(7));                    // 12
    b.Op(PUSH, false, Imm(0xFFFF0000)).Op(POPF);         // 13, 14
    b.Op(PUSHF).Op(POP, false, Reg(3));                  // 15, 16
    b.Op(RET);                                           // 17: back to 6
  });
  MachineFixture f;
  f.Compile(code);
  f.Run(Bytes(4, 0), {0, 0, 0, 0, 0, 0x55, 0});
  EXPECT_EQ(f.R(0), 10u);
  EXPECT_EQ(f.R(2), 7u);
  EXPECT_EQ(f.R(3), 0xFFFF0000u);
  EXPECT_EQ(f.R(5), 0x55u);  // restored by POPA
  EXPECT_EQ(f.R(6), 0x40000u);
  EXPECT_EQ(f.R(7), 0x40000u - 4);
}

TEST(UnpackFilterMachineTest, OperandsAddressingAndSelfModifyingImmediates) {
  Bytes code = Code([](FilterCodeBuilder& b) {
    b.Op(MOV, false, Reg(0), Imm(0x40010));              // 0
    b.Op(MOV, false, Mem(0), Imm(0xA1B2C3D4));           // 1: [0x40010 & 0x3FFFF] = [0x10]
    b.Op(MOV, true, MemOffset(0, 0xFFFFFFF4), Imm(0x7E));  // 2: [0x40004] -> [4], byte
    b.Op(MOV, false, Reg(4), MemAbsolute(0x11));         // 3: unaligned word read
    b.Op(MOV, false, Reg(1), Imm(3));                    // 4
    b.Op(XCHG, false, Imm(7), Reg(1));                   // 5: stores R1 into its own field
    b.Op(ADD, false, Reg(1), Imm(1));                    // 6
    b.Op(INC, false, Reg(2));                            // 7
    b.Op(CMP, false, Reg(2), Imm(2));                    // 8
    b.Op(JNZ, false, Target(5));                         // 9
    b.Op(RET);
  });
  MachineFixture f;
  f.Compile(code);
  f.Run(Bytes(32, 0));
  Bytes out = f.Output();
  EXPECT_EQ(out[0x10], 0xD4);
  EXPECT_EQ(out[0x13], 0xA1);
  EXPECT_EQ(out[4], 0x7E);
  EXPECT_EQ(f.R(4), 0x00A1B2C3u);
  // Second XCHG saw 3 (stored by the first), not the original 7: R1 = 3 + 1 after.
  EXPECT_EQ(f.R(1), 4u);
}

TEST(UnpackFilterMachineTest, InvalidChecksumGivesAReturnOnlyProgram) {
  Bytes code = Code([](FilterCodeBuilder& b) { b.Op(MOV, true, MemAbsolute(0), Imm(0x41)).Op(RET); });
  code[0] ^= 1;
  MachineFixture f;
  f.Compile(code);
  EXPECT_EQ(f.program.ownCommands.count, 1u);
  f.Run({1, 2, 3});
  EXPECT_EQ(f.Output(), (Bytes{1, 2, 3}));
}

TEST(UnpackFilterMachineTest, EndlessLoopRunsOutOfBudgetAndIsDisabled) {
  Bytes code = Code([](FilterCodeBuilder& b) {
    b.Op(MOV, true, MemAbsolute(0), Imm(0x41));  // 0
    b.Op(JMP, false, Target(1));                 // 1: forever
  });
  MachineFixture f;
  f.Compile(code);
  f.Run({1, 2, 3});
  EXPECT_EQ(f.Output(), (Bytes{0x41, 2, 3}));  // the output window as the program left it
  f.Run({1, 2, 3});
  EXPECT_EQ(f.Output(), (Bytes{1, 2, 3}));  // first command is RET now
}

TEST(UnpackFilterMachineTest, OutputWindowStaticAndPersistentData) {
  // Static data lands after the global data; persistent bytes are kept after a run.
  FilterCodeBuilder b;
  b.StaticData({0xDE, 0xAD, 0xBE, 0xEF});
  b.Op(MOV, false, Reg(0), MemAbsolute(kFilterGlobalAddress + 64));
  b.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + kGlobalPersistentSize), Imm(4));
  b.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + 64), Imm(0x01020304));
  b.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + kGlobalOutputAddress), Imm(2));
  b.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + kGlobalBlockLength), Imm(3));
  b.Op(RET);
  MachineFixture f;
  f.Compile(b.Finish());
  f.Run({9, 8, 7, 6, 5, 4});
  EXPECT_EQ(f.R(0), 0xEFBEADDEu);
  EXPECT_EQ(f.Output(), (Bytes{7, 6, 5}));
  ASSERT_EQ(f.program.globalData.Size(), 68u);
  EXPECT_EQ(f.program.globalData[64], 4);

  // An output window reaching the memory end is replaced by an empty one.
  Bytes code = Code([](FilterCodeBuilder& c) {
    c.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + kGlobalOutputAddress), Imm(0x3FFF0));
    c.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + kGlobalBlockLength), Imm(0x10));
    c.Op(RET);
  });
  MachineFixture g;
  g.Compile(code);
  g.Run({1, 2});
  EXPECT_EQ(g.program.outputAddress, 0u);
  EXPECT_EQ(g.program.outputSize, 0u);
}

// Standard filters: bytecode with the table's length and CRC is run natively; the
// forged programs write 0x41 at address 0 when interpreted, which shows which way
// they ran.
struct StandardCase {
  uint32_t length;
  uint32_t crc;
};
const StandardCase kX86{53, 0xAD576887}, kX86Jmp{57, 0x3CD7E57E}, kIa64{120, 0x3769893F}, kDelta{29, 0x0E06077D},
    kRgb{149, 0x1C2C5DC8}, kAudio{216, 0xBC85E701}, kUpper{40, 0x46B9C560};

Bytes Forged(const StandardCase& c) {
  FilterCodeBuilder b;
  b.Op(MOV, true, MemAbsolute(0), Imm(0x41)).Op(RET);
  return ForgeBytecode(c.length, c.crc, b);
}

TEST(UnpackFilterMachineTest, StandardFiltersAreRecognisedByLengthAndCrc) {
  for (const StandardCase& c : {kX86, kX86Jmp, kIa64, kDelta, kRgb, kAudio, kUpper}) {
    Bytes code = Forged(c);
    MachineFixture f;
    f.Compile(code);
    ASSERT_EQ(f.program.ownCommands.count, 2u) << c.length;
    EXPECT_EQ(f.program.ownCommands.commands[0].opcode, kOpNative);

    // Two bytes of the static data changed the same way: XOR still valid, CRC not.
    Bytes changed = code;
    changed[6] ^= 0x10;
    changed[7] ^= 0x10;
    MachineFixture g;
    g.Compile(changed);
    g.Run(Bytes(8, 0));
    EXPECT_EQ(g.Output()[0], 0x41) << "interpreted " << c.length;
  }
}

TEST(UnpackFilterMachineTest, X86Filters) {
  MachineFixture f;
  f.Compile(Forged(kX86));
  // Marker at byte 9 with address -5: o = 10, becomes 0x1000000 - 5.
  Bytes data(20, 0);
  data[9] = 0xE8;
  uint32_t minus5 = 0xFFFFFFFB;
  memcpy(&data[10], &minus5, 4);
  f.Run(data, {0, 0, 0, 0, 0, 0, 0});
  Bytes expected = data;
  uint32_t converted = 0x1000000 - 5;
  memcpy(&expected[10], &converted, 4);
  EXPECT_EQ(f.Output(), expected);

  // -15 stays; 0x1000000 and above stay; 5 becomes 5 - o; address bytes holding
  // 0xE8 are skipped; a marker in the last four bytes is left; 0xE9 only for filter 2.
  Bytes d2 = {0xE8, 0xF1, 0xFF, 0xFF, 0xFF,  // -15 at o = 1: -14 < 0, stays
              0xE8, 0x00, 0x00, 0x00, 0x01,  // 0x1000000: stays
              0xE8, 0xE8, 0x00, 0x00, 0x00,  // 0xE8 at o = 11 -> 0xDD, not a marker itself
              0xE9, 0x20, 0x00, 0x00, 0x00,  // only filter 2: 0x20 - 16 = 0x10
              0xE8, 0x01, 0x02, 0x03};       // within the last four bytes
  f.Run(d2, {0, 0, 0, 0, 0, 0, 0});
  Bytes e2 = d2;
  e2[11] = 0xDD;
  EXPECT_EQ(f.Output(), e2);

  MachineFixture g;
  g.Compile(Forged(kX86Jmp));
  g.Run(d2, {0, 0, 0, 0, 0, 0, 0});
  e2[16] = 0x10;
  EXPECT_EQ(g.Output(), e2);

  // The file offset comes from R6: 5 at o = 110 becomes -105.
  uint32_t five = 5;
  memcpy(&data[10], &five, 4);
  f.Run(data, {0, 0, 0, 0, 0, 0, 100});
  uint32_t viaOffset = 5u - 110u;
  memcpy(&expected[10], &viaOffset, 4);
  EXPECT_EQ(f.Output(), expected);
}

// The call filters scan eight bytes at a time for their marker bytes; this checks
// them against the plain byte-at-a-time rule on blocks where markers sit at every
// alignment, in runs, in address bytes and in the last bytes of the block.
TEST(UnpackFilterMachineTest, X86FiltersMatchTheByteRuleOnRandomBlocks) {
  auto reference = [](Bytes d, uint32_t fileOffset, bool jumpsToo) {
    if (d.size() < 4) return d;
    for (uint32_t i = 0; i < d.size() - 4;) {
      uint8_t b = d[i++];
      if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
      uint32_t offset = i + fileOffset;
      uint32_t a;
      memcpy(&a, &d[i], 4);
      if (static_cast<int32_t>(a) < 0) {
        if (static_cast<int32_t>(a + offset) >= 0) a += 0x1000000u;
      } else if (a < 0x1000000) {
        a -= offset;
      }
      memcpy(&d[i], &a, 4);
      i += 4;
    }
    return d;
  };
  std::mt19937 rng(11);
  for (bool jumpsToo : {false, true}) {
    MachineFixture f;
    f.Compile(Forged(jumpsToo ? kX86Jmp : kX86));
    for (int round = 0; round < 300; ++round) {
      size_t size = 4 + rng() % (round < 100 ? 40 : 3000);
      uint32_t density = 1 + rng() % 64;  // one marker in `density` bytes
      Bytes data(size);
      for (auto& b : data) {
        uint32_t r = rng();
        b = r % density == 0 ? static_cast<uint8_t>(0xE8 + (r >> 8) % 2)
                             : (r >> 8) % 3 == 0 ? static_cast<uint8_t>(0xE0 + (r >> 10) % 16)
                                                 : static_cast<uint8_t>(r >> 12);
      }
      uint32_t fileOffset = rng() % 3 == 0 ? 0 : rng() % 0x2000000;
      f.Run(data, {0, 0, 0, 0, 0, 0, fileOffset});
      ASSERT_EQ(f.Output(), reference(data, fileOffset, jumpsToo))
          << "round " << round << " size " << size << (jumpsToo ? " E8/E9" : " E8");
    }
  }
}

TEST(UnpackFilterMachineTest, Ia64Filter) {
  MachineFixture f;
  f.Compile(Forged(kIa64));
  // Bundle template 0x10 -> mask 4: slot 2 only (s = 87). Opcode field at bit 124
  // = 5, address field at bit 100 = 0x12345 with F = 0x20 >> 4 = 2.
  auto setBits = [](Bytes& d, size_t base, uint32_t pos, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i) {
      size_t bit = pos + i;
      uint8_t& byte = d[base + bit / 8];
      byte = static_cast<uint8_t>((byte & ~(1u << (bit % 8))) | (((value >> i) & 1) << (bit % 8)));
    }
  };
  Bytes data(64, 0);
  for (size_t p : {size_t{0}, size_t{16}, size_t{32}, size_t{48}}) {
    data[p] = 0x10;
    setBits(data, p, 124, 4, 5);
    setBits(data, p, 100, 20, 0x12345);
  }
  f.Run(data, {0, 0, 0, 0, 0, 0, 0x20});
  Bytes expected = data;
  // Bundles at 0, 16 and 32 (p < 64 - 21); F grows by one per bundle.
  setBits(expected, 0, 100, 20, 0x12343);
  setBits(expected, 16, 100, 20, 0x12342);
  setBits(expected, 32, 100, 20, 0x12341);
  EXPECT_EQ(f.Output(), expected);
  Bytes shortBlock(data.begin(), data.begin() + 20);
  f.Run(shortBlock, {0, 0, 0, 0, 0, 0, 0x20});
  EXPECT_EQ(f.Output(), shortBlock);
}

TEST(UnpackFilterMachineTest, DeltaAndUpperCaseFilters) {
  MachineFixture f;
  f.Compile(Forged(kDelta));
  // Two channels: bytes are written interleaved, each channel a running difference.
  f.Run({1, 2, 3, 0xFF, 0xFF, 0xFF}, {2});
  EXPECT_EQ(f.Output(), (Bytes{0xFF, 0x01, 0xFD, 0x02, 0xFA, 0x03}));
  EXPECT_EQ(f.program.outputAddress, 6u);
  f.Run({1, 2, 3}, {0});  // no channels: nothing written, output still at N
  EXPECT_EQ(f.program.outputAddress, 3u);
  EXPECT_EQ(f.program.outputSize, 3u);

  MachineFixture u;
  u.Compile(Forged(kUpper));
  u.Run({'a', 2, 2, 2, 'a', 'b'});
  EXPECT_EQ(u.Output(), (Bytes{'a', 2, 'A', 'b'}));
}

namespace {

// The RGB and audio filters written from their definitions, for comparison.
Bytes ReferenceRgb(const Bytes& src, uint32_t r0, uint32_t r1) {
  size_t n = src.size();
  Bytes dest(n);
  int width = static_cast<int>(r0) - 3;
  size_t s = 0;
  for (size_t c = 0; c < 3; ++c) {
    int prev = 0;
    for (size_t i = c; i < n; i += 3) {
      int u = static_cast<int>(i) - width;
      int predicted = prev;
      if (u >= 3) {
        int a = dest[u], l = dest[u - 3];
        int p = a + prev - l;
        int pa = std::abs(p - prev), pb = std::abs(p - a), pc = std::abs(p - l);
        predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? a : l);
      }
      prev = (predicted - src[s++]) & 0xFF;
      dest[i] = static_cast<uint8_t>(prev);
    }
  }
  for (size_t i = r1; i + 2 < n; i += 3) {
    dest[i] = static_cast<uint8_t>(dest[i] + dest[i + 1]);
    dest[i + 2] = static_cast<uint8_t>(dest[i + 2] + dest[i + 1]);
  }
  return dest;
}

Bytes ReferenceAudio(const Bytes& src, uint32_t channels) {
  size_t n = src.size();
  Bytes dest(n);
  size_t s = 0;
  for (size_t c = 0; c < channels; ++c) {
    int prevByte = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    unsigned dif[7] = {};
    unsigned count = 0;
    for (size_t i = c; i < n; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      int predicted = ((8 * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      int x = src[s++];
      int value = predicted - x;
      dest[i] = static_cast<uint8_t>(value);
      prevDelta = static_cast<int8_t>(value - prevByte);
      prevByte = value;
      int d = static_cast<int8_t>(x) * 8;
      int candidates[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
      for (int j = 0; j < 7; ++j) dif[j] += static_cast<unsigned>(std::abs(candidates[j]));
      if ((count & 0x1F) == 0) {
        int best = 0;
        for (int j = 1; j < 7; ++j)
          if (dif[j] < dif[best]) best = j;
        for (auto& v : dif) v = 0;
        int* k[3] = {&k1, &k2, &k3};
        if (best > 0) {
          int* target = k[(best - 1) / 2];
          if (best % 2 == 1 && *target >= -16) --*target;
          if (best % 2 == 0 && *target < 16) ++*target;
        }
      }
      ++count;
    }
  }
  return dest;
}

}  // namespace

TEST(UnpackFilterMachineTest, RgbAndAudioFilters) {
  std::mt19937 rng(4);
  Bytes image(3 * 40 * 12);
  for (auto& v : image) v = static_cast<uint8_t>(rng() % 32);
  MachineFixture f;
  f.Compile(Forged(kRgb));
  for (uint32_t r1 : {0u, 1u, 2u}) {
    f.Run(image, {3 * 40 + 3, r1});
    EXPECT_EQ(f.program.outputAddress, image.size());
    EXPECT_EQ(f.Output(), ReferenceRgb(image, 3 * 40 + 3, r1)) << r1;
  }
  f.Run(image, {3 * 40 + 3, 0x80000000u});  // negative R1: nothing but the address
  EXPECT_EQ(f.program.outputAddress, image.size());

  Bytes sound(3000);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(128 + 40 * std::sin(i * 0.05) + rng() % 5);
  MachineFixture a;
  a.Compile(Forged(kAudio));
  for (uint32_t channels : {1u, 2u, 4u}) {
    a.Run(sound, {channels});
    EXPECT_EQ(a.Output(), ReferenceAudio(sound, channels)) << channels;
  }
  // A huge channel count must not spin.
  a.Run(sound, {0xFFFFFFFFu});
  EXPECT_EQ(a.program.outputSize, sound.size());
}
