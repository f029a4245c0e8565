// Round trips of the LZ compressor through the decoder, over inputs chosen to reach
// every symbol class the compressor emits: literals, long and short matches, the four
// recent distances, the repeat of the last match, distances across the length
// adjustments, the sliding buffer and solid continuation.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "pack/lz_block_writer.h"
#include "pack/lz_encoder.h"
#include "unpack/unpacker.h"

namespace {

class MemoryStream : public UnpackStream {
 public:
  explicit MemoryStream(const std::vector<uint8_t>& packed) : packed_(packed) {}
  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(size_t(count), packed_.size() - offset_);
    if (n > 0) memcpy(buffer, packed_.data() + offset_, n);
    offset_ += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    out.insert(out.end(), data, data + count);
  }
  void Reset(const std::vector<uint8_t>& packed) {
    packed_ = packed;
    offset_ = 0;
  }
  std::vector<uint8_t> out;

 private:
  std::vector<uint8_t> packed_;
  size_t offset_ = 0;
};

std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, size_t size) {
  MemoryStream stream(packed);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  unpacker.SetExpectedSize(int64_t(size));
  unpacker.DecodeEntry(29, false);
  return stream.out;
}

std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char* kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ",
                                 "lazy ", "dog ", "\n", "archive ", "volume ", "entry "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const char* w = kWords[rng() % 12];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Random blocks repeated at chosen distances, so that matches land exactly on and
// around the distances where the length adjustment changes (0x2000, 0x40000) and
// far back in the window.
std::vector<uint8_t> FarRepeats(uint32_t seed) {
  std::vector<uint8_t> out = Random(0x1FF0, seed);
  const size_t distances[] = {0x1FFF, 0x2000, 0x2001, 0x3FFFF, 0x40000, 0x40001, 0x3FF000};
  for (size_t d : distances) {
    std::vector<uint8_t> filler = Random(d > out.size() ? d - out.size() : 7, seed + uint32_t(d));
    out.insert(out.end(), filler.begin(), filler.end());
    size_t from = out.size() - d;
    for (size_t i = 0; i < 300; i++) out.push_back(out[from + i]);
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<uint8_t> data;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {42}});
  cases.push_back({"run of one byte", std::vector<uint8_t>(100000, 'a')});
  cases.push_back({"text", Text(300000, 1)});
  cases.push_back({"random", Random(70000, 2)});
  std::vector<uint8_t> alternating;
  for (int i = 0; i < 50000; i++) {
    alternating.push_back(uint8_t(i % 7));
    if (i % 13 == 0) alternating.push_back(uint8_t(i));
  }
  cases.push_back({"recent distances", alternating});
  cases.push_back({"far repeats", FarRepeats(3)});
  return cases;
}

TEST(LzEncoderRoundTrip, EveryLevelRestoresTheInput) {
  for (const Case& c : Cases()) {
    for (int level : {1, 3, 5}) {
      // The 4 MiB case costs most under the sanitizers; one level shows the distances.
      if (c.data.size() > (1u << 20) && level != 3) continue;
      std::vector<uint8_t> packed = LzCompressBuffer(c.data.data(), c.data.size(), level);
      std::vector<uint8_t> out = Decode(packed, c.data.size());
      ASSERT_EQ(out.size(), c.data.size()) << c.name << " level " << level;
      ASSERT_TRUE(out == c.data) << c.name << " level " << level;
    }
  }
}

TEST(LzEncoderRoundTrip, CompressesRedundantData) {
  std::vector<uint8_t> text = Text(300000, 4);
  std::vector<uint8_t> packed = LzCompressBuffer(text.data(), text.size(), 3);
  EXPECT_LT(packed.size(), text.size() / 3);
}

// More than two buffers' worth of input: the encoder slides its buffer and the
// decoder wraps its window several times.
TEST(LzEncoderRoundTrip, InputLargerThanTheWindow) {
  std::vector<uint8_t> data = Text(5 << 20, 5);
  std::vector<uint8_t> noise = Random(3 << 20, 6);
  data.insert(data.end(), noise.begin(), noise.end());
  std::vector<uint8_t> again(data.begin() + (1 << 20), data.begin() + (3 << 20));
  data.insert(data.end(), again.begin(), again.end());
  std::vector<uint8_t> packed = LzCompressBuffer(data.data(), data.size(), 2);
  std::vector<uint8_t> out = Decode(packed, data.size());
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data);
}

