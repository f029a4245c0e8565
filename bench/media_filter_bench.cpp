// What the delta, RGB and audio filters buy, and what they cost.
//
//   media_filter_bench --sizes FILE...   packed size (LZ level 5, no other filter) of
//                                        each file raw, with its detected filter on
//                                        every block ("always") and on the blocks
//                                        MediaBlockPays picks ("checked"), plus the
//                                        alternatives for bitmaps and WAVs, and two
//                                        made-up inputs
//   media_filter_bench [benchmark flags] speed of detection and of the transforms
//
// The filtered size counts the definitions (bytecode once, a few bytes per block).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/media_filter.h"

namespace {

typedef std::vector<uint8_t> Bytes;

bool ReadFile(const char* path, Bytes* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

// Header as it is, then every block transformed (with `checked`, only the blocks
// that MediaBlockPays picks); `definitions` gets the bytes the stream would spend on
// filter definitions.
Bytes Transform(const Bytes& data, const MediaFilter& f, bool checked, size_t* definitions) {
  Bytes out(data.begin(), data.begin() + long(f.offset));
  FilterCatalogue catalogue;
  *definitions = 0;
  for (size_t pos = f.offset; pos < data.size();) {
    uint32_t n = uint32_t(std::min<size_t>(f.blockSize, data.size() - pos));
    Bytes block(n);
    if (EncodeMediaBlock(f, data.data() + pos, block.data(), n) &&
        (!checked || MediaBlockPays(data.data() + pos, block.data(), n))) {
      *definitions += MediaFilterDefinition(catalogue, f, 0, n).size() + 1;  // + symbol 257
      out.insert(out.end(), block.begin(), block.end());
    } else {
      out.insert(out.end(), data.begin() + long(pos), data.begin() + long(pos + n));
    }
    pos += n;
  }
  return out;
}

size_t Packed(const Bytes& data) {
  return LzCompressBuffer(data.data(), data.size(), 5, false).size();
}

const char* KindName(const MediaFilter& f) {
  static char text[64];
  switch (f.kind) {
    case MediaFilterKind::kDelta: snprintf(text, sizeof(text), "delta %u", f.channels); break;
    case MediaFilterKind::kAudio: snprintf(text, sizeof(text), "audio %u", f.channels); break;
    case MediaFilterKind::kRgb:
      snprintf(text, sizeof(text), "rgb %u%s", f.stride, f.colourStart == 0 ? "" : " no-colour");
      break;
    default: snprintf(text, sizeof(text), "none"); break;
  }
  return text;
}

void Report(const char* name, const Bytes& data, size_t raw, const MediaFilter& f) {
  if (f.kind == MediaFilterKind::kNone) {
    printf("%-24s %9zu %9zu  %-16s\n", name, data.size(), raw, "none");
    return;
  }
  size_t sizes[2];
  for (int checked = 0; checked < 2; ++checked) {
    size_t definitions;
    Bytes t = Transform(data, f, checked != 0, &definitions);
    sizes[checked] = Packed(t) + definitions;
  }
  printf("%-24s %9zu %9zu  %-16s %9zu %6.1f%% %9zu %6.1f%%\n", name, data.size(), raw, KindName(f), sizes[0],
         100.0 * double(sizes[0]) / double(raw), sizes[1], 100.0 * double(sizes[1]) / double(raw));
}

MediaFilter Variant(const MediaFilter& base, MediaFilterKind kind, uint32_t channels, uint32_t stride,
                    uint32_t colourStart) {
  MediaFilter f = base;
  f.kind = kind;
  f.channels = channels;
  f.stride = stride;
  f.colourStart = colourStart;
  uint32_t unit = kind == MediaFilterKind::kRgb ? stride : channels;
  f.blockSize = kMaxMediaBlock - kMaxMediaBlock % (unit <= kMaxMediaBlock ? unit : 3);
  return f;
}

// The same picture with its rows cut by `cut` pixels, stored with the padding a
// BMP needs: the case where rows are not whole pixels apart.
Bytes CropBitmap(const Bytes& bmp, uint32_t cut) {
  uint32_t offset, width, height;
  memcpy(&offset, bmp.data() + 10, 4);
  memcpy(&width, bmp.data() + 18, 4);
  memcpy(&height, bmp.data() + 22, 4);
  uint32_t stride = (width * 3 + 3) & ~3u;
  uint32_t newWidth = width - cut;
  uint32_t newStride = (newWidth * 3 + 3) & ~3u;
  Bytes out(bmp.begin(), bmp.begin() + offset);
  memcpy(out.data() + 18, &newWidth, 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bmp.data() + offset + size_t(y) * stride;
    out.insert(out.end(), row, row + newWidth * 3);
    out.resize(out.size() + (newStride - newWidth * 3), 0);
  }
  return out;
}

// A made-up input where prediction has something to work with: a quiet recording
// (two voices, little noise), unlike the benchmark sweep whose noise fills the low
// byte of every sample. (Made-up pictures with independent noise per pixel favour
// delta over RGB, the opposite of photographs: measure pictures on real files.)
Bytes SyntheticRecording() {
  const double kPi = 3.14159265358979323846;
  const uint32_t frames = 44100 * 10;
  Bytes b(44, 0);
  memcpy(b.data(), "RIFF", 4);
  memcpy(b.data() + 8, "WAVEfmt ", 8);
  uint32_t fields[][2] = {{4, 36 + frames * 4}, {16, 16}, {24, 44100}, {28, 44100 * 4}, {40, frames * 4}};
  for (auto& f : fields) memcpy(b.data() + f[0], &f[1], 4);
  b[20] = 1;
  b[22] = 2;
  b[32] = 4;
  b[34] = 16;
  memcpy(b.data() + 36, "data", 4);
  std::mt19937 rng(8);
  for (uint32_t i = 0; i < frames; ++i) {
    double t = i / 44100.0;
    double voice = 6000 * sin(2 * kPi * 220 * t) * (0.6 + 0.4 * sin(2 * kPi * 0.5 * t)) +
                   3000 * sin(2 * kPi * 331 * t + 1);
    for (int c = 0; c < 2; ++c) {
      int v = int(voice * (c == 0 ? 1.0 : 0.8)) + int(rng() % 17) - 8;
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    }
  }
  return b;
}

void SizesOf(const char* name, const Bytes& data) {
  MediaFilter f = DetectMediaFilter(data.data(), std::min<size_t>(data.size(), 8192));
  size_t raw = Packed(data);
  Report(name, data, raw, f);
  if (f.kind == MediaFilterKind::kRgb) {
    Report("  alternative", data, raw, Variant(f, MediaFilterKind::kDelta, 3, 0, 0));
    // Rows two pixels shorter are padded by two bytes: no longer whole pixels apart.
    Bytes padded = CropBitmap(data, 2);
    MediaFilter g = DetectMediaFilter(padded.data(), std::min<size_t>(padded.size(), 8192));
    uint32_t paddedStride = (uint32_t(padded[18] | padded[19] << 8) * 3 + 3) & ~3u;
    size_t paddedRaw = Packed(padded);
    Report("  padded rows", padded, paddedRaw, g);
    Report("  alternative", padded, paddedRaw,
           Variant(g, MediaFilterKind::kRgb, 0, 3 * paddedStride, kMaxMediaBlock));
  } else if (f.kind == MediaFilterKind::kAudio) {
    Report("  alternative", data, raw, Variant(f, MediaFilterKind::kDelta, f.channels, 0, 0));
    Report("  alternative", data, raw, Variant(f, MediaFilterKind::kDelta, 2, 0, 0));
  }
}

int Sizes(int argc, char** argv) {
  printf("%-24s %9s %9s  %-16s %9s %7s %9s %7s\n", "file", "size", "raw", "filter", "always", "", "checked",
         "");
  for (int i = 0; i < argc; ++i) {
    Bytes data;
    if (!ReadFile(argv[i], &data)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const char* name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
    SizesOf(name, data);
  }
  SizesOf("(synthetic recording)", SyntheticRecording());
  return 0;
}

Bytes Noise(size_t n) {
  std::mt19937 rng(1);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

void BM_Detect(benchmark::State& state) {
  Bytes data = Noise(8192);
  for (auto _ : state) benchmark::DoNotOptimize(DetectMediaFilter(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * 8192);
}
BENCHMARK(BM_Detect);

void BM_Encode(benchmark::State& state) {
  MediaFilter f;
  f.kind = MediaFilterKind(state.range(0));
  f.channels = 4;
  f.stride = 768;
  Bytes in = Noise(kMaxMediaBlock), out(kMaxMediaBlock);
  for (auto _ : state) {
    EncodeMediaBlock(f, in.data(), out.data(), kMaxMediaBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMaxMediaBlock);
}
BENCHMARK(BM_Encode)
    ->Arg(int(MediaFilterKind::kDelta))
    ->Arg(int(MediaFilterKind::kRgb))
    ->Arg(int(MediaFilterKind::kAudio));

// The per-block check, and packing the same block at level 5 for comparison.
void BM_BlockPays(benchmark::State& state) {
  Bytes raw = Noise(kMaxMediaBlock), encoded = Noise(kMaxMediaBlock);
  for (auto _ : state) benchmark::DoNotOptimize(MediaBlockPays(raw.data(), encoded.data(), kMaxMediaBlock));
  state.SetBytesProcessed(int64_t(state.iterations()) * kMaxMediaBlock);
}
BENCHMARK(BM_BlockPays);

void BM_PackBlockLevel5(benchmark::State& state) {
  Bytes raw = Noise(kMaxMediaBlock);
  for (auto _ : state) benchmark::DoNotOptimize(LzCompressBuffer(raw.data(), raw.size(), 5, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * kMaxMediaBlock);
}
BENCHMARK(BM_PackBlockLevel5);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--sizes") == 0) return Sizes(argc - 2, argv + 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
