// The escape commands of PPMd blocks as the Unpacker executes them, from hand-made
// streams: the commands our writer never emits (filters, long matches near the
// flush margin, unknown commands, LZ blocks after PPMd ones, continued models),
// escape bytes that persist across blocks and solid entries, the order limits of
// the block header, and damaged PPMd entries seen through the whole extractor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "pack/archive_writer.h"
#include "pack/ppm_encoder.h"
#include "support/extract_fixtures.h"
#include "support/lz_stream_builder.h"
#include "support/memory_entry_source.h"
#include "support/memory_unpack_stream.h"
#include "support/ppm_test_support.h"
#include "unpack/unpacker.h"

namespace {

using lz_stream::FilterCodeBuilder;
using lz_stream::FilterDefinition;
using lz_stream::ForgeBytecode;
using lz_stream::LzStreamBuilder;
using lz_stream::TableLengths;
typedef std::vector<uint8_t> Bytes;

constexpr uint32_t kWindow = 0x400000;

void Append(Bytes* to, const Bytes& from) { to->insert(to->end(), from.begin(), from.end()); }

// The decoder's copy: byte by byte, so short distances repeat.
void Copy(Bytes* out, uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) out->push_back((*out)[out->size() - distance]);
}

// One Unpacker over a sequence of entries, as the extractor drives it.
class Decoder {
 public:
  Decoder() { unpacker.PrepareWindow(nullptr); }
  Bytes Decode(const Bytes& packed, size_t expectedSize, bool solid = false) {
    stream.output.clear();
    stream.SetPacked(packed);
    unpacker.SetExpectedSize(static_cast<int64_t>(expectedSize));
    unpacker.DecodeEntry(29, solid);
    return stream.output;
  }

 private:
  MemoryUnpackStream stream;
  Unpacker unpacker{&stream};
};

// The escape, then the command and its argument bytes.
void Command(PpmBlockEncoder& ppm, std::initializer_list<uint8_t> symbols) {
  ppm.PutRawSymbol(static_cast<uint8_t>(ppm.Escape()));
  for (uint8_t s : symbols) ppm.PutRawSymbol(s);
}

// Each case continues an entry that starts with a PPMd block of order 6 over
// Head(), adding to `packed` and to what it must decode to. True when the case
// ended the entry itself; otherwise the PPMd end mark follows.
struct CommandCase {
  const char* name;
  std::function<bool(PpmBlockEncoder&, Bytes& packed, Bytes& expected)> rest;
};

const Bytes& Head() {
  static const Bytes head = MakePpmSample(SampleKind::kText, 80000, 7);
  return head;
}

const CommandCase kCommandCases[] = {
    {"EscapeThenOneIsTheEscapeByte",
     [](PpmBlockEncoder& ppm, Bytes&, Bytes& expected) -> bool {
       Command(ppm, {1});
       expected.push_back(2);
       return false;
     }},
    {"UnknownCommandIsTheEscapeByteToo",
     [](PpmBlockEncoder& ppm, Bytes&, Bytes& expected) -> bool {
       Command(ppm, {9});
       Command(ppm, {255});
       expected.push_back(2);
       expected.push_back(2);
       return false;
     }},
    {"ShortestAndLongestRun",
     [](PpmBlockEncoder& ppm, Bytes&, Bytes& expected) -> bool {
       Command(ppm, {5, 0});
       Copy(&expected, 1, 4);
       ppm.PutByte('q');
       expected.push_back('q');
       Command(ppm, {5, 255});
       Copy(&expected, 1, 259);
       return false;
     }},
    {"ShortestMatchOverlapsItself",
     [](PpmBlockEncoder& ppm, Bytes&, Bytes& expected) -> bool {
       Command(ppm, {4, 0, 0, 0, 0});  // distance 2, length 32
       Copy(&expected, 2, 32);
       return false;
     }},
    {"LongestMatchFromFarBack",
     [](PpmBlockEncoder& ppm, Bytes&, Bytes& expected) -> bool {
       // Distance 0x01'02'03 + 2 = 66053, length 255 + 32.
       Command(ppm, {4, 0x01, 0x02, 0x03, 0xFF});
       Copy(&expected, 66053, 287);
       return false;
     }},
    {"MatchesLeaveTheLzDistancesAlone",
     [](PpmBlockEncoder& ppm, Bytes& packed, Bytes& expected) -> bool {
       Command(ppm, {4, 0, 0, 98, 8});  // distance 100, length 40
       Copy(&expected, 100, 40);
       ppm.EndBlock();
       // Symbol 258 repeats the last match; the PPMd match is not one, so there
       // is none and nothing is produced.
       LzStreamBuilder lz;
       lz.StartLzBlock(TableLengths::Uniform());
       lz.RepeatLast();
       lz.Literal('z');
       lz.EndEntry();
       Append(&packed, lz.Finish());
       expected.push_back('z');
       return true;
     }},
    {"NewBlockThenLzMatchingIntoPpmOutput",
     [](PpmBlockEncoder& ppm, Bytes& packed, Bytes& expected) -> bool {
       ppm.EndBlock();
       LzStreamBuilder lz;
       lz.StartLzBlock(TableLengths::Uniform());
       lz.Literals({'<', '>'});
       expected.push_back('<');
       expected.push_back('>');
       // Distances count the PPMd bytes like any other output.
       lz.Match(50, 30000);
       Copy(&expected, 30000, 50);
       lz.EndEntry();
       Append(&packed, lz.Finish());
       return true;
     }},
    {"NewBlockContinuingTheModel",
     [](PpmBlockEncoder& ppm, Bytes& packed, Bytes& expected) -> bool {
       ppm.EndBlock();
       // Only an encoder that kept the statistics can write the next block.
       size_t header = packed.size();
       EXPECT_TRUE(ppm.StartBlock(&packed, false, 0, 0));
       EXPECT_EQ(packed[header], 0x80);  // no new model, no new escape
       Bytes more = MakePpmSample(SampleKind::kText, 20000, 8);
       ppm.Put(more.data(), more.size());
       Append(&expected, more);
       ppm.EndEntry();
       return true;
     }},
    {"NewBlockWithANewModelOfAnotherOrder",
     [](PpmBlockEncoder& ppm, Bytes& packed, Bytes& expected) -> bool {
       ppm.EndBlock();
       EXPECT_TRUE(ppm.StartBlock(&packed, true, 22, 2));
       Bytes more = MakePpmSample(SampleKind::kBinary, 20000, 8);
       ppm.Put(more.data(), more.size());
       Append(&expected, more);
       ppm.EndEntry();
       return true;
     }},
};

class PpmEscapeCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PpmEscapeCommand, DecodesInTheUnpacker) {
  PpmBlockEncoder ppm;
  Bytes packed;
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 6, 1));
  ppm.Put(Head().data(), Head().size());
  Bytes expected = Head();
  if (!GetParam().rest(ppm, packed, expected)) ppm.EndEntry();
  Decoder decoder;
  Bytes output = decoder.Decode(packed, expected.size());
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmEscapeCommand, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           return std::string(info.param.name);
                         });

// Escape 3: a filter definition read from PPMd bytes, in each of the three
// envelope sizes, running the standard delta filter over PPMd output.
void PpmFilter(PpmBlockEncoder& ppm, uint8_t flags, const Bytes& body) {
  Command(ppm, {3});
  size_t n = body.size();
  if (n <= 6) {
    ppm.PutRawSymbol(static_cast<uint8_t>(flags | (n - 1)));
  } else if (n <= 262) {
    ppm.PutRawSymbol(static_cast<uint8_t>(flags | 6));
    ppm.PutRawSymbol(static_cast<uint8_t>(n - 7));
  } else {
    ppm.PutRawSymbol(static_cast<uint8_t>(flags | 7));
    ppm.PutRawSymbol(static_cast<uint8_t>(n >> 8));
    ppm.PutRawSymbol(static_cast<uint8_t>(n));
  }
  for (uint8_t b : body) ppm.PutRawSymbol(b);
}

TEST(PpmEscapeFilter, DeltaFilterDefinedFromPpmBytes) {
  const Bytes raw = {1, 2, 3, 0xFF, 0xFF, 0xFF};
  const Bytes filtered = {0xFF, 0x01, 0xFD, 0x02, 0xFA, 0x03};  // two channels
  FilterCodeBuilder stub;
  stub.Op(22);  // RET
  PpmBlockEncoder ppm;
  Bytes packed;
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 6, 1));
  Bytes expected = MakePpmSample(SampleKind::kText, 3000, 2);
  ppm.Put(expected.data(), expected.size());

  // A new catalogue entry: the body is 7..262 bytes (one length byte).
  FilterDefinition first;
  first.catalogueNumber = 1;
  first.blockLength = 6;
  first.registers = {{0, 2}};
  first.bytecode = ForgeBytecode(29, 0x0E06077D, stub);
  ASSERT_GE(first.Body().size(), 7u);
  ASSERT_LE(first.Body().size(), 262u);
  PpmFilter(ppm, first.Flags(), first.Body());
  ppm.Put(raw.data(), raw.size());
  Append(&expected, filtered);

  // The same entry again with global data: a body over 262 bytes (two length bytes).
  FilterDefinition second;
  second.blockStart = 2;
  second.registers = {{0, 2}};
  second.hasGlobalData = true;
  second.globalData = Bytes(300, 0x77);
  ASSERT_GT(second.Body().size(), 262u);
  PpmFilter(ppm, second.Flags(), second.Body());
  ppm.Put((const uint8_t*)"ab", 2);
  ppm.Put(raw.data(), raw.size());
  Append(&expected, {'a', 'b'});
  Append(&expected, filtered);

  // The last entry again, start and length reused: a body of at most 6 bytes, its
  // length in the first byte. The channel count is a register and comes again.
  FilterDefinition third;
  third.registers = {{0, 2}};
  ASSERT_LE(third.Body().size(), 6u);
  PpmFilter(ppm, third.Flags(), third.Body());
  ppm.Put(raw.data(), raw.size());
  Append(&expected, filtered);
  ppm.PutByte('.');
  expected.push_back('.');
  ppm.EndEntry();

  Decoder decoder;
  Bytes output = decoder.Decode(packed, expected.size());
  EXPECT_TRUE(output == expected);
}

