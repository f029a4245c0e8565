// The LZ/Huffman decoder on hand-built streams: every symbol class, the block
// header forms, end marks, solid continuation, the window wrap and damaged input.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/lz_stream_builder.h"
#include "support/memory_unpack_stream.h"
#include "unpack/decode_table.h"
#include "unpack/unpacker.h"

using lz_stream::Bytes;
using lz_stream::LzStreamBuilder;
using lz_stream::TableLengths;

namespace {

// What the stream means, applied to a plain vector: the expected output of the
// operations a test writes. Positions before the output read as zero (the fresh
// window is zero-filled).
class ReferenceOutput {
 public:
  void Literal(uint8_t b) { out.push_back(b); }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) {
      size_t pos = out.size();
      out.push_back(distance != 0 && distance <= pos ? out[pos - distance] : 0);
    }
  }
  void Match(uint32_t length, uint32_t distance) {
    Push(distance);
    lastDistance = distance;
    lastLength = length;
    Copy(length, distance);
  }
  void RepeatLast() {
    if (lastLength != 0) Copy(lastLength, lastDistance);
  }
  void RepeatDistance(uint32_t k, uint32_t length) {
    uint32_t d = recent[k];
    for (; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = d;
    lastDistance = d;
    lastLength = length;
    Copy(length, d);
  }
  std::vector<uint8_t> out;
  uint32_t recent[4] = {};

 private:
  void Push(uint32_t d) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = d;
  }
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;
};

std::vector<uint8_t> Decode(const Bytes& packed, int64_t expectedSize, size_t chunk = 1u << 30, int version = 29) {
  MemoryUnpackStream stream(packed, chunk);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  unpacker.SetExpectedSize(expectedSize);
  unpacker.DecodeEntry(version, false);
  return stream.output;
}

// A random mix of every LZ symbol class, mirrored in `ref`.
void WriteRandomOps(std::mt19937& rng, LzStreamBuilder& b, ReferenceOutput& ref, int count, uint32_t maxDistance) {
  for (int i = 0; i < count; ++i) {
    uint32_t kind = rng() % 10;
    size_t produced = ref.out.size();
    if (kind < 4 || produced < 2) {
      uint8_t byte = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
      b.Literal(byte);
      ref.Literal(byte);
    } else if (kind < 6) {
      uint32_t limit = static_cast<uint32_t>(std::min<size_t>(produced, maxDistance));
      uint32_t distance = 1 + rng() % limit;
      uint32_t adjust = (distance >= 0x2000) + (distance >= 0x40000);
      uint32_t length = 3 + adjust + rng() % 255;
      bool lowRepeat = rng() % 4 == 0;
      if (b.lowDistRepeatLeft() > 0 && distance > 32) {
        // While the low bits repeat, matches with a slot of 10 or more must keep them.
        continue;
      }
      b.Match(length, distance, lowRepeat);
      ref.Match(length, distance);
    } else if (kind == 6) {
      uint32_t distance = 1 + rng() % std::min<uint32_t>(256, static_cast<uint32_t>(produced));
      b.ShortMatch(distance);
      ref.Match(2, distance);
    } else if (kind == 7) {
      b.RepeatLast();
      ref.RepeatLast();
    } else {
      uint32_t k = rng() % 4;
      uint32_t length = 2 + rng() % 256;
      b.RepeatDistance(k, length);
      ref.RepeatDistance(k, length);
    }
  }
}

}  // namespace

TEST(UnpackLzTest, LiteralsAndEndOfEntry) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  Bytes text = {'q', 'u', 'z', 0, 255, '\n'};
  b.Literals(text);
  b.EndEntry();
  EXPECT_EQ(Decode(b.Finish(), 6), text);
}

