#include "pack/lz_compressor.h"

#include <algorithm>

namespace {
// Dictionary bits for the decoder's 4 MiB window, as writers record it.
constexpr uint16_t kDictionary4M = 0x00C0;
}  // namespace

LzEntryCompressor::LzEntryCompressor(int level, bool solid)
    : level(std::min(5, std::max(1, level))), solid(solid), encoder(this->level) {}

PackedFormat LzEntryCompressor::Format() const {
  PackedFormat format;
  format.method = uint8_t(kMethodStored + level);
  format.unpackVersion = 29;
  format.dictionaryFlags = kDictionary4M;
  format.solidEntry = solid && started;
  return format;
}

uint64_t LzEntryCompressor::MaxPackedSize(uint64_t unpackedSize) const {
  // Literals never take more than 15 bits and every block adds a table header of
  // under 600 bytes; twice the input plus a margin is a safe bound.
  return 2 * unpackedSize + 65536;
}

bool LzEntryCompressor::Begin(uint64_t, ByteSink&) {
  encoder.BeginEntry(solid && started);
  started = true;
  sinkFailed = false;
  return true;
}

bool LzEntryCompressor::Write(const uint8_t* data, size_t size, ByteSink& out) {
  encoder.Feed(data, size, [&](const uint8_t* p, size_t n) {
    if (!sinkFailed && !out.Put(p, n)) sinkFailed = true;
  });
  return !sinkFailed;
}

bool LzEntryCompressor::End(ByteSink& out) {
  encoder.FinishEntry([&](const uint8_t* p, size_t n) {
    if (!sinkFailed && !out.Put(p, n)) sinkFailed = true;
  });
  return !sinkFailed;
}

void LzEntryCompressor::AppendHistory(const uint8_t* data, size_t size) {
  encoder.AppendHistory(data, size);
  // A later entry continues a stream that has begun, even if no LZ entry came yet.
  started = true;
}
