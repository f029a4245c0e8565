// Filter definitions from the writer, read back by the Unpacker's own parser: every
// number form, the three envelope forms, what the reader refuses, and the catalogue
// mirror across solid and non-solid entries with the x86 and media filters.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "pack/filter_definition.h"
#include "pack/media_filter.h"
#include "pack/x86_filter.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_stream.h"
#include "unpack/unpacker.h"

using lz_stream::Bytes;
using namespace lz_stream;

namespace {

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

// A packed entry of literals with definitions between them.
class EntryBuilder {
 public:
  EntryBuilder() { b.StartLzBlock(TableLengths::Uniform()); }
  void Literals(const Bytes& bytes) { b.Literals(bytes); }
  void Definition(const Bytes& bytes) {
    ASSERT_FALSE(bytes.empty());
    b.Symbol(257);
    for (uint8_t c : bytes) b.Writer().PutByte(c);
  }
  Bytes Finish() {
    b.EndEntry(true);
    return b.Finish();
  }

 private:
  LzStreamBuilder b;
};

struct Decoder {
  MemoryUnpackStream stream;
  Unpacker unpacker{&stream};
  Decoder() { unpacker.PrepareWindow(nullptr); }
  Bytes Decode(const Bytes& packed, size_t expected, bool solid = false) {
    stream.output.clear();
    stream.SetPacked(packed);
    unpacker.SetExpectedSize(int64_t(expected));
    unpacker.DecodeEntry(29, solid);
    return stream.output;
  }
};

Bytes DeltaEncoded(const Bytes& in, uint32_t channels) {
  MediaFilter f;
  f.kind = MediaFilterKind::kDelta;
  f.channels = channels;
  Bytes out(in.size());
  EXPECT_TRUE(EncodeMediaBlock(f, in.data(), out.data(), uint32_t(in.size())));
  return out;
}

}  // namespace

// Stores R0 and R1 over the first 8 bytes of its block, so the output shows the
// registers the reader parsed.
Bytes RegisterDumpProgram() {
  enum : uint32_t { MOV = 0, RET = 22 };
  FilterCodeBuilder b;
  b.Op(MOV, false, MemAbsolute(0), Reg(0));
  b.Op(MOV, false, MemAbsolute(4), Reg(1));
  b.Op(RET);
  return b.Finish();
}

// Block starts, lengths and register values in every form of the variable-length
// number (6, 10, 14, 18 and 34 bits, and starts written less 258), read back by the
// reader: the program runs on exactly the written block with the written registers.
TEST(PackFilterDefinitionTest, ReaderParsesEveryNumberForm) {
  struct Case {
    uint32_t start;
    uint32_t length;
    uint32_t r0, r1;
    bool plus258;
  } cases[] = {
      {0, 100, 3, 200, false},
      {9, 16, 0xFFFFFF80u, 40000, false},
      {255, 300, 0x12345678u, 15, false},
      {258, 70000, 16, 255, true},
      {300, 8, 256, 65535, true},
      {513, 255, 65536, 0xFFFFFF00u, true},
      {514, 256, 0xFFFFFFFFu, 1, false},
      {70000, 1000, 7, 0x80000000u, false},
  };
  Bytes code = RegisterDumpProgram();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
    Bytes before = RandomBytes(c.start, c.start);
    Bytes block = RandomBytes(c.length, c.length);
    Bytes after = RandomBytes(50, 1);
    FilterCatalogue catalogue;
    uint32_t regs[7] = {c.r0, c.r1};
    Bytes def = catalogue.Define(code.data(), uint32_t(code.size()), c.start, c.length, 0x03, regs);
    ASSERT_FALSE(def.empty());
    EXPECT_EQ((def[0] & 0x40) != 0, c.plus258);
    EntryBuilder e;
    e.Definition(def);
    e.Literals(before);
    e.Literals(block);
    e.Literals(after);
    Bytes expected = before;
    for (int i = 0; i < 4; ++i) {
      block[i] = uint8_t(c.r0 >> (8 * i));
      block[4 + i] = uint8_t(c.r1 >> (8 * i));
    }
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), after.begin(), after.end());
    Decoder d;
    EXPECT_TRUE(d.Decode(e.Finish(), expected.size()) == expected);
  }
}

// Bodies of 1..6 bytes (length in the first byte), 7..262 (one length byte) and
// longer (two length bytes), made long by global data, which the standard filters
// ignore: the reader takes exactly the body and decodes the literals after it.
TEST(PackFilterDefinitionTest, ReaderTakesEveryEnvelopeForm) {
  Bytes global(0x1FC0, 0xA7);
  Bytes block = RandomBytes(300, 2);
  Bytes encoded = DeltaEncoded(block, 1);
  FilterCatalogue catalogue;
  EntryBuilder e;
  Bytes expected;
  e.Definition(catalogue.Define(kDeltaFilterCode, sizeof(kDeltaFilterCode), 0, 300, 0x01,
                                std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0}.data()));
  e.Literals(encoded);
  expected.insert(expected.end(), block.begin(), block.end());
  std::set<size_t> bodySizes;
  std::set<int> lengthCodes;
  // No global data; then 0, 1, 255 (up to the largest one-byte form), 256 and the
  // most the reader takes.
  for (int64_t size : {int64_t(-1), int64_t(0), int64_t(1), int64_t(255), int64_t(256), int64_t(0x1FC0)}) {
    FilterDefinitionFields d;
    d.catalogueNumber = 1;
    d.blockLength = 300;
    d.registerMask = 0x01;
    d.registers[0] = 1;
    d.writeGlobal = size >= 0;
    d.globalData = global.data();
    d.globalSize = size >= 0 ? uint32_t(size) : 0;
    Bytes def = FilterDefinitionBytes(d);
    ASSERT_FALSE(def.empty());
    int code = def[0] & 7;
    size_t header = code < 6 ? 1 : code == 6 ? 2 : 3;
    bodySizes.insert(def.size() - header);
    lengthCodes.insert(code);
    e.Definition(def);
    e.Literals(encoded);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_TRUE(lengthCodes.count(5) && lengthCodes.count(6) && lengthCodes.count(7));
  EXPECT_TRUE(bodySizes.count(6) && bodySizes.count(7) && bodySizes.count(262)) << bodySizes.size();
  Decoder d;
  Bytes out = d.Decode(e.Finish(), expected.size());
  EXPECT_TRUE(out == expected);
}