TEST(UnpackLzTest, EverySymbolClassMatchesTheReference) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    LzStreamBuilder b;
    ReferenceOutput ref;
    b.StartLzBlock(TableLengths::Uniform(), false,
                   seed % 2 ? lz_stream::LengthCoding::kRunLength : lz_stream::LengthCoding::kPlain);
    WriteRandomOps(rng, b, ref, 3000, 0xFFFF);
    b.EndEntry();
    // Small reads exercise every refill path.
    size_t chunk = seed <= 3 ? 16 : 4096;
    EXPECT_EQ(Decode(b.Finish(), static_cast<int64_t>(ref.out.size()), chunk), ref.out) << "seed " << seed;
  }
}

TEST(UnpackLzTest, SpecialMatchForms) {
  struct Case {
    const char* name;
    void (*write)(LzStreamBuilder&);
    Bytes expected;
  };
  const Case cases[] = {
      {"repeat-last before any match does nothing",
       [](LzStreamBuilder& b) {
         b.Literal('x');
         b.RepeatLast();
         b.Literal('y');
       },
       {'x', 'y'}},
      {"repeated distance still 0 copies bytes onto themselves",
       [](LzStreamBuilder& b) {
         b.Literal('x');
         b.RepeatDistance(2, 3);
       },
       {'x', 0, 0, 0}},
      {"distance 1 length 10 repeats the previous byte",
       [](LzStreamBuilder& b) {
         b.Literal('a');
         b.Match(10, 1);
       },
       Bytes(11, 'a')},
      {"short match then repeat-last",
       [](LzStreamBuilder& b) {
         b.Literals({'a', 'b', 'c'});
         b.ShortMatch(3);
         b.RepeatLast();
       },
       {'a', 'b', 'c', 'a', 'b', 'c', 'a'}},
      {"repeat distance moves the used entry first",
       [](LzStreamBuilder& b) {
         b.Literals({'a', 'b', 'c', 'd'});
         b.ShortMatch(4);        // recent: 4
         b.ShortMatch(1);        // recent: 1 4
         b.RepeatDistance(1, 2); // distance 4, recent: 4 1
         b.RepeatDistance(1, 3); // distance 1
       },
       {'a', 'b', 'c', 'd', 'a', 'b', 'b', 'b', 'a', 'b', 'b', 'b', 'b'}},
  };
  for (const Case& c : cases) {
    LzStreamBuilder b;
    b.StartLzBlock(TableLengths::Uniform());
    c.write(b);
    b.EndEntry();
    EXPECT_EQ(Decode(b.Finish(), 1000), c.expected) << c.name;
  }
}

TEST(UnpackLzTest, MatchCopiesOfEveryShortDistanceAndLength) {
  // The window copy has separate paths for source and destination apart by at
  // least the length, overlapping by a distance of 1, 2..7, 8..15 and 16 or more,
  // with chunked copies whose last chunk ends exactly at the match end. Every
  // combination of short distance and length, each match followed by one whose
  // distance is just under the window size: it reads the oldest window bytes
  // right after the first match's end, so a copy that wrote past its end shows.
  std::mt19937 rng(21);
  LzStreamBuilder b;
  ReferenceOutput ref;
  b.StartLzBlock(TableLengths::Uniform());
  for (uint32_t i = 0; i < kWindowSize + 300; ++i) {
    uint8_t byte = static_cast<uint8_t>(rng());
    b.Literal(byte);
    ref.Literal(byte);
  }
  std::vector<uint32_t> lengths;
  for (uint32_t length = 3; length <= 40; ++length) lengths.push_back(length);
  for (uint32_t length : {47u, 48u, 49u, 63u, 64u, 65u, 100u, 200u, 255u, 257u}) lengths.push_back(length);
  uint32_t n = 0;
  for (uint32_t distance = 1; distance <= 70; ++distance) {
    for (uint32_t length : lengths) {
      b.Match(length, distance);
      ref.Match(length, distance);
      uint32_t far = kWindowSize - 1 - n++ % 8;
      b.Match(8, far);
      ref.Match(8, far);
    }
    b.ShortMatch(distance);
    ref.Match(2, distance);
  }
  b.EndEntry();
  std::vector<uint8_t> out = Decode(b.Finish(), static_cast<int64_t>(ref.out.size()));
  ASSERT_EQ(out.size(), ref.out.size());
  EXPECT_TRUE(out == ref.out);
}

