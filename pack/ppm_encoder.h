// Writing PPMd blocks: the decoder's model driven by the matching range encoder, with
// the block header and the escape commands that the LZ decoder's loop reads inside a
// PPMd block (literal escape byte, match, run, end of entry, switch to a new block).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/ppm_range_encoder.h"
#include "unpack/ppm_context_model.h"

// Orders a block header can express: 2..16, then 19, 22, ... 64.
bool IsValidPpmOrder(int order);
// The largest expressible order not above `order` (at least 2, at most 64).
int NearestPpmOrder(int order);

class PpmBlockEncoder {
 public:
  // Escape commands (the byte after the escape byte).
  static constexpr uint8_t kCommandNewBlock = 0;
  static constexpr uint8_t kCommandLiteralEscape = 1;
  static constexpr uint8_t kCommandEndOfEntry = 2;
  static constexpr uint8_t kCommandMatch = 4;
  static constexpr uint8_t kCommandRun = 5;

  // Appends a block header to `out` (which must end at a byte boundary of the packed
  // stream) and starts the range encoder. With `newModel` the block starts a model
  // of `order` (IsValidPpmOrder) with `memoryMb` (1..256) MB; without it the block
  // continues the statistics of the previous block, which must exist. `newEscape`
  // >= 0 makes that byte the escape for this and all later blocks. False when the
  // parameters cannot be expressed.
  bool StartBlock(std::vector<uint8_t>* out, bool newModel, int order, int memoryMb, int newEscape = -1);
  // One byte of entry data (the escape byte is sent as escape, 1).
  void PutByte(uint8_t byte);
  void Put(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i++) PutByte(data[i]);
  }
  // A copy from the window: distance 2..0x1000001, length 32..287.
  bool PutMatch(uint32_t distance, uint32_t length);
  // Repeats of the previous byte (a copy at distance 1): length 4..259.
  bool PutRun(uint32_t length);
  // Ends the entry (escape, 2) and flushes the range encoder.
  void EndEntry();
  // Ends this block (escape, 0); the caller appends the next block header (LZ or
  // PPMd) directly after the flushed bytes.
  void EndBlock();

  // The escape byte in force; a non-solid entry starts again from 2.
  int Escape() const { return escape; }
  void ResetEscape() { escape = 2; }
  // True once a block has started a model that later blocks may continue.
  bool HasModel() const { return modelStarted; }

  // One symbol exactly as given, not escaped: for escape commands without a method
  // of their own (a filter definition after escape, 3) and for hand-made streams
  // in tests. The caller keeps the stream meaningful.
  void PutRawSymbol(uint8_t symbol) { PutSymbol(symbol); }

 private:
  void PutSymbol(uint8_t symbol);

  PpmContextModel model;
  PpmRangeEncoder coder;
  bool modelStarted = false;
  int escape = 2;
};

// The escape byte for PPMd data that starts with `sample`: its least frequent byte
// value when that is rarer than the default 2, else -1 (keep 2).
int PpmEscapeFor(const uint8_t* sample, size_t size);

// A whole entry as one PPMd block that starts a new model: header, data, end mark.
// The escape byte is the data's least frequent byte value when that is rarer than
// the default 2. `order` is rounded down to an expressible order, `memoryMb` clamped
// to 1..256.
std::vector<uint8_t> EncodePpmEntry(const uint8_t* data, size_t size, int order, int memoryMb);
