// The LZ compressor as the writer's entry stage (methods 0x31..0x35).
#pragma once
#include <memory>

#include "pack/entry_coder.h"
#include "pack/lz_encoder.h"

class LzEntryCompressor : public EntryCompressor {
 public:
  // `level` 1..5 becomes the method 0x31..0x35. With `solid`, every entry after the
  // first continues the previous one's history (SolidEntryFlag).
  LzEntryCompressor(int level, bool solid);

  PackedFormat Format() const override;
  uint64_t MaxPackedSize(uint64_t unpackedSize) const override;
  bool Begin(uint64_t unpackedSize, ByteSink& out) override;
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override;
  bool End(ByteSink& out) override;
  // Level 5 searches its trees on the second thread.
  void UseSecondThread(bool on) override { encoder.UseSecondThread(on); }

  // Bytes that reach the decoder's window between two entries by another way (a
  // solid entry coded as PPMd): later solid entries may match into them and count
  // them in their distances. Only between End and the next Begin.
  void AppendHistory(const uint8_t* data, size_t size);

 private:
  int level;
  bool solid;
  bool started = false;  // an entry was begun before: later solid entries continue it
  bool sinkFailed = false;
  LzEncoder encoder;
};