TEST(UnpackLzTest, LongDistancesLengthenMatches) {
  // The builder writes the length minus the adjustment for the distance; the
  // decoder must add 1 from 0x2000 and 2 from 0x40000.
  for (uint32_t distance : {0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u, 0x3FFFFFu}) {
    std::mt19937 rng(distance);
    LzStreamBuilder b;
    b.StartLzBlock(TableLengths::Uniform());
    ReferenceOutput ref;
    for (uint32_t i = 0; i < distance; ++i) {
      uint8_t v = static_cast<uint8_t>(rng());
      b.Literal(v);
      ref.Literal(v);
    }
    b.Match(5, distance);
    ref.Match(5, distance);
    b.Literal('!');
    ref.Literal('!');
    b.EndEntry();
    EXPECT_EQ(Decode(b.Finish(), static_cast<int64_t>(ref.out.size())), ref.out) << std::hex << distance;
  }
}

TEST(UnpackLzTest, LowDistanceRepeatSymbol) {
  // Symbol 16 of the low-distance table gives this match the last explicit low
  // bits and makes the next 15 long-slot matches reuse them without a symbol.
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  ReferenceOutput ref;
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    uint8_t v = static_cast<uint8_t>(rng());
    b.Literal(v);
    ref.Literal(v);
  }
  uint32_t d = 0x803;  // slot >= 10, low bits 2
  b.Match(4, d);
  ref.Match(4, d);
  b.Match(4, d + 0x20, true);  // same low bits: symbol 16
  ref.Match(4, d + 0x20);
  for (int i = 0; i < 15; ++i) {
    b.Match(3, d + 0x10 * (i + 3));  // written without low-distance symbols
    ref.Match(3, d + 0x10 * (i + 3));
  }
  EXPECT_EQ(b.lowDistRepeatLeft(), 0u);
  b.Match(6, 0x907);  // explicit again
  ref.Match(6, 0x907);
  b.EndEntry();
  EXPECT_EQ(Decode(b.Finish(), static_cast<int64_t>(ref.out.size())), ref.out);
}

TEST(UnpackLzTest, BlockHeaderForms) {
  // New tables within the entry, relative to the previous lengths (bit 14), with
  // long codes that need the comparison cascade, and the escape forms of the 20
  // bit lengths (15 itself and runs of zeros).
  TableLengths skewed;
  for (uint32_t i = 0; i < 299; ++i) skewed.Literal(i) = static_cast<uint8_t>(i < 8 ? 2 + i : 15);
  for (uint32_t i = 0; i < 60; ++i) skewed.Distance(i) = static_cast<uint8_t>(i < 30 ? 6 : 0);
  for (uint32_t i = 0; i < 17; ++i) skewed.LowDist(i) = 5;
  for (uint32_t i = 0; i < 28; ++i) skewed.RepLength(i) = 5;

  LzStreamBuilder b;
  ReferenceOutput ref;
  b.StartLzBlock(TableLengths::Uniform());
  b.Literals({'o', 'n', 'e'});
  ref.out = {'o', 'n', 'e'};
  b.EndBlockNewTables();
  b.SetBitLengthLengths({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 15, 5, 0, 0, 0});
  b.StartLzBlock(skewed, true, lz_stream::LengthCoding::kPlain);
  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) {
    uint8_t v = static_cast<uint8_t>(rng());
    b.Literal(v);  // mostly 15-bit codes
    ref.Literal(v);
  }
  b.Match(20, 17);
  ref.Match(20, 17);
  b.EndBlockNewTables();
  b.SetBitLengthLengths(std::vector<uint8_t>(20, 5));
  b.StartLzBlock(TableLengths::Uniform(), true);
  b.Literal('z');
  ref.Literal('z');
  b.EndEntry();
  EXPECT_EQ(Decode(b.Finish(), static_cast<int64_t>(ref.out.size())), ref.out);
}

