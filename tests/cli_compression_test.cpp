// The stages `quz a` puts behind its switches: the level-5 choice between LZ and
// PPMd, forced PPMd, and the sealed headers of -hp. Round trips through the real
// extractor are in scripts/cli_compress.sh; these pin the decisions and invariants
// the writer relies on.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/header_encryptor.h"
#include "pack/lz_compressor.h"
#include "pack/ppm_compressor.h"
#include "pack/ppm_encoder.h"
#include "support/memory_unpack_stream.h"
#include "support/ppm_test_support.h"
#include "unpack/unpacker.h"

namespace {

// One entry through `compressor`, fed in uneven pieces as the writer's buffer does.
std::vector<uint8_t> Compress(EntryCompressor& compressor, const std::vector<uint8_t>& data) {
  VectorSink sink;
  EXPECT_TRUE(compressor.Begin(data.size(), sink));
  size_t done = 0;
  for (size_t piece = 1; done < data.size(); piece = piece * 3 + 7) {
    size_t n = std::min(piece, data.size() - done);
    EXPECT_TRUE(compressor.Write(data.data() + done, n, sink));
    done += n;
  }
  EXPECT_TRUE(compressor.End(sink));
  EXPECT_LE(sink.bytes.size(), compressor.MaxPackedSize(data.size()));
  return sink.bytes;
}

std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + strlen(text));
}

TEST(CliCompression, TextDetection) {
  std::vector<uint8_t> controls(64, 'a');
  controls[5] = 0;  // 1 control byte in 64: still text
  std::vector<uint8_t> binary(64, 'a');
  for (size_t i = 0; i < 8; i++) binary[i * 8] = 1;
  struct Case {
    std::vector<uint8_t> data;
    bool text;
  } cases[] = {
      {Bytes("Plain words,\ttabs\r\nand lines.\n"), true},
      {Bytes("r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC"), true},  // UTF-8 counts as text
      {controls, true},
      {binary, false},
      {{}, false},  // nothing to gain on an empty entry
      {MakePpmSample(SampleKind::kRandom, 4096), false},
      {MakePpmSample(SampleKind::kText, 4096), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeText(c.data.data(), c.data.size()), c.text)
        << std::string(c.data.begin(), c.data.end());
  }
}

// Level 5 keeps exactly one of the two streams: PPMd only when it is smaller by
// enough to pay for its decoding time; binary data never pays for a PPMd trial.
TEST(CliCompression, BestKeepsPpmOnlyWhereItPaysOff) {
  const SampleKind kinds[] = {SampleKind::kText, SampleKind::kRandom, SampleKind::kBinary,
                              SampleKind::kRepetitive};
  for (SampleKind kind : kinds) {
    std::vector<uint8_t> data = MakePpmSample(kind, 60000, 3);
    LzEntryCompressor lz(5, false);
    std::vector<uint8_t> lzBytes = Compress(lz, data);
    std::vector<uint8_t> ppmBytes =
        EncodePpmEntry(data.data(), data.size(), BestEntryCompressor::kPpmOrder,
                       BestEntryCompressor::ModelMemoryFor(data.size()));
    BestEntryCompressor best;
    std::vector<uint8_t> chosen = Compress(best, data);
    bool ppmWins = LooksLikeText(data.data(), data.size()) &&
                   BestEntryCompressor::PpmPaysOff(ppmBytes.size(), lzBytes.size(), data.size(), true);
    EXPECT_EQ(best.LastWasPpm(), ppmWins) << SampleName(kind);
    EXPECT_EQ(chosen, ppmWins ? ppmBytes : lzBytes) << SampleName(kind);
    EXPECT_FALSE(best.Format().solidEntry);
  }
  // The rule itself: on text a twentieth of the input saved, not less; on other
  // data, whose PPMd decoding is nine times slower, two fifths.
  struct RuleCase {
    uint64_t ppm, lz, input;
    bool text, pays;
  } rules[] = {
      {900, 1400, 10000, true, true},   {900, 1400, 10019, true, true},
      {900, 1400, 10020, true, false},  {1400, 900, 100, true, false},
      {900, 1400, 10000, false, false}, {5000, 9000, 10000, false, true},
      {5000, 9000, 10003, false, false},
  };
  for (const RuleCase& r : rules) {
    EXPECT_EQ(BestEntryCompressor::PpmPaysOff(r.ppm, r.lz, r.input, r.text), r.pays)
        << r.ppm << " " << r.lz << " " << r.input << " " << r.text;
  }
  // Generated prose is where PPMd must win, or -m5 would never pick it.
  std::vector<uint8_t> text = MakePpmSample(SampleKind::kText, 60000, 3);
  BestEntryCompressor best;
  Compress(best, text);
  EXPECT_TRUE(best.LastWasPpm());
}