// The reader keeps a 32 KB body and refuses a bytecode or global byte within three
// bytes of its end: with these fields a 32,760-byte bytecode is the largest it takes.
TEST(PackFilterDefinitionTest, RefusesDefinitionsTheReaderRejects) {
  Bytes code(0x10000, 1);
  code[0] = 0;  // check byte wrong: the reader compiles a program that only returns
  FilterDefinitionFields d;
  d.blockLength = 100;
  d.code = code.data();
  for (uint32_t size : {0u, 0x10000u, 32761u}) {
    d.codeSize = size;
    EXPECT_TRUE(FilterDefinitionBytes(d).empty()) << size;
  }
  d.codeSize = 32760;
  Bytes largest = FilterDefinitionBytes(d);
  ASSERT_EQ(largest.size(), 3u + 32765u);
  Bytes block = RandomBytes(100, 4);
  EntryBuilder e;
  e.Definition(largest);
  e.Literals(block);
  e.Literals(block);
  Bytes expected = block;
  expected.insert(expected.end(), block.begin(), block.end());
  Decoder decoder;
  EXPECT_TRUE(decoder.Decode(e.Finish(), expected.size()) == expected);

  d.code = nullptr;
  d.writeGlobal = true;
  d.globalData = code.data();
  d.globalSize = 0x1FC1;
  EXPECT_TRUE(FilterDefinitionBytes(d).empty());
  d.globalSize = 0x1FC0;
  EXPECT_FALSE(FilterDefinitionBytes(d).empty());
}

namespace {

// Code-like bytes: E8 markers followed by small relative targets.
Bytes CallBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    if (i + 5 <= n && rng() % 9 == 0) {
      b[i] = 0xE8;
      uint32_t target = rng() % 50000;
      for (int k = 0; k < 4; ++k) b[i + 1 + k] = uint8_t(target >> (8 * k));
      i += 4;
    } else {
      b[i] = uint8_t(rng() % 40);
    }
  }
  return b;
}

}  // namespace

// The mirror leaves out what the reader already knows: the number of the entry
// used last, the length of an entry's last use, bytecode of an existing entry, and
// registers the reader sets itself. A solid entry goes on with the catalogue; a
// non-solid one starts from nothing, and so must the mirror.
TEST(PackFilterDefinitionTest, CatalogueMirrorFollowsTheReaderAcrossEntries) {
  Decoder d;
  FilterCatalogue catalogue;
  MediaFilter delta;
  delta.kind = MediaFilterKind::kDelta;
  delta.channels = 2;
  MediaFilter rgb;
  rgb.kind = MediaFilterKind::kRgb;
  rgb.stride = 30;

  struct Use {
    int filter;          // 0 x86, 1 delta, 2 rgb
    uint32_t length;
    bool expectNumber;   // flag 0x80
    bool expectLength;   // flag 0x20
    bool expectCode;     // definition carries bytecode
  };
  struct Entry {
    bool solid;
    std::vector<Use> uses;
  } entries[] = {
      {false,
       {{1, 4000, false, true, true},    // first after a reset: the last index (0) is the new entry
        {1, 4000, false, false, false},  // same entry, same length
        {0, 5000, true, true, true},
        {2, 3000, true, true, true},
        {1, 4000, true, false, false},   // back to entry 0 by number; its last length
        {1, 2500, false, true, false}}},
      {true, {{2, 3000, true, false, false}, {0, 6000, true, true, false}}},
      {false, {{0, 6000, false, true, true}, {1, 100, true, true, true}}},
  };
  int seed = 0;
  for (const Entry& entry : entries) {
    if (!entry.solid) catalogue.Reset();
    EntryBuilder e;
    Bytes expected;
    for (const Use& u : entry.uses) {
      SCOPED_TRACE(testing::Message() << "filter " << u.filter << " length " << u.length);
      Bytes block, encoded, def;
      if (u.filter == 0) {
        block = CallBytes(u.length, uint32_t(++seed));
        encoded = block;
        ASSERT_TRUE(EncodeX86Block(encoded.data(), u.length, uint32_t(expected.size())));
        def = catalogue.Define(kX86FilterCode, sizeof(kX86FilterCode), 0, u.length);
      } else {
        const MediaFilter& f = u.filter == 1 ? delta : rgb;
        block = RandomBytes(u.length, uint32_t(++seed));
        encoded.resize(u.length);
        ASSERT_TRUE(EncodeMediaBlock(f, block.data(), encoded.data(), u.length));
        def = MediaFilterDefinition(catalogue, f, 0, u.length);
      }
      ASSERT_FALSE(def.empty());
      EXPECT_EQ((def[0] & 0x80) != 0, u.expectNumber);
      EXPECT_EQ((def[0] & 0x20) != 0, u.expectLength);
      EXPECT_EQ(def.size() > 25, u.expectCode) << def.size();
      e.Definition(def);
      e.Literals(encoded);
      expected.insert(expected.end(), block.begin(), block.end());
    }
    Bytes out = d.Decode(e.Finish(), expected.size(), entry.solid);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}