TEST(UnpackLzTest, SolidEntriesContinueTheWindowAndTables) {
  MemoryUnpackStream stream;
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);

  // Entry 1 ends with 0,0: the next solid entry keeps the tables.
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  b.Literals({'a', 'b', 'c', 'd'});
  b.ShortMatch(4);
  b.EndEntry(false);
  stream.SetPacked(b.Finish());
  unpacker.SetExpectedSize(6);
  unpacker.DecodeEntry(29, false);
  EXPECT_EQ(stream.output, (Bytes{'a', 'b', 'c', 'd', 'a', 'b'}));

  // Entry 2 starts without a header; matches reach into entry 1 and the recent
  // distances carry over. It ends with 0,1: the next entry reads new tables.
  LzStreamBuilder b2 = b;
  b2.Writer() = BitWriter();
  b2.RepeatLast();         // 2 bytes at distance 4: 'c', 'd'
  b2.RepeatDistance(0, 3); // 'a', 'b', 'c'
  b2.EndEntry(true);
  stream.output.clear();
  stream.SetPacked(b2.Finish());
  unpacker.SetExpectedSize(5);
  unpacker.DecodeEntry(36, true);
  EXPECT_EQ(stream.output, (Bytes{'c', 'd', 'a', 'b', 'c'}));

  // Entry 3: a fresh header is required.
  LzStreamBuilder b3;
  b3.StartLzBlock(TableLengths::Uniform());
  b3.Match(3, 11);  // 'a' 'b' 'c' from entry 1 onwards
  b3.EndEntry();
  stream.output.clear();
  stream.SetPacked(b3.Finish());
  unpacker.SetExpectedSize(3);
  unpacker.DecodeEntry(29, true);
  EXPECT_EQ(stream.output, (Bytes{'a', 'b', 'c'}));

  // A non-solid entry forgets the window.
  LzStreamBuilder b4;
  b4.StartLzBlock(TableLengths::Uniform());
  b4.Literal('n');
  b4.Match(3, 5);
  b4.EndEntry();
  stream.output.clear();
  stream.SetPacked(b4.Finish());
  unpacker.SetExpectedSize(4);
  unpacker.DecodeEntry(29, false);
  EXPECT_EQ(stream.output, (Bytes{'n', 0, 0, 0}));
}

TEST(UnpackLzTest, WindowWrapsAcrossItsEnd) {
  // More than 4 MB of output, with matches whose source lies behind position 0
  // and copies that run over the window end.
  std::mt19937 rng(11);
  LzStreamBuilder b;
  ReferenceOutput ref;
  b.StartLzBlock(TableLengths::Uniform());
  while (ref.out.size() < kWindowSize - 300) {
    if (ref.out.size() < 100000 || rng() % 3 == 0) {
      uint8_t v = static_cast<uint8_t>(rng());
      b.Literal(v);
      ref.Literal(v);
    } else {
      uint32_t d = 1 + rng() % 90000;
      uint32_t length = 3 + (d >= 0x2000) + rng() % 250;
      b.Match(length, d);
      ref.Match(length, d);
    }
  }
  for (int i = 0; i < 200; ++i) {
    uint32_t d = 1 + rng() % 4000;
    uint32_t length = 3 + rng() % 250;
    b.Match(length, d);
    ref.Match(length, d);
  }
  b.EndEntry();
  std::vector<uint8_t> out = Decode(b.Finish(), static_cast<int64_t>(ref.out.size()), 1000);
  ASSERT_EQ(out.size(), ref.out.size());
  EXPECT_TRUE(out == ref.out);
}

TEST(UnpackLzTest, OutputStopsAtTheExpectedSize) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  b.Literal('a');
  b.Match(200, 1);
  b.EndEntry();
  EXPECT_EQ(Decode(b.Finish(), 50), Bytes(50, 'a'));
  EXPECT_EQ(Decode(b.Finish(), 0), Bytes());
}