// The same compressor object serves every entry of an archive: a second entry
// must not carry anything of the first.
TEST(CliCompression, EntriesAreIndependent) {
  std::vector<uint8_t> first = MakePpmSample(SampleKind::kText, 20000, 1);
  std::vector<uint8_t> second = MakePpmSample(SampleKind::kText, 20000, 2);
  PpmEntryCompressor ppm(6, 16);
  Compress(ppm, first);
  EXPECT_EQ(Compress(ppm, second), EncodePpmEntry(second.data(), second.size(), 6, 16));
  // A first entry full of byte 2 moves the escape elsewhere; the second keeps the
  // default, which the extractor restores for every entry.
  std::vector<uint8_t> twos(5000, 2);
  Compress(ppm, twos);
  EXPECT_EQ(Compress(ppm, second), EncodePpmEntry(second.data(), second.size(), 6, 16));
  BestEntryCompressor best;
  Compress(best, first);
  std::vector<uint8_t> again = Compress(best, second);
  BestEntryCompressor fresh;
  EXPECT_EQ(again, Compress(fresh, second));
}

// Forced PPMd streams: an entry many times the sample it holds back decodes to its
// bytes, and packed bytes reach the sink while the entry is still being written,
// in pieces no larger than the writer's flush size plus one slice's output.
class CountingSink : public ByteSink {
 public:
  bool Put(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    largestPut = std::max(largestPut, size);
    return true;
  }
  std::vector<uint8_t> bytes;
  size_t largestPut = 0;
};

TEST(CliCompression, ForcedPpmStreamsLargeEntries) {
  std::vector<uint8_t> data = MakePpmSample(SampleKind::kText, 6 * PpmEntryCompressor::kSampleSize, 5);
  // Bytes the sample never shows, among them the escape the sample picked.
  std::vector<uint8_t> rare = MakePpmSample(SampleKind::kRandom, 40000, 6);
  data.insert(data.end(), rare.begin(), rare.end());
  PpmEntryCompressor ppm(8, 4);
  CountingSink sink;
  ASSERT_TRUE(ppm.Begin(data.size(), sink));
  size_t halfway = data.size() / 2;
  ASSERT_TRUE(ppm.Write(data.data(), halfway, sink));
  EXPECT_GT(sink.bytes.size(), 0u) << "nothing handed on before the end of the entry";
  ASSERT_TRUE(ppm.Write(data.data() + halfway, data.size() - halfway, sink));
  ASSERT_TRUE(ppm.End(sink));
  EXPECT_LE(sink.largestPut, size_t(128) << 10);
  EXPECT_LE(sink.bytes.size(), ppm.MaxPackedSize(data.size()));

  MemoryUnpackStream stream;
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  stream.SetPacked(sink.bytes);
  unpacker.SetExpectedSize(static_cast<int64_t>(data.size()));
  unpacker.DecodeEntry(29, false);
  EXPECT_TRUE(stream.output == data);
}

// Solid level 5: one packed stream, entry by entry, through one Unpacker as the
// extractor reads it. Returns each entry's packed bytes; checks every entry's output.
std::vector<std::vector<uint8_t>> SolidRoundTrip(BestEntryCompressor& best,
                                                 const std::vector<std::vector<uint8_t>>& entries,
                                                 std::vector<bool>* ppm = nullptr) {
  std::vector<std::vector<uint8_t>> packed;
  MemoryUnpackStream stream;
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  for (size_t i = 0; i < entries.size(); i++) {
    bool solidEntry = best.Format().solidEntry;
    EXPECT_EQ(solidEntry, i > 0) << i;
    packed.push_back(Compress(best, entries[i]));
    if (ppm) ppm->push_back(best.LastWasPpm());
    stream.output.clear();
    stream.SetPacked(packed.back());
    unpacker.SetExpectedSize(static_cast<int64_t>(entries[i].size()));
    unpacker.DecodeEntry(29, solidEntry);
    EXPECT_TRUE(stream.output == entries[i]) << "entry " << i;
  }
  return packed;
}

