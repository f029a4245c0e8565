// Writer side of the delta, RGB and audio filters: the bytecodes readers recognise,
// the forward transforms checked against the reader's native filters, detection of
// bitmaps, WAVE files and sampled data, and whole entries decoded by the Unpacker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "pack/lz_encoder.h"
#include "pack/media_filter.h"
#include "pack/x86_filter.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_stream.h"
#include "unpack/filter_machine.h"
#include "unpack/unpacker.h"

using lz_stream::Bytes;
using namespace lz_stream;

namespace {

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Runs a filter program over one block the way a pending application runs: block
// at address 0, registers and the fixed global part set. The memory is filled with
// `fill` first, so output that depends on bytes the filter never wrote shows.
Bytes RunReaderFilter(const uint8_t* code, uint32_t codeSize, const uint8_t* block, uint32_t n, uint32_t r0,
                      uint32_t r1, uint8_t fill) {
  static FilterMachine machine;
  machine.EnsureMemory();
  memset(machine.Memory(), fill, kFilterMemorySize);
  FilterProgram program;
  machine.CompileFilter(code, codeSize, &program);
  uint32_t regs[7] = {r0, r1, 0, kFilterGlobalAddress, n, 0, 0};
  program.globalData.Resize(kFilterFixedGlobalSize);
  memset(program.globalData.Data(), 0, kFilterFixedGlobalSize);
  for (int i = 0; i < 7; ++i) {
    program.initRegisters[i] = regs[i];
    memcpy(program.globalData.Data() + 4 * i, &regs[i], 4);
  }
  memcpy(program.globalData.Data() + kGlobalBlockLength, &n, 4);
  machine.LoadMemory(0, block, n);
  machine.ExecuteProgram(&program);
  const uint8_t* m = machine.Memory();
  Bytes out(m + program.outputAddress, m + program.outputAddress + program.outputSize);
  program.Free();
  return out;
}

// The reader's view of a block encoded for `f`.
Bytes Restore(const MediaFilter& f, const Bytes& encoded, uint8_t fill) {
  uint32_t n = uint32_t(encoded.size());
  switch (f.kind) {
    case MediaFilterKind::kDelta:
      return RunReaderFilter(kDeltaFilterCode, sizeof(kDeltaFilterCode), encoded.data(), n, f.channels, 0, fill);
    case MediaFilterKind::kAudio:
      return RunReaderFilter(kAudioFilterCode, sizeof(kAudioFilterCode), encoded.data(), n, f.channels, 0, fill);
    case MediaFilterKind::kRgb:
      return RunReaderFilter(kRgbFilterCode, sizeof(kRgbFilterCode), encoded.data(), n, f.stride + 3,
                             f.colourStart, fill);
    default:
      return {};
  }
}

MediaFilter Filter(MediaFilterKind kind, uint32_t channels, uint32_t stride = 0, uint32_t colourStart = 0) {
  MediaFilter f;
  f.kind = kind;
  f.channels = channels;
  f.stride = stride;
  f.colourStart = colourStart;
  return f;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

// A smooth picture of 3-byte pixels, `stride` bytes per row, with a little noise.
Bytes Picture(size_t n, uint32_t stride, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    size_t y = i / stride, x = (i % stride) / 3, c = (i % stride) % 3;
    b[i] = uint8_t(x * (c + 1) + y * 2 + (rng() % 5));
  }
  return b;
}

// 16-bit little-endian samples, `lanes` / 2 channels, a sweep with some noise.
Bytes Samples(size_t n, uint32_t lanes, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i + 1 < n; i += 2) {
    size_t frame = i / lanes, channel = (i % lanes) / 2;
    double t = double(frame);
    int v = int(9000 * std::sin(t * (0.01 + t * 1e-6) + double(channel)) + double(rng() % 64));
    b[i] = uint8_t(v);
    b[i + 1] = uint8_t(v >> 8);
  }
  return b;
}

}  // namespace

