// Filter definitions in LZ streams and the flush that applies them: catalogue
// reuse, chains, persistent data, blocks beyond the unwritten part of the window,
// blocks that wrap the window end or cross solid entries, and rejected definitions.
#include <gtest/gtest.h>

#include <functional>

#include "support/lz_stream_builder.h"
#include "support/memory_unpack_stream.h"
#include "unpack/unpacker.h"

using namespace lz_stream;

namespace {

enum Op : uint32_t { MOV = 0, CMP = 1, ADD = 2, INC = 6, XOR = 9, JB = 15, RET = 22 };

// In place: every byte of the block combined with `value` by `op` (XOR or ADD).
Bytes BytewiseProgram(uint32_t op, uint8_t value) {
  FilterCodeBuilder b;
  b.Op(MOV, false, Reg(0), Imm(0));
  b.Op(op, true, Mem(0), Imm(value));
  b.Op(INC, false, Reg(0));
  b.Op(CMP, false, Reg(0), Reg(4));
  b.Op(JB, false, Target(1));
  b.Op(RET);
  return b.Finish();
}

struct Harness {
  MemoryUnpackStream stream;
  Unpacker unpacker{&stream};
  Harness() { unpacker.PrepareWindow(nullptr); }
  Bytes Decode(const Bytes& packed, int64_t expected, bool solid = false) {
    stream.output.clear();
    stream.SetPacked(packed);
    unpacker.SetExpectedSize(expected);
    unpacker.DecodeEntry(29, solid);
    return stream.output;
  }
};

Bytes Sequence(size_t n, uint8_t start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i);
  return b;
}

void Xor(Bytes& b, size_t from, size_t n, uint8_t v) {
  for (size_t i = from; i < from + n; ++i) b[i] ^= v;
}

}  // namespace

TEST(UnpackFilterScheduleTest, FilterAppliesToItsBlockOnly) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  Bytes data = Sequence(20);
  b.Literals({data.begin(), data.begin() + 2});
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockStart = 1;  // output position 3
  def.blockLength = 8;
  def.bytecode = BytewiseProgram(XOR, 0xFF);
  b.Filter(def.Flags(), def.Body());
  b.Literals({data.begin() + 2, data.end()});
  b.EndEntry();
  Harness h;
  Bytes expected = data;
  Xor(expected, 3, 8, 0xFF);
  EXPECT_EQ(h.Decode(b.Finish(), 20), expected);
}

TEST(UnpackFilterScheduleTest, ReuseByNumberLastIndexAndLastLength) {
  // Definition 2 names nothing: it reuses the last catalogue index and, without
  // 0x20, the last block length. Definition 3 names catalogue entry 1 by number
  // (written as 2) with its own length. 0x40 adds 258 to the start.
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  FilterDefinition first;
  first.catalogueNumber = 1;
  first.blockLength = 4;
  first.bytecode = BytewiseProgram(XOR, 0x0F);
  FilterDefinition second;
  second.catalogueNumber = 2;
  second.blockLength = 3;
  second.bytecode = BytewiseProgram(ADD, 1);
  FilterDefinition reuse;  // catalogue index 1 again, length 3
  reuse.blockStart = 10;
  FilterDefinition byNumber;
  byNumber.catalogueNumber = 1;
  byNumber.blockStart = 300;
  byNumber.startPlus258 = true;
  byNumber.blockLength = 2;

  Bytes data = Sequence(400, 7);
  b.Filter(first.Flags(), first.Body());
  b.Filter(second.Flags(), second.Body());  // same start (0), after first: no chain (length 3 != 4)
  b.Filter(reuse.Flags(), reuse.Body());
  b.Filter(byNumber.Flags(), byNumber.Body());
  b.Literals(data);
  b.EndEntry();

  Bytes expected = data;
  Xor(expected, 0, 4, 0x0F);
  expected[10] += 1;
  expected[11] += 1;
  expected[12] += 1;
  Xor(expected, 300, 2, 0x0F);
  Harness h;
  Bytes out = h.Decode(b.Finish(), 400);
  // The second filter's block starts inside the first one's, which was written
  // already: it lies behind the border and is never applied.
  EXPECT_EQ(out, expected);
}

TEST(UnpackFilterScheduleTest, ChainOverTheSameBlockWritesOnce) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  FilterDefinition x;
  x.catalogueNumber = 1;
  x.blockStart = 2;
  x.blockLength = 6;
  x.bytecode = BytewiseProgram(XOR, 0xFF);
  FilterDefinition add;
  add.catalogueNumber = 2;
  add.blockStart = 2;
  add.blockLength = 6;  // the first filter's output size
  add.bytecode = BytewiseProgram(ADD, 1);
  b.Filter(x.Flags(), x.Body());
  b.Filter(add.Flags(), add.Body());
  Bytes data = Sequence(12, 1);
  b.Literals(data);
  b.EndEntry();
  Harness h;
  Bytes out = h.Decode(b.Finish(), 12);
  Bytes expected = data;
  for (size_t i = 2; i < 8; ++i) expected[i] = static_cast<uint8_t>((data[i] ^ 0xFF) + 1);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(h.stream.writeCalls, 3);  // before, the chain's output once, after
}