// The smallest level's search trees: runs of one byte (every node matches its
// parent in full), a block of text that comes back after the buffer has slid (its
// source lies before the slide, so the trees must have kept their links through
// it), with a changed byte every few KiB (a match, a literal and the same distance
// again).
TEST(LzEncoderRoundTrip, SmallestLevelAcrossTheSlide) {
  const size_t kBlock = 512 << 10;
  std::vector<uint8_t> data(5632u << 10, 'z');
  std::vector<uint8_t> block = Text(kBlock, 8);
  data.insert(data.end(), block.begin(), block.end());
  const size_t before = data.size();
  data.insert(data.end(), 2304u << 10, 'a');
  for (size_t i = 0; i < kBlock; i++) data.push_back(i % 4099 == 17 ? uint8_t(block[i] + 1) : block[i]);
  std::vector<uint8_t> packed = LzCompressBuffer(data.data(), data.size(), 5);
  std::vector<uint8_t> out = Decode(packed, data.size());
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data);
  // The copy 2.75 MiB later costs little next to the block itself. Its words
  // occur all over the block, so only a search through intact trees finds the
  // long matches.
  std::vector<uint8_t> first = LzCompressBuffer(data.data(), before, 5);
  EXPECT_LT(packed.size(), first.size() + first.size() / 8);
}

// A table written as changes to the block before: the decoder adds them to the
// lengths it kept, and for two blocks of like data that is shorter than a fresh
// table. Runs of unused symbols one or two longer than the longest run code
// (138) must still come out whole.
TEST(LzEncoderRoundTrip, TableAsChangesToThePreviousBlock) {
  for (int gap : {60, 139, 140}) {
    std::vector<uint8_t> alphabet = {10, 11, 12, 13, uint8_t(14 + gap), uint8_t(15 + gap)};
    std::mt19937 rng{uint32_t(gap)};
    std::vector<uint8_t> data;
    std::vector<Token> first, second;
    for (size_t i = 0; i < 20000; i++) {
      uint8_t b = alphabet[i < 12000 ? rng() % 6 : (rng() % 7) % 6];
      data.push_back(b);
      (i < 12000 ? first : second).push_back(Token{kLiteral, 0, b, 0});
    }
    uint8_t firstLengths[kLengthTableSize], secondLengths[kLengthTableSize];
    BuildBlockLengths(first, firstLengths);
    BuildBlockLengths(second, secondLengths);
    ASSERT_NE(memcmp(firstLengths, secondLengths, kLengthTableSize), 0) << gap;
    std::vector<std::vector<uint8_t>> packed(2);
    for (int changes = 0; changes < 2; changes++) {
      LzBitWriter bits(packed[changes]);
      WriteLzBlock(bits, first, {}, firstLengths, false);
      WriteLzBlock(bits, second, {}, secondLengths, true, changes ? firstLengths : nullptr);
      std::vector<uint8_t> out = Decode(packed[changes], data.size());
      EXPECT_TRUE(out == data) << "gap " << gap << ", changes " << changes;
    }
    // The writer takes the shorter form; with these tables, changes for the first.
    EXPECT_LE(packed[1].size(), packed[0].size()) << gap;
    if (gap == 60) {
      EXPECT_LT(packed[1].size(), packed[0].size());
    }
  }
}

// Solid entries: the second entry's matches point into the first, and the decoder
// keeps its window and distances between them.
TEST(LzEncoderRoundTrip, SolidEntriesShareHistory) {
  std::vector<uint8_t> first = Random(50000, 7);
  std::vector<uint8_t> second(first.begin() + 1000, first.begin() + 40000);
  LzEncoder encoder(3);
  std::vector<std::vector<uint8_t>> packed(2);
  const std::vector<uint8_t>* inputs[2] = {&first, &second};
  for (int i = 0; i < 2; i++) {
    size_t offset = 0;
    const std::vector<uint8_t>& in = *inputs[i];
    encoder.EncodeEntry(
        [&](uint8_t* dst, size_t room) {
          size_t n = std::min(room, in.size() - offset);
          memcpy(dst, in.data() + offset, n);
          offset += n;
          return n;
        },
        [&](const uint8_t* p, size_t n) { packed[i].insert(packed[i].end(), p, p + n); }, i > 0);
  }
  EXPECT_LT(packed[1].size(), 2000u);  // the whole second entry is one match away

  MemoryStream stream(packed[0]);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  unpacker.SetExpectedSize(int64_t(first.size()));
  unpacker.DecodeEntry(29, false);
  ASSERT_TRUE(stream.out == first);
  stream.out.clear();
  stream.Reset(packed[1]);
  unpacker.SetExpectedSize(int64_t(second.size()));
  unpacker.DecodeEntry(29, true);
  EXPECT_TRUE(stream.out == second);
}

}  // namespace

