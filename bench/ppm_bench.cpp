// PPMd block speed: decoding and encoding a large text buffer with the product coder,
// at the orders and memory sizes a writer uses.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUZ_BENCH=ON
//   ninja -C build-bench ppm_bench && build-bench/bench/ppm_bench
//   bench/ppm_compare.sh build-bench/bench/ppm_bench    (against python3-ppmd's C code,
//                                                         and the decoder's peak RSS)
//
// Extra modes used by the comparison script (before any benchmark flags):
//   ppm_bench --write-text FILE SIZE          the benchmark's text sample
//   ppm_bench --decode-file FILE ORDER MB     encode FILE, then decode it streaming
//                                             from disk and print the decoder's peak
//                                             RSS growth and throughput
// The text is generated from a fixed word list unless QUZ_BENCH_TEXT names a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

constexpr size_t kTextSize = 8 << 20;

std::vector<uint8_t> MakeText(size_t size) {
  if (const char* path = getenv("QUZ_BENCH_TEXT")) {
    std::vector<uint8_t> text;
    if (FILE* f = fopen(path, "rb")) {
      uint8_t buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.insert(text.end(), buffer, buffer + n);
      fclose(f);
      if (!text.empty()) return text;
    }
  }
  // Words with a skewed frequency, sentences and lines. More regular than prose: it
  // packs to about 1.5 bits per byte at order 6 where English text takes about 2.
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on",
      "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had", "they",
      "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if", "more", "when",
      "will", "would", "who", "so", "no", "archive", "volume", "folder", "install", "program", "window",
      "message", "setup", "destination", "extract", "password", "license", "shortcut", "registry"};
  const size_t wordCount = sizeof(kWords) / sizeof(kWords[0]);
  std::vector<uint8_t> text;
  text.reserve(size + 16);
  uint32_t state = 2463534242u;
  bool capital = true;
  while (text.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Square the uniform draw: low indexes (common words) come up more often.
    uint64_t r = state % 1024;
    const char* word = kWords[(r * r / 1024) * wordCount / 1024];
    size_t start = text.size();
    text.insert(text.end(), word, word + strlen(word));
    if (capital) text[start] = static_cast<uint8_t>(text[start] - 32);
    capital = false;
    uint32_t p = (state >> 11) % 64;
    if (p < 4) {
      text.push_back('.');
      capital = true;
      text.push_back(p == 0 ? '\n' : ' ');
    } else if (p < 8) {
      text.push_back(',');
      text.push_back(' ');
    } else {
      text.push_back(' ');
    }
  }
  text.resize(size);
  return text;
}

const std::vector<uint8_t>& Text() {
  static const std::vector<uint8_t> text = MakeText(kTextSize);
  return text;
}