TEST(UnpackFilterScheduleTest, CatalogueNumberZeroDiscardsEverything) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  FilterDefinition pending;
  pending.catalogueNumber = 1;
  pending.blockStart = 5;
  pending.blockLength = 4;
  pending.bytecode = BytewiseProgram(XOR, 0xFF);
  FilterDefinition reset;
  reset.catalogueNumber = 0;
  reset.blockStart = 0;
  reset.blockLength = 2;
  reset.bytecode = BytewiseProgram(ADD, 0x10);
  b.Filter(pending.Flags(), pending.Body());
  b.Filter(reset.Flags(), reset.Body());
  Bytes data = Sequence(10);
  b.Literals(data);
  b.EndEntry();
  Harness h;
  Bytes expected = data;
  expected[0] += 0x10;
  expected[1] += 0x10;
  EXPECT_EQ(h.Decode(b.Finish(), 10), expected);
}

TEST(UnpackFilterScheduleTest, PersistentDataAndExecutionCountReachTheNextRun) {
  // Each run: byte 0 = persistent counter + 1 (kept 4 bytes), byte 1 = execution
  // count from R5, byte 2 = low written size from the global area.
  FilterCodeBuilder p;
  p.Op(MOV, false, Reg(1), MemAbsolute(kFilterGlobalAddress + 64));
  p.Op(INC, false, Reg(1));
  p.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + 64), Reg(1));
  p.Op(MOV, false, MemAbsolute(kFilterGlobalAddress + kGlobalPersistentSize), Imm(4));
  p.Op(MOV, true, MemAbsolute(0), Reg(1));
  p.Op(MOV, true, MemAbsolute(1), Reg(5));
  p.Op(MOV, false, Reg(2), MemAbsolute(kFilterGlobalAddress + kGlobalWrittenLow));
  p.Op(MOV, true, MemAbsolute(2), Reg(2));
  p.Op(RET);

  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockLength = 3;
  def.bytecode = p.Finish();
  b.Filter(def.Flags(), def.Body());
  b.Literals(Bytes(5, 0xAA));
  FilterDefinition again;  // same filter, same length, starting at the decode position
  b.Filter(again.Flags(), again.Body());
  b.Literals(Bytes(5, 0xBB));
  b.Filter(again.Flags(), again.Body());
  b.Literals(Bytes(3, 0xCC));
  b.EndEntry();
  Harness h;
  Bytes out = h.Decode(b.Finish(), 13);
  EXPECT_EQ(out, (Bytes{1, 0, 0, 0xAA, 0xAA, 2, 1, 5, 0xBB, 0xBB, 3, 2, 10}));
}

TEST(UnpackFilterScheduleTest, OutputLargerThanTheExpectedSizeIsWrittenWhole) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockLength = 10;
  def.bytecode = BytewiseProgram(XOR, 1);
  b.Filter(def.Flags(), def.Body());
  Bytes data = Sequence(30);
  b.Literals(data);
  b.EndEntry();
  Harness h;
  Bytes expected(data.begin(), data.begin() + 10);
  Xor(expected, 0, 10, 1);
  EXPECT_EQ(h.Decode(b.Finish(), 5), expected);
}

TEST(UnpackFilterScheduleTest, StandardDeltaFilterInAStream) {
  FilterCodeBuilder stub;
  stub.Op(RET);
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockLength = 6;
  def.registers = {{0, 2}};  // two channels
  def.bytecode = ForgeBytecode(29, 0x0E06077D, stub);
  b.Filter(def.Flags(), def.Body());
  b.Literals({1, 2, 3, 0xFF, 0xFF, 0xFF, 'x'});
  b.EndEntry();
  Harness h;
  EXPECT_EQ(h.Decode(b.Finish(), 7), (Bytes{0xFF, 0x01, 0xFD, 0x02, 0xFA, 0x03, 'x'}));
}

TEST(UnpackFilterScheduleTest, BlockCrossingIntoTheNextSolidEntry) {
  Harness h;
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  Bytes data = Sequence(20, 0x40);
  b.Literals({data.begin(), data.begin() + 3});
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockStart = 2;  // positions 5..14
  def.blockLength = 10;
  def.bytecode = BytewiseProgram(XOR, 0x80);
  b.Filter(def.Flags(), def.Body());
  b.Literals({data.begin() + 3, data.begin() + 10});
  b.EndEntry();
  // The incomplete block is held back: entry 1 ends before it.
  EXPECT_EQ(h.Decode(b.Finish(), 10), Bytes(data.begin(), data.begin() + 5));

  LzStreamBuilder b2 = b;
  b2.Writer() = BitWriter();
  b2.Literals({data.begin() + 10, data.end()});
  b2.EndEntry();
  Bytes expected(data.begin() + 5, data.end());
  Xor(expected, 0, 10, 0x80);
  EXPECT_EQ(h.Decode(b2.Finish(), 15, true), expected);
}