// A match may be 287 bytes long, more than the 260 bytes the loop keeps free before
// unwritten output. Here it starts 270 bytes before the window's first unwritten
// byte (no flush is due yet) and would run 17 bytes into it.
TEST(PpmEscapeMatch, LongestMatchAtTheFlushMarginKeepsUnwrittenBytes) {
  PpmBlockEncoder ppm;
  Bytes packed;
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 4, 1));
  Bytes expected = MakePpmSample(SampleKind::kText, 1000, 3);  // the bytes at risk
  ppm.Put(expected.data(), expected.size());
  const size_t matchAt = kWindow - 270;
  Bytes tail = MakePpmSample(SampleKind::kText, 600, 4);
  while (expected.size() + 259 + tail.size() <= matchAt) {
    Command(ppm, {5, 255});
    Copy(&expected, 1, 259);
  }
  while (expected.size() + tail.size() < matchAt) {
    ppm.PutByte('-');
    expected.push_back('-');
  }
  ppm.Put(tail.data(), tail.size());
  Append(&expected, tail);
  ASSERT_EQ(expected.size(), matchAt);
  Command(ppm, {4, 0, 0x02, 0x00, 0xFF});  // distance 514, length 287
  Copy(&expected, 514, 287);
  ppm.PutByte('!');
  expected.push_back('!');
  ppm.EndEntry();

  Decoder decoder;
  Bytes output = decoder.Decode(packed, expected.size());
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(Bytes(output.begin(), output.begin() + 1000) == Bytes(expected.begin(), expected.begin() + 1000));
  EXPECT_TRUE(output == expected);
}

// The escape set by a header (0x40) holds for later blocks without the flag, across
// an LZ entry and into later solid entries; a non-solid entry goes back to 2.
TEST(PpmEscapeByte, ChangedEscapePersistsUntilANonSolidEntry) {
  // 0x55 and 2 in every part: whichever the decoder takes for the escape, the
  // other must come out as data.
  auto part = [](uint32_t seed) {
    Bytes bytes = MakePpmSample(SampleKind::kText, 5000, seed);
    for (size_t i = 7; i < bytes.size(); i += 97) bytes[i] = (i / 97) % 2 ? 0x55 : 0x02;
    return bytes;
  };
  PpmBlockEncoder ppm;
  Decoder decoder;

  Bytes one = part(1), two = part(2);
  Bytes packed;
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 8, 1, 0x55));
  ASSERT_EQ(packed[0], 0xA0 | 0x40 | 7);
  ppm.Put(one.data(), one.size());
  ppm.EndBlock();
  ASSERT_TRUE(ppm.StartBlock(&packed, false, 0, 0));
  ppm.Put(two.data(), two.size());
  ppm.EndEntry();
  Bytes expected = one;
  Append(&expected, two);
  EXPECT_TRUE(decoder.Decode(packed, expected.size()) == expected);

  // A solid LZ entry in between; its end mark asks for a new block header.
  LzStreamBuilder lz;
  lz.StartLzBlock(TableLengths::Uniform());
  lz.Literals({0x55, 0x02, 'L', 'Z'});
  lz.EndEntry(true);
  EXPECT_TRUE(decoder.Decode(lz.Finish(), 4, true) == (Bytes{0x55, 0x02, 'L', 'Z'}));

  Bytes three = part(3);
  packed.clear();
  ASSERT_TRUE(ppm.StartBlock(&packed, false, 0, 0));
  ASSERT_EQ(packed[0], 0x80);
  ppm.Put(three.data(), three.size());
  ppm.EndEntry();
  EXPECT_TRUE(decoder.Decode(packed, three.size(), true) == three);

  Bytes four = part(4);
  packed.clear();
  ppm.ResetEscape();
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 8, 1));
  ppm.Put(four.data(), four.size());
  ppm.EndEntry();
  EXPECT_TRUE(decoder.Decode(packed, four.size(), false) == four);
}

