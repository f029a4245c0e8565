// The PPMd decoder of PPMd blocks: the var.H context model driven by the carryless
// range decoder, reading its bytes from the LZ decoder's input. One PpmModel lives
// in each Unpacker and keeps its statistics across blocks and solid entries.
#pragma once
#include "platform/base.h"
#include "unpack/ppm_byte_source.h"
#include "unpack/ppm_context_model.h"
#include "unpack/ppm_range_decoder.h"

// The block parameter byte: bit 7 marks a PPMd block, 0x20 starts a new model (a
// memory byte follows), 0x40 carries a new escape byte; the low five bits code the
// order of a new model.
constexpr uint8_t kPpmBlockFlag = 0x80;
constexpr uint8_t kPpmEscapeFlag = 0x40;
constexpr uint8_t kPpmNewModelFlag = 0x20;

// The model order coded by the low five bits of the parameter byte: 1..16, then
// steps of three up to 64 (code 0 gives 1, which no block may use).
inline int PpmOrderFromCode(int code) {
  int order = code + 1;
  return order > 16 ? 16 + (order - 16) * 3 : order;
}

class PpmModel {
 public:
  PpmModel() = default;
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads the block parameters (parameter byte, optional memory byte, optional new
  // escape byte) and the four range coder bytes. Returns false when the block asks
  // for order 1 (the heap is freed) or continues a model that was never started.
  // `*ppmEscape` is replaced when the block carries a new escape byte.
  bool StartPpmBlock(PpmByteSource& input, int* ppmEscape);
  // The next byte, or -1 when the data is found damaged.
  int DecodePpmByte();
  // Decodes bytes into `out` while fewer than `max` are stored and the byte source
  // lets the run go on (PpmByteSource::RunGoesOn, asked after each byte). Returns
  // kPpmRunPaused then, or a byte equal to `escape` (not stored), or -1 when the
  // data is found damaged; `*stored` is the count stored. The caller's checks
  // between bytes (input refill, room in the window) run once per run.
  int DecodePpmRun(uint8_t* out, uint32_t max, int escape, uint32_t* stored);
  static constexpr int kPpmRunPaused = -2;
  // After -1: a fresh 1 MB, order-2 model, so that a later PPMd block that does not
  // start a model of its own still finds one.
  void ResetPpmAfterError();

  // For tests and measurements: the heap size in bytes (0 without a heap) and the
  // order of the current model.
  uint32_t HeapSize() const { return model.alloc.size; }
  int MaxOrder() const { return model.maxOrder; }

 private:
  PpmContextModel model;
  PpmRangeDecoder coder;
};