TEST(PackMediaFilterTest, ReadersRecogniseTheBytecodesAsTheStandardFilters) {
  struct Case {
    const uint8_t* code;
    uint32_t size;
    uint32_t number;
  } cases[] = {
      {kDeltaFilterCode, sizeof(kDeltaFilterCode), kFilterDelta},
      {kRgbFilterCode, sizeof(kRgbFilterCode), kFilterRgb},
      {kAudioFilterCode, sizeof(kAudioFilterCode), kFilterAudio},
      {kX86FilterCode, sizeof(kX86FilterCode), kFilterX86Call},
  };
  FilterMachine machine;
  machine.EnsureMemory();
  for (const Case& c : cases) {
    FilterProgram program;
    machine.CompileFilter(c.code, c.size, &program);
    ASSERT_EQ(program.ownCommands.count, 2u) << c.number;
    EXPECT_EQ(program.ownCommands.commands[0].opcode, kOpNative) << c.number;
    EXPECT_EQ(program.ownCommands.commands[0].op1.value, c.number);
    program.Free();
  }
}

// What a reader that interpreted the bytecode would run: with its CRC changed (and
// the check byte kept valid) the same bytes compile to static data and a lone RET,
// which leaves the block as it is.
TEST(PackMediaFilterTest, InterpretedBytecodeIsStaticDataAndReturn) {
  const std::pair<const uint8_t*, size_t> codes[] = {{kDeltaFilterCode, sizeof(kDeltaFilterCode)},
                                                     {kRgbFilterCode, sizeof(kRgbFilterCode)},
                                                     {kAudioFilterCode, sizeof(kAudioFilterCode)}};
  FilterMachine machine;
  machine.EnsureMemory();
  Bytes block = RandomBytes(500, 1);
  for (const auto& code : codes) {
    Bytes changed(code.first, code.first + code.second);
    changed.back() ^= 0x40;
    changed[0] ^= 0x40;  // XOR of the other bytes changed by the same bit
    FilterProgram program;
    machine.CompileFilter(changed.data(), uint32_t(changed.size()), &program);
    ASSERT_EQ(program.ownCommands.count, 1u) << code.second;
    EXPECT_EQ(program.ownCommands.commands[0].opcode, kOpRet);
    EXPECT_GE(program.staticData.Size(), code.second - 3);
    program.Free();
    EXPECT_EQ(RunReaderFilter(changed.data(), uint32_t(changed.size()), block.data(), 500, 3, 0, 0x5A), block);
  }
}

// Every parameter form each filter takes, on random and structured blocks of sizes
// from 1 byte to the largest the reader accepts, restored by the reader's native
// filter over memory pre-filled with two different patterns.
TEST(PackMediaFilterTest, ReaderRestoresEveryEncodedBlock) {
  const MediaFilter filters[] = {
      Filter(MediaFilterKind::kDelta, 1),
      Filter(MediaFilterKind::kDelta, 3),
      Filter(MediaFilterKind::kDelta, 4),
      Filter(MediaFilterKind::kDelta, 7),
      Filter(MediaFilterKind::kDelta, 0xFFFFFFF0u),  // more lanes than bytes
      Filter(MediaFilterKind::kAudio, 1),
      Filter(MediaFilterKind::kAudio, 2),
      Filter(MediaFilterKind::kAudio, 4),
      Filter(MediaFilterKind::kAudio, 6),
      Filter(MediaFilterKind::kAudio, 0x80000000u),
      Filter(MediaFilterKind::kRgb, 0, 3),
      Filter(MediaFilterKind::kRgb, 0, 6, 1),
      Filter(MediaFilterKind::kRgb, 0, 768),
      Filter(MediaFilterKind::kRgb, 0, 768, 2),
      Filter(MediaFilterKind::kRgb, 0, 3 * 764, kMaxMediaBlock),  // padded rows, no colour step
      Filter(MediaFilterKind::kRgb, 0, 0x7FFFFFFEu, 0x7FFFFFFFu),
  };
  const uint32_t sizes[] = {1, 2, 3, 4, 5, 7, 1000, 4099, 50001, kMaxMediaBlock};
  for (const MediaFilter& f : filters) {
    for (uint32_t n : sizes) {
      uint32_t rowBytes = f.stride != 0 && f.stride < 100000 ? f.stride : 768;
      uint32_t lanes = f.channels >= 2 && f.channels < 100 ? f.channels : 2;
      Bytes structured = f.kind == MediaFilterKind::kRgb ? Picture(n, rowBytes, n) : Samples(n, lanes, n);
      for (const Bytes& in : {RandomBytes(n, n + f.channels + f.stride), structured}) {
        Bytes encoded(n);
        ASSERT_TRUE(EncodeMediaBlock(f, in.data(), encoded.data(), n)) << f.stride;
        for (uint8_t fill : {0x00, 0xC3}) {
          ASSERT_TRUE(Restore(f, encoded, fill) == in)
              << "kind " << int(f.kind) << " channels " << f.channels << " stride " << f.stride << " colour "
              << f.colourStart << " size " << n << " fill " << int(fill);
        }
      }
    }
  }
}