TEST(UnpackFilterScheduleTest, BlockWrappingTheWindowEndIsFilteredWhole) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  b.Literal(0x11);
  size_t produced = 1;
  const size_t defineAt = kWindowSize - 20;
  while (produced + 258 <= defineAt) {
    b.Match(258, 1);
    produced += 258;
  }
  while (produced < defineAt) {
    b.Literal(0x11);
    ++produced;
  }
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockStart = 10;  // window end - 10 .. + 20 past the wrap
  def.blockLength = 30;
  def.bytecode = BytewiseProgram(XOR, 0x33);
  b.Filter(def.Flags(), def.Body());
  Bytes tail = Sequence(100);
  b.Literals(tail);
  b.EndEntry();
  Harness h;
  Bytes out = h.Decode(b.Finish(), static_cast<int64_t>(defineAt + 100));
  ASSERT_EQ(out.size(), defineAt + 100);
  Bytes expected(defineAt, 0x11);
  expected.insert(expected.end(), tail.begin(), tail.end());
  Xor(expected, kWindowSize - 10, 30, 0x33);
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(out[kWindowSize - 11], 9);
  EXPECT_EQ(out[kWindowSize - 10], 10 ^ 0x33);
}

TEST(UnpackFilterScheduleTest, BlockInTheNextWindowPassWaitsForIt) {
  // Defined 1 MB into the entry with a start 3.5 MB ahead: the block lies past the
  // unwritten part of the window (nextWindow), so the flush near the window end
  // must not filter the bytes that sit at its window position in this pass.
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  auto fill = [&](size_t& produced, size_t target, uint8_t v) {
    b.Literal(v);
    ++produced;
    while (produced + 258 <= target) {
      b.Match(258, 1);
      produced += 258;
    }
    while (produced < target) {
      b.Literal(v);
      ++produced;
    }
  };
  size_t produced = 0;
  fill(produced, 1 << 20, 0x21);
  FilterDefinition def;
  def.catalogueNumber = 1;
  def.blockStart = 3584 * 1024;  // output position 4.5 MB
  def.blockLength = 16;
  def.bytecode = BytewiseProgram(XOR, 0xFF);
  b.Filter(def.Flags(), def.Body());
  fill(produced, 4608 * 1024 + 100, 0x22);
  b.EndEntry();
  Harness h;
  Bytes out = h.Decode(b.Finish(), static_cast<int64_t>(produced));
  ASSERT_EQ(out.size(), produced);
  const size_t early = 512 * 1024, late = 4608 * 1024;
  EXPECT_EQ(out[early], 0x21);       // same window position, previous pass: untouched
  EXPECT_EQ(out[late - 1], 0x22);
  EXPECT_EQ(out[late], 0x22 ^ 0xFF);  // the block itself
  EXPECT_EQ(out[late + 15], 0x22 ^ 0xFF);
  EXPECT_EQ(out[late + 16], 0x22);
}

TEST(UnpackFilterScheduleTest, RejectedDefinitionsStopTheEntry) {
  struct Case {
    const char* name;
    std::function<void(FilterDefinition&)> make;
  };
  const Case cases[] = {
      {"catalogue index beyond the catalogue", [](FilterDefinition& d) { d.catalogueNumber = 3; }},
      {"bytecode size 0", [](FilterDefinition& d) { d.bytecode.clear(); }},
      {"global data over 0x1FC0", [](FilterDefinition& d) {
         d.hasGlobalData = true;
         d.globalData.assign(0x1FC1, 0);
       }},
  };
  for (const Case& c : cases) {
    FilterDefinition def;
    def.catalogueNumber = 1;
    def.blockLength = 2;
    def.bytecode = BytewiseProgram(XOR, 1);
    c.make(def);
    LzStreamBuilder b;
    b.StartLzBlock(TableLengths::Uniform());
    b.Literals({1, 2, 3});
    b.Filter(def.Flags(), def.Body());
    b.Literals({4, 5, 6});
    b.EndEntry();
    Harness h;
    EXPECT_EQ(h.Decode(b.Finish(), 6), (Bytes{1, 2, 3})) << c.name;
  }
}

TEST(UnpackFilterScheduleTest, BlocksThatCanNeverCompleteHoldOutputBackSafely) {
  // A block longer than the window is never complete: everything from its start
  // is held back (the CRC check then reports the entry), with no read outside the
  // window or the machine memory and no endless loop.
  for (uint32_t length : {0x400000u, 0xFFFFFFFFu}) {
    LzStreamBuilder b;
    b.StartLzBlock(TableLengths::Uniform());
    FilterDefinition def;
    def.catalogueNumber = 1;
    def.blockStart = 4;
    def.blockLength = length;
    def.bytecode = BytewiseProgram(XOR, 1);
    b.Filter(def.Flags(), def.Body());
    b.Literal(0x5A);
    for (int i = 0; i < 20000; ++i) b.Match(258, 1);
    b.EndEntry();
    Harness h;
    Bytes out = h.Decode(b.Finish(), 1 + 20000 * 258);
    EXPECT_LE(out.size(), size_t{kWindowSize});
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[3], 0x5A);
  }
}