// Text entries share one model: a text continues the statistics of the texts
// before it, even with a binary entry between them, and binary entries match
// into the bytes the PPMd entries produced.
TEST(CliCompression, SolidBestSharesTheModelAndTheHistory) {
  std::vector<uint8_t> text1 = MakePpmSample(SampleKind::kText, 30000, 1);
  // A text that shares much with the first: what the first taught the model helps.
  std::vector<uint8_t> text2(text1.begin() + 12000, text1.end());
  std::vector<uint8_t> fresh = MakePpmSample(SampleKind::kText, 12000, 2);
  text2.insert(text2.begin() + 9000, fresh.begin(), fresh.end());
  std::vector<uint8_t> random = MakePpmSample(SampleKind::kRandom, 20000, 3);
  // An executable (always LZ) that repeats a stretch of the first text: only
  // reachable as history.
  std::vector<uint8_t> echo = MakePpmSample(SampleKind::kRandom, 3000, 4);
  echo[0] = 'M';
  echo[1] = 'Z';
  echo[60] = 128;
  echo[61] = echo[62] = echo[63] = 0;
  memcpy(echo.data() + 128, "PE\0\0", 4);
  echo.insert(echo.end(), text1.begin() + 1000, text1.begin() + 21000);
  std::vector<bool> ppm;
  BestEntryCompressor best(true);
  std::vector<std::vector<uint8_t>> packed =
      SolidRoundTrip(best, {text1, random, {}, text2, echo, text1}, &ppm);
  EXPECT_EQ(ppm, (std::vector<bool>{true, false, false, true, false, true}));

  // Each against the same entry coded alone.
  BestEntryCompressor alone;
  EXPECT_LT(packed[3].size() * 10, Compress(alone, text2).size() * 9);
  EXPECT_LT(packed[4].size() * 2, Compress(alone, echo).size());
  // A text seen before costs little more than its end mark.
  EXPECT_LT(packed[5].size() * 4, packed[0].size());
  // Only the first PPMd entry starts a model.
  EXPECT_EQ(packed[0][0] & 0xA0, 0xA0);
  EXPECT_EQ(packed[3][0] & 0xE0, 0x80);
}

// Entries of every size stream through: a one-byte entry, a text entry larger than
// the sample, text full of the default escape byte (the block changes it), and
// binary data that goes to LZ.
TEST(CliCompression, SolidBestStreamsEntriesOfAnySize) {
  std::vector<uint8_t> big = MakePpmSample(SampleKind::kText, (5u << 20) + 123, 5);
  std::vector<uint8_t> twos = MakePpmSample(SampleKind::kText, BestEntryCompressor::kSampleSize + 10, 7);
  for (size_t i = 0; i < twos.size(); i += 40) twos[i] = 2;  // the default escape
  std::vector<bool> ppm;
  BestEntryCompressor best(true);
  SolidRoundTrip(best, {std::vector<uint8_t>(1, 'x'), big, twos, MakePpmSample(SampleKind::kBinary, 70000, 6)},
                 &ppm);
  EXPECT_EQ(ppm, (std::vector<bool>{true, true, true, false}));
}

// Headers are rewritten in place, so every seal of a header of n bytes takes the
// same room: salt plus n rounded up to whole AES blocks.
TEST(CliCompression, SealedHeaderSizeDependsOnSizeOnly) {
  AesHeaderEncryptor sealer(u"pw");
  for (size_t size : {size_t(7), size_t(16), size_t(17), size_t(31), size_t(300)}) {
    std::vector<uint8_t> header(size, 0x5A);
    std::vector<uint8_t> a = sealer.Seal(header);
    std::vector<uint8_t> b = sealer.Seal(header);
    EXPECT_EQ(a.size(), sealer.SealedSize(size)) << size;
    EXPECT_EQ(a.size(), 8 + (size + 15) / 16 * 16) << size;
    EXPECT_EQ(b.size(), a.size()) << size;
    EXPECT_NE(a, b) << size;  // a fresh salt every time
  }
  EXPECT_FALSE(sealer.Failed());
  AesHeaderEncryptor empty(u"");
  EXPECT_TRUE(empty.Seal(std::vector<uint8_t>(20, 1)).empty());
  EXPECT_TRUE(empty.Failed());
}

}  // namespace