// One byte past the largest block the readers skip the filter and hand out memory
// they never wrote, so the writer must refuse it; likewise parameters under which
// the reader would read bytes it has not restored yet.
TEST(PackMediaFilterTest, RefusesBlocksAndParametersTheReaderCannotRestore) {
  Bytes in = RandomBytes(kMaxMediaBlock + 1, 5);
  Bytes out(in.size());
  MediaFilter delta = Filter(MediaFilterKind::kDelta, 3);
  EXPECT_FALSE(EncodeMediaBlock(delta, in.data(), out.data(), kMaxMediaBlock + 1));
  EXPECT_NE(RunReaderFilter(kDeltaFilterCode, sizeof(kDeltaFilterCode), in.data(), kMaxMediaBlock + 1, 3, 0, 0x11),
            in);
  EXPECT_FALSE(EncodeMediaBlock(delta, in.data(), out.data(), 0));

  const MediaFilter refused[] = {
      Filter(MediaFilterKind::kNone, 3),
      Filter(MediaFilterKind::kDelta, 0),
      Filter(MediaFilterKind::kAudio, 0),
      Filter(MediaFilterKind::kRgb, 0, 0),
      Filter(MediaFilterKind::kRgb, 0, 4),
      Filter(MediaFilterKind::kRgb, 0, 770),
      Filter(MediaFilterKind::kRgb, 0, 0x80000001u),
      Filter(MediaFilterKind::kRgb, 0, 768, 0x80000000u),
  };
  for (const MediaFilter& f : refused) {
    EXPECT_FALSE(EncodeMediaBlock(f, in.data(), out.data(), 1000))
        << "kind " << int(f.kind) << " channels " << f.channels << " stride " << f.stride;
  }
}

namespace {

Bytes Bitmap(int32_t width, uint16_t bits, uint32_t compression, uint32_t headerSize = 40) {
  Bytes b(14 + headerSize + 5000, 0x80);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, 14 + headerSize);
  Put32(b, 14, headerSize);
  if (headerSize == 12) {
    Put16(b, 18, uint32_t(width));
    Put16(b, 20, 64);
    Put16(b, 22, 1);
    Put16(b, 24, bits);
  } else {
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(-64));  // top-down rows change nothing for the filter
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    Put32(b, 30, compression);
  }
  return b;
}

struct Chunk {
  const char* id;
  Bytes body;
};

Bytes Riff(const std::vector<Chunk>& chunks) {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const Chunk& c : chunks) {
    size_t at = b.size();
    b.resize(at + 8);
    memcpy(b.data() + at, c.id, 4);
    Put32(b, at + 4, uint32_t(c.body.size()));
    b.insert(b.end(), c.body.begin(), c.body.end());
    if (c.body.size() & 1) b.push_back(0);
  }
  Put32(b, 4, uint32_t(b.size() - 8));
  return b;
}

