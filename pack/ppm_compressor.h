// PPMd for the writer's entry stage. A PPMd block lives inside the same packed
// stream as LZ blocks (methods 0x31..0x35, unpack version 29), so the header
// fields are those of an LZ entry; only the data differs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "pack/entry_coder.h"
#include "pack/lz_compressor.h"
#include "pack/ppm_encoder.h"

// Every entry as PPMd with the given order (rounded down to an expressible one)
// and model memory in MB (1..256), as one block that starts a new model; never
// solid. Entries stream: only the first kSampleSize bytes are held (to pick the
// escape byte), then bytes are coded as they arrive, so memory stays the model's
// heap plus a few hundred KB whatever the entry's size.
class PpmEntryCompressor : public EntryCompressor {
 public:
  static constexpr size_t kSampleSize = 256u << 10;

  PpmEntryCompressor(int order, int memoryMb);

  PackedFormat Format() const override;
  uint64_t MaxPackedSize(uint64_t unpackedSize) const override;
  bool Begin(uint64_t unpackedSize, ByteSink& out) override;
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override;
  bool End(ByteSink& out) override;

 private:
  bool StartBlock(ByteSink& out);
  bool Encode(const uint8_t* data, size_t size, ByteSink& out);
  bool Flush(ByteSink& out);

  int order;
  int memoryMb;
  bool coding = false;          // the block has started; `sample` is coded
  std::vector<uint8_t> sample;  // the entry's first bytes, before the block starts
  std::vector<uint8_t> packed;  // packed bytes not yet handed on
  // Kept across entries: a heap of the same size is reused, not allocated again.
  PpmBlockEncoder encoder;
};

// True when `data` looks like text (almost only printable, white space or bytes
// of UTF-8 sequences): the entries where PPMd beats LZ.
bool LooksLikeText(const uint8_t* data, size_t size);

// Level 5: LZ, and PPMd for the entries where it saves enough to pay for its slow
// decoding (PpmPaysOff).
//
// Not solid: every entry stands alone. A text entry of at most kMaxTrialSize bytes
// is compressed both ways and PPMd is kept only where it pays off; larger entries stream
// through LZ without being held in memory.
//
// Solid: one packed stream for the whole archive in which each entry is either LZ
// or PPMd, decided on its first kSampleSize bytes (executables to LZ, other data to
// PPMd when its trial on the sample pays off). All PPMd entries share one
// model: the first starts it, the later ones continue its statistics, so many
// small text files compress like one long text. LZ entries see the PPMd entries'
// bytes as history, as the decoder's window holds them. Both kinds stream; no
// entry is held whole.
class BestEntryCompressor : public EntryCompressor {
 public:
  static constexpr uint64_t kMaxTrialSize = 16u << 20;
  // Long enough for the trial below to see past a file's start: the first 64 KiB of
  // a 5 MB sound file favour LZ (55.7 KB against 56.9 KB), the first 256 KiB
  // PPMd (181 KB against 186 KB), as does the whole (2.55 MB against 3.21 MB).
  static constexpr size_t kSampleSize = 256u << 10;
  // The model of -m5; the measurements behind the choice are in ppm_compressor.cpp.
  static constexpr int kPpmOrder = 16;
  static constexpr int kPpmMemoryMb = 64;

  // `inputBytes`, when known, is the total size of the archive's files: a solid
  // archive with less text than the model could use gets a smaller model, which
  // is what the extractor has to allocate.
  explicit BestEntryCompressor(bool solid = false, uint64_t inputBytes = UINT64_MAX);

  PackedFormat Format() const override;
  uint64_t MaxPackedSize(uint64_t unpackedSize) const override;
  bool Begin(uint64_t unpackedSize, ByteSink& out) override;
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override;
  bool End(ByteSink& out) override;
  void UseSecondThread(bool on) override { lz.UseSecondThread(on); }

  // What the last entry became (tests, listing of choices).
  bool LastWasPpm() const { return lastWasPpm; }
  // Model memory in MB for `textBytes` of text (at most kPpmMemoryMb).
  static int ModelMemoryFor(uint64_t textBytes);
  // On text PPMd must save one packed byte per this many input bytes against LZ.
  static constexpr uint64_t kTextGainDivisor = 20;
  // Whether PPMd's `ppmSize` against LZ's `lzSize` for `inputSize` bytes (`text`
  // or other data) is worth PPMd's decoding time.
  static bool PpmPaysOff(uint64_t ppmSize, uint64_t lzSize, uint64_t inputSize, bool text);

 private:
  enum class Mode { kHolding, kSampling, kLz, kPpm };
  bool DecideSolid(ByteSink& out);
  bool PpmWinsOnSample(const std::vector<uint8_t>& sample);
  bool PutPpm(const uint8_t* data, size_t size, ByteSink& out);
  bool FlushPpm(ByteSink& out);

  bool solid;
  int solidMemoryMb;
  LzEntryCompressor lz;
  PpmBlockEncoder ppm;  // solid: the archive's one model, kept across entries
  std::unique_ptr<LzEncoder> trialLz;  // solid: LZ on the samples of binary entries
  Mode mode = Mode::kLz;
  bool entryBegun = false;  // solid: the next entry continues the stream
  bool lastWasPpm = false;
  uint64_t entrySize = 0;
  std::vector<uint8_t> data;    // not solid: the entry for the trial; solid: the sample
  std::vector<uint8_t> ppmOut;  // packed PPMd bytes not yet handed on
};