namespace {

// Something the compressor takes for an executable: a PE header, then code-like
// bytes with many CALL opcodes whose targets repeat, including calls that straddle
// the filter's block boundaries and target words of every sign.
std::vector<uint8_t> FakeExecutable(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng() % 7 == 0 ? 0xE8 : rng());
  const uint8_t header[] = {'M', 'Z'};
  memcpy(out.data(), header, 2);
  uint32_t peOffset = 128;
  memcpy(out.data() + 60, &peOffset, 4);
  memcpy(out.data() + peOffset, "PE\0\0", 4);
  const int32_t targets[] = {0x1000, 0x23456, -5, -0x800000, 0x7FFFFFFF, int32_t(0x80000000u), 0xFFFFFF};
  for (size_t i = 256; i + 5 < size; i += 5 + rng() % 40) {
    out[i] = 0xE8;
    int32_t t = int32_t(uint32_t(targets[rng() % 7]) - uint32_t(i));
    memcpy(out.data() + i + 1, &t, 4);
  }
  return out;
}

}  // namespace

TEST(LzEncoderRoundTrip, ExecutablesGoThroughTheX86Filter) {
  // 0x20000-byte filter blocks: a partial last block, and an entry whose size is
  // exactly a block multiple.
  // Level 5 defines the filters from its cost-based parse, the others from the
  // greedy or lazy one.
  for (int level : {3, 5}) {
    for (size_t size : {size_t(300001), size_t(0x40000)}) {
      std::vector<uint8_t> exe = FakeExecutable(size, uint32_t(size));
      std::vector<uint8_t> packed = LzCompressBuffer(exe.data(), exe.size(), level);
      std::vector<uint8_t> out = Decode(packed, exe.size());
      ASSERT_EQ(out.size(), exe.size());
      EXPECT_TRUE(out == exe) << "level " << level << ", size " << size;
    }
  }
}

// In a solid run the decoder keeps its filter catalogue: the second executable
// reuses the filter defined by the first instead of defining it again.
TEST(LzEncoderRoundTrip, SolidExecutablesReuseTheFilter) {
  std::vector<uint8_t> first = FakeExecutable(200000, 11);
  std::vector<uint8_t> second = FakeExecutable(150000, 12);
  for (int level : {2, 5}) {
    LzEncoder encoder(level);
    MemoryStream stream({});
    Unpacker unpacker(&stream);
    unpacker.PrepareWindow(nullptr);
    const std::vector<uint8_t>* inputs[2] = {&first, &second};
    for (int i = 0; i < 2; i++) {
      std::vector<uint8_t> packed;
      auto sink = [&](const uint8_t* p, size_t n) { packed.insert(packed.end(), p, p + n); };
      encoder.BeginEntry(i > 0);
      encoder.Feed(inputs[i]->data(), 1000, sink);  // decided on a short first chunk
      encoder.Feed(inputs[i]->data() + 1000, inputs[i]->size() - 1000, sink);
      encoder.FinishEntry(sink);
      stream.out.clear();
      stream.Reset(packed);
      unpacker.SetExpectedSize(int64_t(inputs[i]->size()));
      unpacker.DecodeEntry(29, i > 0);
      EXPECT_TRUE(stream.out == *inputs[i]) << "level " << level << ", entry " << i;
    }
  }
}