Bytes Format(uint16_t format, uint16_t channels, uint16_t bits, bool extensiblePcm = false) {
  Bytes f(format == 0xFFFE ? 40 : 16, 0);
  uint16_t align = uint16_t(channels * ((bits + 7) / 8));
  Put16(f, 0, format);
  Put16(f, 2, channels);
  Put32(f, 4, 44100);
  Put32(f, 8, 44100u * align);
  Put16(f, 12, align);
  Put16(f, 14, bits);
  if (format == 0xFFFE) {
    Put16(f, 16, 22);
    Put16(f, 24, extensiblePcm ? 1 : 3);
  }
  return f;
}

}  // namespace

TEST(PackMediaFilterTest, DetectsBitmapsByTheirHeaders) {
  struct Case {
    int32_t width;
    uint16_t bits;
    uint32_t compression;
    uint32_t headerSize;
    MediaFilterKind kind;
    uint32_t stride;       // RGB
    uint32_t colourStart;  // RGB
    uint32_t channels;     // delta
  } cases[] = {
      {256, 24, 0, 40, MediaFilterKind::kRgb, 768, 0, 0},
      {255, 24, 0, 40, MediaFilterKind::kRgb, 768, 0, 0},        // 3 padding bytes: still whole pixels
      {253, 24, 0, 40, MediaFilterKind::kDelta, 0, 0, 3},  // 1 padding byte: lanes shift by row
      {254, 24, 0, 124, MediaFilterKind::kDelta, 0, 0, 3},
      {256, 24, 0, 12, MediaFilterKind::kRgb, 768, 0, 0},
      {100, 32, 0, 40, MediaFilterKind::kDelta, 0, 0, 4},
      {100, 32, 3, 108, MediaFilterKind::kDelta, 0, 0, 4},
      {100, 24, 1, 40, MediaFilterKind::kNone, 0, 0, 0},  // run-length coded
      {100, 8, 0, 40, MediaFilterKind::kNone, 0, 0, 0},   // palette indices
      {-5, 24, 0, 40, MediaFilterKind::kNone, 0, 0, 0},
      {100, 24, 0, 20, MediaFilterKind::kNone, 0, 0, 0},  // no header of that size
  };
  for (const Case& c : cases) {
    Bytes bmp = Bitmap(c.width, c.bits, c.compression, c.headerSize);
    MediaFilter f = DetectMediaFilter(bmp.data(), bmp.size());
    SCOPED_TRACE(testing::Message() << "width " << c.width << " bits " << c.bits << " header " << c.headerSize);
    ASSERT_EQ(f.kind, c.kind);
    if (c.kind == MediaFilterKind::kNone) continue;
    EXPECT_EQ(f.offset, 14 + c.headerSize);
    EXPECT_EQ(f.stride, c.stride);
    EXPECT_EQ(f.colourStart, c.colourStart);
    EXPECT_EQ(f.channels, c.channels);
    uint32_t unit = c.kind == MediaFilterKind::kRgb ? c.stride : c.channels;
    EXPECT_LE(f.blockSize, kMaxMediaBlock);
    EXPECT_GT(f.blockSize, kMaxMediaBlock - unit);
    EXPECT_EQ(f.blockSize % unit, 0u);
  }
  // Cut short: the header is not there to read.
  Bytes bmp = Bitmap(256, 24, 0);
  EXPECT_EQ(DetectMediaFilter(bmp.data(), 30).kind, MediaFilterKind::kNone);
}

