// PPMd for the writer's entry stage. A PPMd block lives inside the same packed
// stream as LZ blocks (methods 0x31..0x35, unpack version 29), so the header
// fields are those of an LZ entry; only the data differs.
//
// Both compressors here hold an entry in memory and write it as one PPMd block
// that starts a new model. They are never solid: a solid entry continues the
// decoder's window, escape byte and model, and a block that restarts all of them
// after an LZ entry is not something we want readers to depend on.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "pack/entry_coder.h"
#include "pack/lz_compressor.h"

// Every entry as PPMd with the given order (rounded down to an expressible one)
// and model memory in MB (1..256).
class PpmEntryCompressor : public EntryCompressor {
 public:
  PpmEntryCompressor(int order, int memoryMb);

  PackedFormat Format() const override;
  uint64_t MaxPackedSize(uint64_t unpackedSize) const override;
  bool Begin(uint64_t unpackedSize, ByteSink& out) override;
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override;
  bool End(ByteSink& out) override;

 private:
  int order;
  int memoryMb;
  std::vector<uint8_t> data;
};

// True when `data` looks like text (almost only printable, white space or bytes
// of UTF-8 sequences): the entries where PPMd beats LZ.
bool LooksLikeText(const uint8_t* data, size_t size);

// Level 5: LZ, except that an entry of at most kMaxTrialSize bytes that looks like
// text is also compressed with PPMd and the smaller result is kept. Larger entries
// stream through LZ without being held in memory.
class BestEntryCompressor : public EntryCompressor {
 public:
  static constexpr uint64_t kMaxTrialSize = 16u << 20;
  // The model of the trial: order 6 with 16 MB suits text of this size and stays
  // well inside the memory of the 32-bit installer that decodes it.
  static constexpr int kTrialOrder = 6;
  static constexpr int kTrialMemoryMb = 16;

  BestEntryCompressor();

  PackedFormat Format() const override;
  uint64_t MaxPackedSize(uint64_t unpackedSize) const override;
  bool Begin(uint64_t unpackedSize, ByteSink& out) override;
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override;
  bool End(ByteSink& out) override;

  // What the last entry became (tests, listing of choices).
  bool LastWasPpm() const { return lastWasPpm; }

 private:
  LzEntryCompressor lz;
  bool holding = false;  // the current entry is collected for the trial
  bool lastWasPpm = false;
  std::vector<uint8_t> data;
};
