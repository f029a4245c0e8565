// CRC-32 throughput against zlib's crc32 in the same run.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUZ_BENCH=ON
//   ninja -C build-bench crc32_bench && build-bench/bench/crc32_bench
//
// Target: the sliced update at 1.0x zlib or better on buffers from 4 KiB up (the
// pipeline's blocks); the byte-wise reference is shown to justify the tables.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <vector>

#include "platform/crc32.h"
#if QUZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

std::vector<uint8_t> Buffer(size_t size) {
  std::vector<uint8_t> data(size + 1);
  uint32_t x = 1;
  for (uint8_t& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

void BM_Crc32Update(benchmark::State& state) {
  std::vector<uint8_t> data = Buffer(static_cast<size_t>(state.range(0)));
  uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = Crc32Update(crc, data.data(), static_cast<size_t>(state.range(0)));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Misaligned start: the head loop runs before the 8-byte steps.
void BM_Crc32UpdateMisaligned(benchmark::State& state) {
  std::vector<uint8_t> data = Buffer(static_cast<size_t>(state.range(0)));
  uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = Crc32Update(crc, data.data() + 1, static_cast<size_t>(state.range(0)));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc32Bytewise(benchmark::State& state) {
  std::vector<uint8_t> data = Buffer(static_cast<size_t>(state.range(0)));
  uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = Crc32UpdateBytewise(crc, data.data(), static_cast<size_t>(state.range(0)));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

#if QUZ_HAVE_ZLIB
void BM_ZlibCrc32(benchmark::State& state) {
  std::vector<uint8_t> data = Buffer(static_cast<size_t>(state.range(0)));
  uLong crc = 0;
  for (auto _ : state) {
    crc = crc32(crc, data.data(), static_cast<uInt>(state.range(0)));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
#endif

BENCHMARK(BM_Crc32Update)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32UpdateMisaligned)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32Bytewise)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