TEST(PackMediaFilterTest, DetectsPcmWaveFilesByTheirChunks) {
  Bytes samples = Samples(6000, 4, 1);
  Bytes listBody(37, 'x');  // odd size: the next chunk starts after a pad byte
  struct Case {
    const char* name;
    Bytes file;
    MediaFilterKind kind;
    uint32_t channels;
    uint32_t offset;
  } cases[] = {
      {"16-bit stereo", Riff({{"fmt ", Format(1, 2, 16)}, {"data", samples}}), MediaFilterKind::kAudio, 4, 44},
      {"8-bit mono", Riff({{"fmt ", Format(1, 1, 8)}, {"data", samples}}), MediaFilterKind::kAudio, 1, 44},
      {"24-bit stereo", Riff({{"fmt ", Format(1, 2, 24)}, {"data", samples}}), MediaFilterKind::kAudio, 6, 44},
      {"extensible PCM", Riff({{"fmt ", Format(0xFFFE, 2, 16, true)}, {"data", samples}}),
       MediaFilterKind::kAudio, 4, 68},
      {"list chunk first", Riff({{"fmt ", Format(1, 2, 16)}, {"LIST", listBody}, {"data", samples}}),
       MediaFilterKind::kAudio, 4, 44 + 8 + 38},
      // Not for the audio filter (the statistics may still pick delta for the samples).
      {"float samples", Riff({{"fmt ", Format(3, 2, 32)}, {"data", samples}}), MediaFilterKind::kNone, 0, 0},
      {"extensible float", Riff({{"fmt ", Format(0xFFFE, 2, 32, false)}, {"data", samples}}),
       MediaFilterKind::kNone, 0, 0},
      {"data before format", Riff({{"data", samples}, {"fmt ", Format(1, 2, 16)}}), MediaFilterKind::kNone, 0, 0},
  };
  for (const Case& c : cases) {
    MediaFilter f = DetectMediaFilter(c.file.data(), c.file.size());
    if (c.kind == MediaFilterKind::kNone) {
      EXPECT_NE(f.kind, MediaFilterKind::kAudio) << c.name;
      continue;
    }
    EXPECT_EQ(f.kind, c.kind) << c.name;
    EXPECT_EQ(f.channels, c.channels) << c.name;
    EXPECT_EQ(f.offset, c.offset) << c.name;
    EXPECT_EQ(f.blockSize % c.channels, 0u) << c.name;
    EXPECT_LE(f.blockSize, kMaxMediaBlock) << c.name;
  }
  // The data chunk lies beyond the bytes given: nothing is guessed.
  Bytes wave = Riff({{"fmt ", Format(1, 2, 16)}, {"LIST", Bytes(9000, 'x')}, {"data", samples}});
  EXPECT_EQ(DetectMediaFilter(wave.data(), 4096).kind, MediaFilterKind::kNone);
}

TEST(PackMediaFilterTest, DetectsSampledDataWithoutHeaderByStatistics) {
  Bytes stereo = Samples(16384, 4, 2);
  MediaFilter f = DetectMediaFilter(stereo.data(), stereo.size());
  EXPECT_EQ(f.kind, MediaFilterKind::kDelta);
  EXPECT_EQ(f.channels % 2, 0u);
  EXPECT_EQ(f.offset, 0u);

  std::string text;
  while (text.size() < 16384) text += "The quick brown fox jumps over the lazy dog, again and again. ";
  Bytes random = RandomBytes(16384, 3);
  Bytes constant(16384, 7);
  for (const Bytes& b : {Bytes(text.begin(), text.end()), random, constant, Samples(4000, 4, 2)}) {
    EXPECT_EQ(DetectMediaFilter(b.data(), b.size()).kind, MediaFilterKind::kNone);
  }
}