TEST(UnpackLzTest, OtherVersionsProduceNothing) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  b.Literal('a');
  b.EndEntry();
  for (int version : {15, 20, 26, 28, 30, 50}) EXPECT_TRUE(Decode(b.Finish(), 1, 1u << 30, version).empty()) << version;
  EXPECT_EQ(Decode(b.Finish(), 1, 1u << 30, 36), Bytes{'a'});
}

TEST(UnpackLzTest, ReadFailuresStopDecoding) {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  for (int i = 0; i < 100000; ++i) b.Literal(static_cast<uint8_t>(i));
  b.EndEntry();
  Bytes packed = b.Finish();
  {
    // Failure at the first read: nothing is written.
    MemoryUnpackStream stream(packed);
    stream.failAfterReads = 0;
    Unpacker unpacker(&stream);
    unpacker.PrepareWindow(nullptr);
    unpacker.SetExpectedSize(100000);
    unpacker.DecodeEntry(29, false);
    EXPECT_TRUE(stream.output.empty());
  }
  {
    // Failure midway: what was decoded is flushed, then decoding stops.
    MemoryUnpackStream stream(packed, 4096);
    stream.failAfterReads = 3;
    Unpacker unpacker(&stream);
    unpacker.PrepareWindow(nullptr);
    unpacker.SetExpectedSize(100000);
    unpacker.DecodeEntry(29, false);
    EXPECT_GT(stream.output.size(), 0u);
    EXPECT_LT(stream.output.size(), 100000u);
    for (size_t i = 0; i < stream.output.size(); ++i) ASSERT_EQ(stream.output[i], static_cast<uint8_t>(i));
  }
}

TEST(UnpackLzTest, TruncatedAndDamagedStreamsEndQuietly) {
  std::mt19937 rng(5);
  LzStreamBuilder b;
  ReferenceOutput ref;
  b.StartLzBlock(TableLengths::Uniform());
  WriteRandomOps(rng, b, ref, 2000, 5000);
  b.EndEntry();
  Bytes packed = b.Finish();
  // Cut short: a prefix of the right output, never more than asked for.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{40}, packed.size() / 2}) {
    Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
    std::vector<uint8_t> out = Decode(part, static_cast<int64_t>(ref.out.size()));
    EXPECT_LE(out.size(), ref.out.size());
  }
  // Random damage: any output, bounded by the expected size, no crash.
  for (int i = 0; i < 200; ++i) {
    Bytes damaged = packed;
    for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    EXPECT_LE(Decode(damaged, 20000).size(), 20000u);
  }
}

TEST(UnpackLzTest, QuickTableAgreesWithTheCascade) {
  // The one-look-up table must give the same symbol and length as the comparison
  // cascade for every 16-bit input, including over-full and incomplete codes.
  std::mt19937 rng(9);
  std::vector<uint8_t> buffer(4 + kBitReaderPadding);
  for (int round = 0; round < 60; ++round) {
    uint32_t count = round % 3 == 0 ? 299 : (round % 3 == 1 ? 20 : 60);
    std::vector<uint8_t> lengths(count);
    for (auto& l : lengths) l = static_cast<uint8_t>(round < 20 ? rng() % 16 : (rng() % 3 ? 0 : 1 + rng() % (round % 15 + 1)));
    DecodeTable table;
    BuildDecodeTable(lengths.data(), count, &table);
    for (uint32_t v = 0; v < 0x10000; ++v) {
      buffer[0] = static_cast<uint8_t>(v >> 8);
      buffer[1] = static_cast<uint8_t>(v);
      BitReader fast, slow;
      fast.buffer = slow.buffer = buffer.data();
      uint32_t a = DecodeSymbol(table, fast);
      uint32_t b = DecodeSymbolCascade(table, slow);
      ASSERT_EQ(a, b) << "round " << round << " v " << v;
      ASSERT_EQ(fast.bitOffset, slow.bitOffset) << "round " << round << " v " << v;
    }
  }
}
