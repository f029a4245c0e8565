/*
 * Runs PPMd blocks: StartPpmBlock reads the parameter bytes, primes the range decoder and, when
 * asked, starts a new model. DecodePpmRun then decodes symbols until it hits the limit, an escape
 * byte or damage, or the byte source pauses the run. DecodePpmByte is a run of one.
 */
#include "unpack/ppm_model.h"

#include "unpack/ppm_symbol_decoder.h"

bool PpmModel::StartPpmBlock(PpmByteSource& input, int* ppmEscape) {
  uint8_t parameters = input.NextPpmByte();
  uint8_t memory = 0;
  bool newModel = (parameters & kPpmNewModelFlag) != 0;
  if (newModel) {
    memory = input.NextPpmByte();
  } else if (!model.alloc.HasHeap()) {
    return false;
  }
  if (parameters & kPpmEscapeFlag) *ppmEscape = input.NextPpmByte();
  coder.Start(input);
  if (newModel) {
    int order = PpmOrderFromCode(parameters & 0x1F);
    // Order 1 frees the heap, so a later block that continues the model fails at the HasHeap
    // check.
    if (order == 1) {
      model.alloc.StopAllocator();
      return false;
    }
    model.alloc.StartAllocator(memory + 1u);
    model.StartModel(order);
  }
  return true;
}

int PpmModel::DecodePpmByte() {
  uint8_t byte;
  uint32_t stored;
  // No byte equals -3: the run stops after the first byte.
  int c = DecodePpmRun(&byte, 1, -3, &stored);
  // With max 1 and no escape match, nothing stored means c is -1.
  return stored != 0 ? byte : c;
}

int PpmModel::DecodePpmRun(uint8_t* out, uint32_t max, int escape, uint32_t* stored) {
  uint32_t n = 0;
  int c = kPpmRunPaused;
  if (!model.alloc.HasHeap()) {
    c = -1;
  } else {
    PpmByteSource* source = coder.Source();
    while (n < max) {
      c = DecodePpmSymbol(model, coder);
      if (c < 0 || c == escape) break;
      out[n++] = static_cast<uint8_t>(c);
      // Reset so that stopping on max or the source's pause returns kPpmRunPaused, not the last
      // byte.
      c = kPpmRunPaused;
      if (!source->RunGoesOn()) break;
    }
  }
  *stored = n;
  return c;
}

void PpmModel::ResetPpmAfterError() {
  model.alloc.StopAllocator();
  model.alloc.StartAllocator(1);
  model.StartModel(2);
}