// The estimate against real packed sizes: a noisy photograph-like picture packs
// smaller encoded; a picture whose rows are one noisy row shifted by one of 16
// amounts packs smaller raw (the rows repeat, the differences between neighbouring
// rows much less); the estimate says so in both cases.
TEST(PackMediaFilterTest, BlockPaysWhenTheEncodedBlockPacksSmaller) {
  MediaFilter f = Filter(MediaFilterKind::kRgb, 0, 768);
  Bytes photo = Picture(kMaxMediaBlock - kMaxMediaBlock % 768, 768, 3);
  Bytes shifted(photo.size());
  Bytes row = RandomBytes(768, 4);
  std::mt19937 rng(5);
  for (size_t y = 0; y < shifted.size() / 768; ++y) {
    size_t shift = 3 * (rng() % 16);
    for (size_t x = 0; x < 768; ++x) shifted[y * 768 + x] = row[(x + shift) % 768];
  }
  for (const auto& c : {std::make_pair(&photo, true), std::make_pair(&shifted, false)}) {
    const Bytes& in = *c.first;
    Bytes encoded(in.size());
    ASSERT_TRUE(EncodeMediaBlock(f, in.data(), encoded.data(), uint32_t(in.size())));
    // Without the compressor's own filter choice, which would filter the raw block.
    size_t raw = LzCompressBuffer(in.data(), in.size(), 5, false).size();
    size_t filtered = LzCompressBuffer(encoded.data(), encoded.size(), 5, false).size();
    SCOPED_TRACE(testing::Message() << "raw " << raw << " filtered " << filtered);
    EXPECT_EQ(filtered * 5 / 4 < raw, c.second);
    EXPECT_EQ(raw * 5 / 4 < filtered, !c.second);
    EXPECT_EQ(MediaBlockPays(in.data(), encoded.data(), uint32_t(in.size())), c.second);
  }
}

namespace {

// An entry packed the way the writer is meant to: the bytes before the filter's
// offset as they are, then per block a definition at the block's start followed by
// the encoded block, all as literals; decoded by the Unpacker.
Bytes PackAndDecode(const Bytes& entry, FilterCatalogue& catalogue, Unpacker& unpacker, MemoryUnpackStream& stream,
                    bool solid) {
  MediaFilter f = DetectMediaFilter(entry.data(), entry.size() < 8192 ? entry.size() : 8192);
  EXPECT_NE(f.kind, MediaFilterKind::kNone);
  if (!solid) catalogue.Reset();
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  b.Literals(Bytes(entry.begin(), entry.begin() + f.offset));
  for (size_t pos = f.offset; pos < entry.size();) {
    uint32_t n = uint32_t(std::min<size_t>(f.blockSize, entry.size() - pos));
    Bytes encoded(n);
    if (EncodeMediaBlock(f, entry.data() + pos, encoded.data(), n)) {
      Bytes def = MediaFilterDefinition(catalogue, f, 0, n);
      EXPECT_FALSE(def.empty());
      b.Symbol(257);
      for (uint8_t c : def) b.Writer().PutByte(c);
      b.Literals(encoded);
    } else {
      b.Literals(Bytes(entry.begin() + long(pos), entry.begin() + long(pos + n)));
    }
    pos += n;
  }
  b.EndEntry(true);
  stream.output.clear();
  stream.SetPacked(b.Finish());
  unpacker.SetExpectedSize(int64_t(entry.size()));
  unpacker.DecodeEntry(29, solid);
  return stream.output;
}

Bytes BitmapEntry(int32_t width, int32_t height, uint16_t bits) {
  Bytes header = Bitmap(width, bits, 0);
  header.resize(54);
  uint32_t stride = uint32_t((width * bits + 31) / 32 * 4);
  Bytes pixels = Picture(size_t(stride) * uint32_t(height), stride, 9);
  header.insert(header.end(), pixels.begin(), pixels.end());
  return header;
}

}  // namespace

TEST(PackMediaFilterTest, WholeEntriesDecodeThroughTheUnpacker) {
  MemoryUnpackStream stream;
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(nullptr);
  FilterCatalogue catalogue;
  const Bytes entries[] = {
      BitmapEntry(300, 200, 24),  // several blocks, one short
      BitmapEntry(301, 150, 24),  // padded rows
      BitmapEntry(90, 100, 32),
      Riff({{"fmt ", Format(1, 2, 16)}, {"data", Samples(300000, 4, 4)}}),
      Samples(200000, 4, 5),
  };
  bool solid = false;
  for (const Bytes& entry : entries) {
    Bytes out = PackAndDecode(entry, catalogue, unpacker, stream, solid);
    ASSERT_EQ(out.size(), entry.size());
    EXPECT_TRUE(out == entry) << entry.size();
    solid = true;  // later entries keep the reader's catalogue
  }
  EXPECT_EQ(catalogue.EntryCount(), 3u);  // delta, RGB and audio, each defined once
}
