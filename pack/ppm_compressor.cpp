#include "pack/ppm_compressor.h"

#include "pack/ppm_encoder.h"

namespace {

// Dictionary bits of the 4 MiB window, as for LZ entries: the decoder sizes its
// window from them even when the entry holds only PPMd blocks.
constexpr uint16_t kDictionary4M = 0x00C0;

class VectorSink : public ByteSink {
 public:
  bool Put(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

PackedFormat PpmFormat() {
  PackedFormat format;
  format.method = uint8_t(kMethodStored + 5);
  format.unpackVersion = 29;
  format.dictionaryFlags = kDictionary4M;
  return format;
}

// The range coder can grow incompressible data a little, and every escape byte
// in the data costs a second symbol; twice the input plus a margin covers both.
uint64_t PpmMaxPacked(uint64_t unpackedSize) { return 2 * unpackedSize + 65536; }

}  // namespace

PpmEntryCompressor::PpmEntryCompressor(int order, int memoryMb)
    : order(NearestPpmOrder(order)), memoryMb(memoryMb < 1 ? 1 : memoryMb > 256 ? 256 : memoryMb) {}

PackedFormat PpmEntryCompressor::Format() const { return PpmFormat(); }

uint64_t PpmEntryCompressor::MaxPackedSize(uint64_t unpackedSize) const {
  return PpmMaxPacked(unpackedSize);
}

bool PpmEntryCompressor::Begin(uint64_t unpackedSize, ByteSink&) {
  data.clear();
  if (unpackedSize <= SIZE_MAX / 2) data.reserve(static_cast<size_t>(unpackedSize));
  return true;
}

bool PpmEntryCompressor::Write(const uint8_t* bytes, size_t size, ByteSink&) {
  data.insert(data.end(), bytes, bytes + size);
  return true;
}

bool PpmEntryCompressor::End(ByteSink& out) {
  std::vector<uint8_t> packed = EncodePpmEntry(data.data(), data.size(), order, memoryMb);
  data.clear();
  data.shrink_to_fit();
  return packed.empty() || out.Put(packed.data(), packed.size());
}

bool LooksLikeText(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  size_t textual = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t c = data[i];
    if ((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r') textual++;
  }
  // Up to 1 in 32 control bytes still counts as text (form feeds, escape
  // sequences, a stray NUL at the end of a file).
  return textual >= size - size / 32;
}

BestEntryCompressor::BestEntryCompressor() : lz(5, false) {}

PackedFormat BestEntryCompressor::Format() const { return PpmFormat(); }

uint64_t BestEntryCompressor::MaxPackedSize(uint64_t unpackedSize) const {
  uint64_t lzMax = lz.MaxPackedSize(unpackedSize);
  uint64_t ppmMax = PpmMaxPacked(unpackedSize);
  return lzMax > ppmMax ? lzMax : ppmMax;
}

bool BestEntryCompressor::Begin(uint64_t unpackedSize, ByteSink& out) {
  holding = unpackedSize > 0 && unpackedSize <= kMaxTrialSize;
  lastWasPpm = false;
  data.clear();
  if (holding) {
    data.reserve(static_cast<size_t>(unpackedSize));
    return true;
  }
  return lz.Begin(unpackedSize, out);
}

bool BestEntryCompressor::Write(const uint8_t* bytes, size_t size, ByteSink& out) {
  if (!holding) return lz.Write(bytes, size, out);
  data.insert(data.end(), bytes, bytes + size);
  return true;
}

bool BestEntryCompressor::End(ByteSink& out) {
  if (!holding) return lz.End(out);
  VectorSink lzOut;
  bool ok = lz.Begin(data.size(), lzOut) && lz.Write(data.data(), data.size(), lzOut) &&
            lz.End(lzOut);
  std::vector<uint8_t> ppmOut;
  if (LooksLikeText(data.data(), data.size())) {
    ppmOut = EncodePpmEntry(data.data(), data.size(), kTrialOrder, kTrialMemoryMb);
  }
  data.clear();
  data.shrink_to_fit();
  if (!ppmOut.empty() && (!ok || ppmOut.size() < lzOut.bytes.size())) {
    lastWasPpm = true;
    return out.Put(ppmOut.data(), ppmOut.size());
  }
  if (!ok) return false;
  return lzOut.bytes.empty() || out.Put(lzOut.bytes.data(), lzOut.bytes.size());
}