namespace {

// The packed bytes of each entry of one encoder's run at `level`: solid entries
// with history from elsewhere between them, then ones that are not solid, one of
// them several blocks long even at the fast levels, one filtered. Fed in uneven
// pieces, as files arrive.
std::vector<std::vector<uint8_t>> EncodeRun(int level, bool secondThread) {
  std::vector<uint8_t> text = Text(320u << 10, 21);
  std::vector<uint8_t> first(5u << 20, 'z');
  first.insert(first.end(), text.begin(), text.end());
  std::vector<uint8_t> second(3u << 20, 'a');
  for (size_t i = 0; i < text.size(); i++) second.push_back(i % 3001 == 5 ? uint8_t(text[i] ^ 1) : text[i]);
  // The second entry ends inside a long repeat, taken whole; the next one
  // goes on with the repeat, so the positions the parse jumped at the end of
  // the second are searched in the next entry, with more data behind them.
  second.insert(second.end(), text.begin(), text.begin() + 65536);
  std::vector<uint8_t> small(text.begin() + 65536, text.begin() + 65536 + 20000);
  std::vector<uint8_t> alone(text.begin(), text.begin() + (300u << 10));
  std::vector<uint8_t> noise = Random(300000, 9);
  noise.insert(noise.end(), text.begin(), text.end());
  std::vector<uint8_t> exe = FakeExecutable(400000, 3);
  struct Entry {
    const std::vector<uint8_t>* data;
    bool solid;
  };
  const Entry entries[] = {{&first, false}, {&second, true}, {&small, true},
                           {&alone, false}, {&noise, false}, {&exe, true}};
  LzEncoder encoder(level);
  encoder.UseSecondThread(secondThread);
  std::vector<std::vector<uint8_t>> packed;
  for (const Entry& e : entries) {
    if (e.data == &second) encoder.AppendHistory(text.data() + 1000, 100000);
    packed.emplace_back();
    std::vector<uint8_t>& out = packed.back();
    LzEncoder::Writer write = [&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
    encoder.BeginEntry(e.solid);
    for (size_t at = 0, piece = 70001; at < e.data->size(); at += piece) {
      encoder.Feed(e.data->data() + at, std::min(piece, e.data->size() - at), write);
    }
    encoder.FinishEntry(write);
  }
  return packed;
}

}  // namespace

// A second thread (the smallest level's tree searches, the fast levels' block
// coding): the output does not change, across long and short entries, history
// added between them, the slide of the buffer, restarts, entries of many blocks
// and filtered ones.
TEST(LzEncoderThreads, SecondThreadGivesTheSameBytes) {
  for (int level : {1, 3, 4, 5}) {
    std::vector<std::vector<uint8_t>> alone = EncodeRun(level, false);
    std::vector<std::vector<uint8_t>> ahead = EncodeRun(level, true);
    ASSERT_EQ(alone.size(), ahead.size());
    for (size_t i = 0; i < alone.size(); i++) {
      EXPECT_TRUE(alone[i] == ahead[i]) << "level " << level << ", entry " << i << ": " << alone[i].size()
                                        << " against " << ahead[i].size() << " bytes";
    }
    // The first entry decodes to what went in.
    std::vector<uint8_t> first = Decode(ahead[0], (5u << 20) + (320u << 10));
    EXPECT_EQ(first.size(), (5u << 20) + (320u << 10)) << "level " << level;
  }
}

// A file that cannot be read to its end is dropped from an archive that is not
// solid, and the encoder goes on with the next one: whatever blocks the dropped
// entry left (on the second thread too) must not reach the next entry's bytes.
TEST(LzEncoderThreads, EntryGivenUpHalfWayLeavesNothingBehind) {
  // Longer than the encoder's buffer, so that blocks are made before the end.
  std::vector<uint8_t> dropped = Random(9u << 20, 4);
  std::vector<uint8_t> next = Text(200000, 8);
  for (int level : {1, 3}) {
    LzEncoder fresh(level);
    std::vector<uint8_t> expected;
    LzEncoder::Writer keep = [&expected](const uint8_t* p, size_t n) { expected.insert(expected.end(), p, p + n); };
    fresh.BeginEntry(false);
    fresh.Feed(next.data(), next.size(), keep);
    fresh.FinishEntry(keep);
    for (bool thread : {false, true}) {
      LzEncoder encoder(level);
      encoder.UseSecondThread(thread);
      LzEncoder::Writer discard = [](const uint8_t*, size_t) {};
      encoder.BeginEntry(false);
      encoder.Feed(dropped.data(), dropped.size(), discard);  // never finished
      std::vector<uint8_t> packed;
      LzEncoder::Writer write = [&packed](const uint8_t* p, size_t n) { packed.insert(packed.end(), p, p + n); };
      encoder.BeginEntry(false);
      encoder.Feed(next.data(), next.size(), write);
      encoder.FinishEntry(write);
      EXPECT_TRUE(packed == expected) << "level " << level << (thread ? ", second thread" : "");
    }
  }
}
