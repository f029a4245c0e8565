#include "pack/ppm_compressor.h"

#include <string.h>

#include <algorithm>

#include "pack/ppm_encoder.h"
#include "pack/x86_filter.h"

namespace {

// Dictionary bits of the 4 MiB window, as for LZ entries: the decoder sizes its
// window from them even when the entry holds only PPMd blocks.
constexpr uint16_t kDictionary4M = 0x00C0;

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

// The streaming writer codes its input in slices and hands on its packed bytes once
// they reach the flush size.
constexpr size_t kSliceSize = 16u << 10;
constexpr size_t kFlushSize = 64u << 10;

}  // namespace

PpmEntryCompressor::PpmEntryCompressor(int order, int memoryMb)
    : order(NearestPpmOrder(order)), memoryMb(memoryMb < 1 ? 1 : memoryMb > 256 ? 256 : memoryMb) {}

PackedFormat PpmEntryCompressor::Format() const { return PpmFormat(); }

uint64_t PpmEntryCompressor::MaxPackedSize(uint64_t unpackedSize) const {
  return PpmMaxPacked(unpackedSize);
}

bool PpmEntryCompressor::Begin(uint64_t unpackedSize, ByteSink&) {
  coding = false;
  // The extractor starts every entry of a non-solid archive with escape byte 2; an
  // escape chosen for the previous entry must not carry over when this entry's
  // sample keeps the default.
  encoder.ResetEscape();
  sample.clear();
  packed.clear();
  // Both buffers stay within these sizes: the sample by its limit, the packed bytes
  // by the flush after every slice (Encode).
  sample.reserve(static_cast<size_t>(std::min<uint64_t>(unpackedSize, kSampleSize)));
  packed.reserve(kFlushSize + 2 * kSliceSize + 64);
  return true;
}

bool PpmEntryCompressor::Write(const uint8_t* bytes, size_t size, ByteSink& out) {
  if (!coding) {
    size_t take = std::min(size, kSampleSize - sample.size());
    sample.insert(sample.end(), bytes, bytes + take);
    if (sample.size() < kSampleSize) return true;
    if (!StartBlock(out)) return false;
    bytes += take;
    size -= take;
  }
  return Encode(bytes, size, out);
}

bool PpmEntryCompressor::End(ByteSink& out) {
  if (!coding && !StartBlock(out)) return false;
  encoder.EndEntry();
  bool ok = Flush(out);
  sample.clear();
  sample.shrink_to_fit();
  return ok;
}

bool PpmEntryCompressor::StartBlock(ByteSink& out) {
  coding = true;
  if (!encoder.StartBlock(&packed, true, order, memoryMb, PpmEscapeFor(sample.data(), sample.size()))) {
    return false;
  }
  return Encode(sample.data(), sample.size(), out);
}

bool PpmEntryCompressor::Encode(const uint8_t* bytes, size_t size, ByteSink& out) {
  // In slices, so that the packed bytes of one slice (at most about twice its size)
  // never grow the buffer past what Begin reserved.
  while (size > 0) {
    size_t n = std::min(size, kSliceSize);
    encoder.Put(bytes, n);
    bytes += n;
    size -= n;
    if (packed.size() >= kFlushSize && !Flush(out)) return false;
  }
  return true;
}