TEST(PpmBlockHeader, OrdersAboveSixteenAndOrderOne) {
  const Bytes data = MakePpmSample(SampleKind::kText, 30000, 5);
  struct {
    int order;
    uint8_t code;
  } cases[] = {{2, 1}, {16, 15}, {19, 16}, {64, 31}};
  for (const auto& c : cases) {
    PpmBlockEncoder ppm;
    Bytes packed;
    ASSERT_TRUE(ppm.StartBlock(&packed, true, c.order, 2));
    EXPECT_EQ(packed[0], 0xA0 | c.code) << c.order;
    EXPECT_EQ(packed[1], 1) << c.order;  // memory in MB - 1
    ppm.Put(data.data(), data.size());
    ppm.EndEntry();
    Decoder decoder;
    EXPECT_TRUE(decoder.Decode(packed, data.size()) == data) << c.order;
  }

  // Order 1 fails before anything is decoded and leaves no model: a later solid
  // entry that continues the model fails too, and a new model decodes again.
  Decoder decoder;
  EXPECT_TRUE(decoder.Decode({0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100).empty());
  EXPECT_TRUE(decoder.Decode({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, true).empty());
  PpmBlockEncoder ppm;
  Bytes packed;
  ASSERT_TRUE(ppm.StartBlock(&packed, true, 6, 1));
  ppm.Put(data.data(), data.size());
  ppm.EndEntry();
  EXPECT_TRUE(decoder.Decode(packed, data.size(), true) == data);
}

// Damaged PPMd entries through the whole extractor: a CRC error (exit 3) and no
// file left behind, however the damage shows in the decoder.
class FixedPackedBytes : public EntryCompressor {
 public:
  explicit FixedPackedBytes(Bytes packed) : packed(std::move(packed)) {}
  PackedFormat Format() const override {
    PackedFormat format;
    format.method = 0x35;
    format.dictionaryFlags = 0x00C0;
    return format;
  }
  uint64_t MaxPackedSize(uint64_t) const override { return packed.size(); }
  bool Begin(uint64_t, ByteSink&) override { return true; }
  bool Write(const uint8_t*, size_t, ByteSink&) override { return true; }
  bool End(ByteSink& out) override { return packed.empty() || out.Put(packed.data(), packed.size()); }

 private:
  Bytes packed;
};

const Bytes& DamageData() {
  static const Bytes data = MakePpmSample(SampleKind::kText, 200000, 6);
  return data;
}

const Bytes& GoodPacked() {
  static const Bytes good = [] {
    Bytes packed;
    PpmBlockEncoder ppm;
    ppm.StartBlock(&packed, true, 8, 2);
    ppm.Put(DamageData().data(), DamageData().size());
    ppm.EndEntry();
    return packed;
  }();
  return good;
}

struct DamageCase {
  const char* name;
  std::function<Bytes(const Bytes& good)> damage;
};

const DamageCase kDamageCases[] = {
    {"Half", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + g.size() / 2); }},
    {"AllButTheLastBytes", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 6); }},
    {"HeaderOnly", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 2); }},
    {"GarbageAfterTheHeader",
     [](const Bytes& g) {
       Bytes out(g.begin(), g.begin() + 2);
       uint32_t state = 99;
       while (out.size() < g.size()) {
         state = state * 1103515245u + 12345u;
         out.push_back(static_cast<uint8_t>(state >> 24));
       }
       return out;
     }},
    {"ZerosAfterAThird",
     [](const Bytes& g) {
       Bytes out(g.begin(), g.begin() + g.size() / 3);
       out.resize(g.size(), 0);
       return out;
     }},
    {"OrderOne", [](const Bytes&) { return Bytes{0xA0, 0, 1, 2, 3, 4, 5, 6}; }},
    {"ContinuesAModelThatDoesNotExist", [](const Bytes&) { return Bytes{0x80, 1, 2, 3, 4, 5}; }},
};

class PpmDamagedEntry : public ExtractTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PpmDamagedEntry, EndsWithACrcErrorAndNoFile) {
  const Bytes& data = DamageData();
  std::string path = root + "/damaged.quz";
  {
    ArchiveWriter writer(std::filesystem::path(path).u16string(), PackOptions());
    ASSERT_EQ(writer.Create(), PackStatus::kOk);
    EntryInfo info;
    info.name = u"doc.txt";
    info.size = data.size();
    info.attributes = 0x20;
    MemorySource source(data);
    FixedPackedBytes compressor(GetParam().damage(GoodPacked()));
    ASSERT_EQ(writer.AddFile(info, source, compressor, nullptr), PackStatus::kOk);
    ASSERT_EQ(writer.Finish(), PackStatus::kOk);
  }
  EXPECT_EQ(Run(path), kExitBadCrc);
  EXPECT_FALSE(DestinationHas("doc.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmDamagedEntry, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