class MemorySource : public PpmByteSource {
 public:
  MemorySource(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
  uint8_t NextPpmByte() override { return pos < size ? data[pos++] : 0; }
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// The input side as the LZ decoder runs it: a 32 KB buffer refilled from a file.
class FileSource : public PpmByteSource {
 public:
  explicit FileSource(FILE* f) : file(f) {}
  uint8_t NextPpmByte() override {
    if (pos == top) {
      top = fread(buffer, 1, sizeof(buffer), file);
      pos = 0;
      if (top == 0) return 0;
    }
    return buffer[pos++];
  }
  FILE* file;
  uint8_t buffer[32768];
  size_t pos = 0, top = 0;
};

uint64_t DecodeAll(PpmModel& model, PpmByteSource& source, size_t expected) {
  int escape = 2;
  if (!model.StartPpmBlock(source, &escape)) return 0;
  uint64_t sum = 0;
  size_t produced = 0;
  while (produced < expected) {
    int c = model.DecodePpmByte();
    if (c < 0) break;
    if (c == escape) {
      int command = model.DecodePpmByte();
      if (command != 1) break;
    }
    sum += static_cast<uint32_t>(c) * (produced & 0xFF);
    produced++;
  }
  return produced == expected ? sum + 1 : 0;
}

void BM_PpmDecode(benchmark::State& state) {
  int order = static_cast<int>(state.range(0));
  int memoryMb = static_cast<int>(state.range(1));
  const std::vector<uint8_t>& text = Text();
  std::vector<uint8_t> packed = EncodePpmEntry(text.data(), text.size(), order, memoryMb);
  for (auto _ : state) {
    PpmModel model;
    MemorySource source(packed.data(), packed.size());
    uint64_t result = DecodeAll(model, source, text.size());
    if (result == 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio_bpb"] = 8.0 * packed.size() / text.size();
}
BENCHMARK(BM_PpmDecode)->Args({6, 16})->Args({16, 64})->Args({2, 8})->Unit(benchmark::kMillisecond);

void BM_PpmEncode(benchmark::State& state) {
  int order = static_cast<int>(state.range(0));
  int memoryMb = static_cast<int>(state.range(1));
  const std::vector<uint8_t>& text = Text();
  for (auto _ : state) {
    std::vector<uint8_t> packed = EncodePpmEntry(text.data(), text.size(), order, memoryMb);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PpmEncode)->Args({6, 16})->Unit(benchmark::kMillisecond);

long PeakRssKb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int WriteText(const char* path, size_t size) {
  std::vector<uint8_t> text = MakeText(size);
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return 1;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return 0;
}

// Encodes FILE to a packed file, then decodes that in a fresh process (the encoder's
// heap must not count) that streams the input and keeps no output: its peak RSS is
// the decoder's memory plus the program's own.
int DecodeFile(const char* path, int order, int memoryMb) {
  std::string packedPath = std::string(path) + ".ppm";
  size_t size = 0;
  {
    std::vector<uint8_t> text;
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return 1;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.insert(text.end(), buffer, buffer + n);
    fclose(f);
    size = text.size();
    std::vector<uint8_t> packed = EncodePpmEntry(text.data(), text.size(), order, memoryMb);
    FILE* out = fopen(packedPath.c_str(), "wb");
    if (out == nullptr) return 1;
    fwrite(packed.data(), 1, packed.size(), out);
    fclose(out);
  }
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return 1;
  self[length] = 0;
  std::string command = std::string(self) + " --decode-only " + packedPath + " " + std::to_string(size) + " " +
                        std::to_string(memoryMb);
  int status = system(command.c_str());
  remove(packedPath.c_str());
  return status == 0 ? 0 : 1;
}

int DecodeOnly(const char* packedPath, size_t size, int memoryMb) {
  long before = PeakRssKb();
  FILE* f = fopen(packedPath, "rb");
  if (f == nullptr) return 1;
  FileSource source(f);
  PpmModel* model = new PpmModel;
  auto start = std::chrono::steady_clock::now();
  uint64_t result = DecodeAll(*model, source, size);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long after = PeakRssKb();
  delete model;
  fclose(f);
  printf("decoded %zu bytes in %.3f s (%.1f MB/s), result %s\n", size, seconds, size / seconds / 1e6,
         result != 0 ? "ok" : "FAILED");
  printf("peak RSS %.1f MB (%.1f MB before decoding) for a %d MB model: limit %d MB %s\n", after / 1024.0,
         before / 1024.0, memoryMb, memoryMb + 8,
         after <= (memoryMb + 8) * 1024L ? "met" : "EXCEEDED");
  return result != 0 && after <= (memoryMb + 8) * 1024L ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "--write-text") == 0) return WriteText(argv[2], strtoul(argv[3], nullptr, 10));
  if (argc >= 5 && strcmp(argv[1], "--decode-file") == 0) return DecodeFile(argv[2], atoi(argv[3]), atoi(argv[4]));
  if (argc >= 5 && strcmp(argv[1], "--decode-only") == 0) {
    return DecodeOnly(argv[2], strtoul(argv[3], nullptr, 10), atoi(argv[4]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