bool PpmEntryCompressor::Flush(ByteSink& out) {
  bool ok = packed.empty() || out.Put(packed.data(), packed.size());
  packed.clear();
  return ok;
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

// The model of -m5: order 16 with 64 MB. Measured on a 36.7 MB concatenation of
// man pages and C headers (packed size; CPU seconds to compress, to decode):
//   order  6,  64 MB: 4.24 MB          order 12,  64 MB: 3.18 MB
//   order  8,  32 MB: 3.63 MB          order 12, 128 MB: 3.15 MB
//   order  8,  64 MB: 3.65 MB          order 12, 256 MB: 3.19 MB
//   order 10,  64 MB: 3.35 MB          order 14,  64 MB: 3.13 MB
//   order 10, 128 MB: 3.36 MB          order 16,  64 MB: 3.12 MB (4.5 s, 3.0 s)
//   order 16,  96 MB: 3.06 MB          order 16, 128 MB: 3.02 MB (6.9 s, 6.5 s)
//   order 16, 256 MB: 2.98 MB          xz -9 of the same: 3.34 MB (24 s)
// Higher orders keep paying on text, and the time hardly grows with them. Memory
// beyond 64 MB gains 1% to 4% but is what every extractor must allocate, the
// 32-bit installer included, on machines that may have little to spare: 64 MB.
// The decoder's peak RSS is then the model plus about 7.3 MB (73 MB for order 16
// over the whole text, where the model restarts several times).
// Less text needs less: the model restarts when its memory is full, and until then
// a smaller heap codes the same. At order 16 the model still grows at twelve times
// the text (5 MB of it: 428 KB with 16 MB, 393 KB with 32 MB, 376 KB with 64 MB).
int BestEntryCompressor::ModelMemoryFor(uint64_t textBytes) {
  if (textBytes >= (uint64_t(kPpmMemoryMb) << 20)) return kPpmMemoryMb;
  uint64_t mb = textBytes * 13 / (1u << 20) + 2;
  return mb < uint64_t(kPpmMemoryMb) ? int(mb) : kPpmMemoryMb;
}

// PPMd decodes far slower than LZ, and every user of an archive pays that on every
// extraction, so -m5 takes PPMd only where the bytes it saves over LZ are worth its
// decoding time: at least about 0.6 MB saved per second of decoding, which held
// the -m5 archive of the mixed corpus to twice the decoding time of xz -6.
// PPMd's decoding time grows with its input at a rate that depends on the kind of
// data, so the rule is a share of the input per kind. Measured on the mixed corpus
// (PPMd of order 16 against LZ -m5, solid; `quz t` CPU seconds of PPMd alone):
//   text (36.7 MB of man pages, headers): PPMd 3.16 MB, LZ 3.95 MB, 2.2% saved;
//       about 12 MB/s, 2.9 s: 0.27 MB saved per second -> LZ
//   sound (5.3 MB WAV):  PPMd 2.55 MB, LZ 3.09 MB, 10% saved; 1.4 MB/s, 3.7 s:
//       0.15 MB per second -> LZ
//   images (10.8 MB BMP): PPMd 0.24 MB, LZ 0.28 MB, 0.3% saved; 0.3 s:
//       0.12 MB per second -> LZ
//   executables (DLLs): LZ with the x86 filter always, PPMd does not come close.
// 0.6 MB per second is a twentieth of text's input at its 12 MB/s, and two fifths
// of other data's at 1.4 MB/s (which PPMd never saves over LZ in practice).
bool BestEntryCompressor::PpmPaysOff(uint64_t ppmSize, uint64_t lzSize, uint64_t inputSize, bool text) {
  uint64_t needed = text ? inputSize / kTextGainDivisor : inputSize * 2 / 5;
  return ppmSize < lzSize && lzSize - ppmSize >= needed;
}

BestEntryCompressor::BestEntryCompressor(bool solid, uint64_t inputBytes)
    : solid(solid), solidMemoryMb(ModelMemoryFor(inputBytes)), lz(5, solid) {}

PackedFormat BestEntryCompressor::Format() const {
  PackedFormat format = PpmFormat();
  format.solidEntry = solid && entryBegun;
  return format;
}

uint64_t BestEntryCompressor::MaxPackedSize(uint64_t unpackedSize) const {
  uint64_t lzMax = lz.MaxPackedSize(unpackedSize);
  uint64_t ppmMax = PpmMaxPacked(unpackedSize);
  return lzMax > ppmMax ? lzMax : ppmMax;
}

bool BestEntryCompressor::Begin(uint64_t unpackedSize, ByteSink& out) {
  lastWasPpm = false;
  entrySize = unpackedSize;
  data.clear();
  ppmOut.clear();
  if (solid) {
    entryBegun = true;
    // An empty entry goes through LZ, whose end mark leaves the decoder reading a
    // block header at the next entry, as after every other entry.
    if (unpackedSize == 0) {
      mode = Mode::kLz;
      return lz.Begin(unpackedSize, out);
    }
    mode = Mode::kSampling;
    return true;
  }
  if (unpackedSize > 0 && unpackedSize <= kMaxTrialSize) {
    mode = Mode::kHolding;
    data.reserve(static_cast<size_t>(unpackedSize));
    return true;
  }
  mode = Mode::kLz;
  return lz.Begin(unpackedSize, out);
}

bool BestEntryCompressor::Write(const uint8_t* bytes, size_t size, ByteSink& out) {
  switch (mode) {
    case Mode::kLz:
      return lz.Write(bytes, size, out);
    case Mode::kPpm:
      return PutPpm(bytes, size, out);
    case Mode::kHolding:
      data.insert(data.end(), bytes, bytes + size);
      return true;
    case Mode::kSampling: {
      size_t take = std::min(size, kSampleSize - data.size());
      data.insert(data.end(), bytes, bytes + take);
      if (data.size() < kSampleSize && data.size() < entrySize) return true;
      if (!DecideSolid(out)) return false;
      return take == size || Write(bytes + take, size - take, out);
    }
  }
  return false;
}

bool BestEntryCompressor::PpmWinsOnSample(const std::vector<uint8_t>& sample) {
  // Executables go through LZ and its x86 filter, which PPMd cannot match.
  if (LooksLikeX86Code(sample.data(), sample.size())) return false;
  // Everything else: LZ and PPMd on the sample, each starting afresh, and PPMd only
  // where it pays for its decoding time (PpmPaysOff).
  if (!trialLz) trialLz = std::make_unique<LzEncoder>(5);
  size_t lzSize = 0;
  size_t offset = 0;
  trialLz->EncodeEntry(
      [&](uint8_t* dst, size_t room) {
        size_t n = std::min(room, sample.size() - offset);
        memcpy(dst, sample.data() + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t*, size_t n) { lzSize += n; }, false);
  std::vector<uint8_t> ppmTrial =
      EncodePpmEntry(sample.data(), sample.size(), kPpmOrder, ModelMemoryFor(sample.size()));
  return PpmPaysOff(ppmTrial.size(), lzSize, sample.size(), LooksLikeText(sample.data(), sample.size()));
}

bool BestEntryCompressor::DecideSolid(ByteSink& out) {
  std::vector<uint8_t> sample;
  sample.swap(data);
  if (!PpmWinsOnSample(sample)) {
    mode = Mode::kLz;
    return lz.Begin(entrySize, out) && lz.Write(sample.data(), sample.size(), out);
  }
  // The escape costs a second symbol wherever the data has it: change it, for one
  // header byte, when the sample has a rarer byte.
  size_t counts[256] = {};
  for (uint8_t b : sample) counts[b]++;
  int rarest = 0;
  for (int b = 1; b < 256; b++) {
    if (counts[b] < counts[rarest]) rarest = b;
  }
  int newEscape = counts[rarest] < counts[ppm.Escape()] ? rarest : -1;
  bool started = ppm.HasModel()
                     ? ppm.StartBlock(&ppmOut, false, 0, 0, newEscape)
                     : ppm.StartBlock(&ppmOut, true, kPpmOrder, solidMemoryMb, newEscape);
  if (!started) return false;
  mode = Mode::kPpm;
  lastWasPpm = true;
  return PutPpm(sample.data(), sample.size(), out);
}

bool BestEntryCompressor::PutPpm(const uint8_t* bytes, size_t size, ByteSink& out) {
  ppm.Put(bytes, size);
  lz.AppendHistory(bytes, size);
  return ppmOut.size() < (64u << 10) || FlushPpm(out);
}

bool BestEntryCompressor::FlushPpm(ByteSink& out) {
  bool ok = ppmOut.empty() || out.Put(ppmOut.data(), ppmOut.size());
  ppmOut.clear();
  return ok;
}

bool BestEntryCompressor::End(ByteSink& out) {
  if (mode == Mode::kSampling && !DecideSolid(out)) return false;
  if (mode == Mode::kLz) return lz.End(out);
  if (mode == Mode::kPpm) {
    ppm.EndEntry();
    return FlushPpm(out);
  }
  VectorSink lzOut;
  bool ok = lz.Begin(data.size(), lzOut) && lz.Write(data.data(), data.size(), lzOut) &&
            lz.End(lzOut);
  std::vector<uint8_t> ppmTrial;
  if (LooksLikeText(data.data(), data.size())) {
    ppmTrial = EncodePpmEntry(data.data(), data.size(), kPpmOrder, ModelMemoryFor(data.size()));
  }
  data.clear();
  data.shrink_to_fit();
  if (!ppmTrial.empty() && (!ok || PpmPaysOff(ppmTrial.size(), lzOut.bytes.size(), entrySize, true))) {
    lastWasPpm = true;
    return out.Put(ppmTrial.data(), ppmTrial.size());
  }
  if (!ok) return false;
  return lzOut.bytes.empty() || out.Put(lzOut.bytes.data(), lzOut.bytes.size());
}
