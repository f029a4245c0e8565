// Decode throughput of the LZ decoder on streams made by the test-side stream
// builder, plus the symbol decoder on its own (quick table against the cascade),
// the build of a table set (once per file in a solid archive of small files) and
// the x86 call filter.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUZ_BENCH=ON
//   ninja -C build-bench unpack_bench && build-bench/bench/unpack_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "unpack/decode_table.h"
#include "unpack/filter_machine.h"
#include "unpack/unpacker.h"

// The builder lives with the tests; the benchmark compiles it in directly so that
// the streams measured are the ones the tests check.
#include "tests/support/bit_writer.cpp"
#include "tests/support/lz_stream_builder.cpp"

namespace {

using lz_stream::Bytes;
using lz_stream::LzStreamBuilder;
using lz_stream::TableLengths;

class SinkStream : public UnpackStream {
 public:
  const Bytes* packed = nullptr;
  size_t pos = 0;
  size_t written = 0;
  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(static_cast<size_t>(count), packed->size() - pos);
    memcpy(buffer, packed->data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t*, size_t count) override { written += count; }
};

struct Stream {
  Bytes packed;
  size_t size = 0;
};

// Mostly literals from a small alphabet with short codes, like text.
Stream LiteralStream() {
  TableLengths t = TableLengths::Uniform();
  for (uint32_t i = 0; i < 299; ++i) t.Literal(i) = 12;
  for (uint32_t i = 0; i < 16; ++i) t.Literal('a' + i) = 5;
  LzStreamBuilder b;
  b.StartLzBlock(t);
  std::mt19937 rng(1);
  Stream s;
  for (; s.size < (16u << 20); ++s.size) b.Literal(static_cast<uint8_t>('a' + rng() % 16));
  b.EndEntry();
  s.packed = b.Finish();
  return s;
}

// Matches of every kind with literals between them.
Stream MatchStream() {
  LzStreamBuilder b;
  b.StartLzBlock(TableLengths::Uniform());
  std::mt19937 rng(2);
  Stream s;
  while (s.size < (32u << 20)) {
    uint32_t kind = rng() % 10;
    if (kind < 3 || s.size < 70000) {
      b.Literal(static_cast<uint8_t>(rng()));
      s.size += 1;
    } else if (kind < 8) {
      uint32_t distance = 1 + rng() % 65536;
      uint32_t length = 3 + (distance >= 0x2000) + rng() % 60;
      b.Match(length, distance);
      s.size += length;
    } else if (kind == 8) {
      uint32_t length = 4 + rng() % 100;  // runs
      b.Match(length, 1);
      s.size += length;
    } else {
      uint32_t length = 2 + rng() % 30;
      b.RepeatDistance(rng() % 4, length);
      s.size += length;
    }
  }
  b.EndEntry();
  s.packed = b.Finish();
  return s;
}

void Decode(benchmark::State& state, const Stream& s) {
  SinkStream io;
  io.packed = &s.packed;
  Unpacker unpacker(&io);
  unpacker.PrepareWindow(nullptr);
  size_t total = 0;
  for (auto _ : state) {
    io.pos = 0;
    io.written = 0;
    unpacker.SetExpectedSize(1ll << 40);
    unpacker.DecodeEntry(29, false);
    total += io.written;
    benchmark::DoNotOptimize(io.written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_DecodeLiterals(benchmark::State& state) {
  static const Stream s = LiteralStream();
  Decode(state, s);
}
BENCHMARK(BM_DecodeLiterals)->Unit(benchmark::kMillisecond);

void BM_DecodeMatches(benchmark::State& state) {
  static const Stream s = MatchStream();
  Decode(state, s);
}
BENCHMARK(BM_DecodeMatches)->Unit(benchmark::kMillisecond);

// Symbol decoding alone: what the quick table saves over the comparison cascade.
// Argument 0: the literal stream's code (nine in ten symbols 5 bits long, a very
// predictable length); argument 1: lengths spread over 3..14 bits with symbols
// drawn at the rate their code length implies, as an adaptive coder's tables are.
template <bool kQuick>
void SymbolDecoding(benchmark::State& state) {
  std::vector<uint8_t> lengths(299, 12);
  std::mt19937 rng(3);
  if (state.range(0) == 0) {
    for (uint32_t i = 0; i < 16; ++i) lengths['a' + i] = 5;
  } else {
    // Kraft-complete spread: 2 of 3 bits, 4 of 4, ... filled greedily.
    double room = 1.0;
    uint32_t length = 3;
    for (uint32_t i = 0; i < 299; ++i) {
      while (length < 14 && room - 1.0 / (1u << length) < (298.0 - i) / (1u << 14)) ++length;
      lengths[i] = static_cast<uint8_t>(length);
      room -= 1.0 / (1u << length);
      if (i % 3 == 2 && length < 14) ++length;
    }
  }
  DecodeTable table;
  BuildDecodeTable(lengths.data(), 299, &table);
  lz_stream::CanonicalCode code;
  code.Build(lengths);
  std::vector<uint32_t> pool;  // each symbol 2^(14 - length) times
  for (uint32_t i = 0; i < 299; ++i) {
    uint32_t copies = state.range(0) == 0 ? (lengths[i] == 5 ? 57 : 1) : 1u << (14 - lengths[i]);
    pool.insert(pool.end(), copies, i);
  }
  BitWriter writer;
  while (writer.BitCount() < (8u << 20)) code.Put(writer, pool[rng() % pool.size()]);
  std::vector<uint8_t> bits = writer.Bytes();
  bits.resize(bits.size() + kBitReaderPadding);
  uint64_t count = 0;
  for (auto _ : state) {
    BitReader in;
    in.buffer = bits.data();
    uint32_t sum = 0;
    while (in.BytePosition() < (1u << 20) - 4) {
      sum += kQuick ? DecodeSymbol(table, in) : DecodeSymbolCascade(table, in);
      ++count;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK_TEMPLATE(SymbolDecoding, true)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(SymbolDecoding, false)->Arg(0)->Arg(1);

// One LZ table set as LoadHuffmanTables builds it, from lengths spread like a
// compressor's (literals 4..15 bits, some symbols absent).
void BM_BuildTableSet(benchmark::State& state) {
  std::mt19937 rng(4);
  uint8_t lengths[404];
  for (auto& l : lengths) l = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : 4 + rng() % 12);
  DecodeTable tables[4];
  for (auto _ : state) {
    BuildDecodeTable(lengths, kLiteralSymbols, &tables[0]);
    BuildDecodeTable(lengths + 299, kDistanceSymbols, &tables[1]);
    BuildDecodeTable(lengths + 359, kLowDistSymbols, &tables[2]);
    BuildDecodeTable(lengths + 376, kRepLengthSymbols, &tables[3]);
    benchmark::DoNotOptimize(tables);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildTableSet);

// The standard x86 call filter (recognised by its program's length and CRC-32, so a
// forged program of that length and CRC runs the native code) over 128 KB with a
// call byte about every 60 bytes, as in 32-bit code.
void BM_X86CallFilter(benchmark::State& state) {
  lz_stream::FilterCodeBuilder code;
  code.Op(0, true, lz_stream::MemAbsolute(0), lz_stream::Imm(0x41)).Op(22);  // MOV [0], 0x41; RET
  Bytes bytecode = lz_stream::ForgeBytecode(53, 0xAD576887, code);
  FilterMachine machine;
  machine.EnsureMemory();
  FilterProgram program;
  machine.CompileFilter(bytecode.data(), static_cast<uint32_t>(bytecode.size()), &program);
  std::mt19937 rng(5);
  Bytes data(128 << 10);
  for (auto& b : data) b = rng() % 60 == 0 ? 0xE8 : static_cast<uint8_t>(rng());
  program.globalData.Resize(64);
  for (auto _ : state) {
    machine.LoadMemory(0, data.data(), static_cast<uint32_t>(data.size()));
    uint8_t* g = program.globalData.Data();
    memset(g, 0, 64);
    uint32_t words[7] = {0, 0, 0, kFilterGlobalAddress, static_cast<uint32_t>(data.size()), 0, 0};
    memcpy(g, words, sizeof(words));
    uint32_t length = static_cast<uint32_t>(data.size());
    memcpy(g + kGlobalBlockLength, &length, 4);
    for (int i = 0; i < 7; ++i) program.initRegisters[i] = words[i];
    machine.ExecuteProgram(&program);
    benchmark::DoNotOptimize(machine.Memory()[0]);
  }
  program.Free();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_X86CallFilter);

}  // namespace

BENCHMARK_MAIN();
