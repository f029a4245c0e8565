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
  if (!model.alloc.HasHeap()) return -1;
  return DecodePpmSymbol(model, coder);
}

void PpmModel::ResetPpmAfterError() {
  model.alloc.StopAllocator();
  model.alloc.StartAllocator(1);
  model.StartModel(2);
}
