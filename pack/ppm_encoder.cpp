/*
 * Writes PPMd blocks. StartBlock emits the header: a flags byte holding the order code, then
 * memory MB minus 1 for a new model, then the new escape byte if one is set. It then starts the
 * range coder and, for a new model, the model too. PutByte and the escape commands code symbols
 * through EncodePpmSymbol. EndEntry or EndBlock finishes by flushing the coder's four low bytes.
 * EncodePpmEntry runs that whole sequence for one entry.
 */
#include "pack/ppm_encoder.h"

#include "pack/ppm_symbol_encoder.h"
#include "unpack/ppm_model.h"

bool IsValidPpmOrder(int order) {
  if (order >= 2 && order <= 16) return true;
  // Above 16 only every third order is expressible: 19, 22 and so on up to kPpmMaxOrder. For 20,
  // NearestPpmOrder steps down to 19.
  return order > 16 && order <= kPpmMaxOrder && (order - 16) % 3 == 0;
}

int NearestPpmOrder(int order) {
  if (order < 2) return 2;
  if (order > kPpmMaxOrder) return kPpmMaxOrder;
  while (!IsValidPpmOrder(order)) order--;
  return order;
}

namespace {

// Orders 2..16 give codes 1..15, and 19 gives 16. For 64, (64-16)/3+15 = 31.
int OrderCode(int order) { return order <= 16 ? order - 1 : (order - 16) / 3 + 15; }

}  // namespace

bool PpmBlockEncoder::StartBlock(std::vector<uint8_t>* out, bool newModel, int order, int memoryMb,
                                 int newEscape) {
  if (newModel && (!IsValidPpmOrder(order) || memoryMb < 1 || memoryMb > 256)) return false;
  // Continuing needs a model that an earlier StartBlock on this encoder started.
  if (!newModel && !modelStarted) return false;
  if (newEscape > 255) return false;
  uint8_t parameters = kPpmBlockFlag;
  if (newModel) parameters |= kPpmNewModelFlag | static_cast<uint8_t>(OrderCode(order));
  if (newEscape >= 0) parameters |= kPpmEscapeFlag;
  out->push_back(parameters);
  if (newModel) out->push_back(static_cast<uint8_t>(memoryMb - 1));
  if (newEscape >= 0) {
    out->push_back(static_cast<uint8_t>(newEscape));
    // The escape stays in force for later blocks until ResetEscape or another newEscape.
    escape = newEscape;
  }
  coder.Start(out);
  if (newModel) {
    model.alloc.StartAllocator(static_cast<uint32_t>(memoryMb));
    model.StartModel(order);
    modelStarted = true;
  }
  return true;
}

void PpmBlockEncoder::PutSymbol(uint8_t symbol) { EncodePpmSymbol(model, coder, symbol); }

void PpmBlockEncoder::PutByte(uint8_t byte) {
  PutSymbol(byte);
  // A data byte equal to the escape is followed by command 1, so the decoder reads it as that
  // literal byte.
  if (byte == escape) PutSymbol(kCommandLiteralEscape);
}

bool PpmBlockEncoder::PutMatch(uint32_t distance, uint32_t length) {
  if (distance < 2 || distance > 0x1000001 || length < 32 || length > 287) return false;
  // The distance is sent minus 2 in three bytes, so 0x1000001 becomes 0xFFFFFF. The length is sent
  // minus 32 in one byte, so 287 becomes 255.
  uint32_t d = distance - 2;
  PutSymbol(static_cast<uint8_t>(escape));
  PutSymbol(kCommandMatch);
  PutSymbol(static_cast<uint8_t>(d >> 16));
  PutSymbol(static_cast<uint8_t>(d >> 8));
  PutSymbol(static_cast<uint8_t>(d));
  PutSymbol(static_cast<uint8_t>(length - 32));
  return true;
}

bool PpmBlockEncoder::PutRun(uint32_t length) {
  if (length < 4 || length > 259) return false;
  PutSymbol(static_cast<uint8_t>(escape));
  PutSymbol(kCommandRun);
  PutSymbol(static_cast<uint8_t>(length - 4));
  return true;
}

void PpmBlockEncoder::EndEntry() {
  PutSymbol(static_cast<uint8_t>(escape));
  PutSymbol(kCommandEndOfEntry);
  coder.Flush();
}

void PpmBlockEncoder::EndBlock() {
  PutSymbol(static_cast<uint8_t>(escape));
  PutSymbol(kCommandNewBlock);
  coder.Flush();
}

int PpmEscapeFor(const uint8_t* sample, size_t size) {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[sample[i]]++;
  int rarest = 0;
  for (int b = 1; b < 256; b++) {
    if (counts[b] < counts[rarest]) rarest = b;
  }
  // Ties keep the lowest byte value. A byte only as rare as 2 keeps the default, so an empty
  // sample gives -1.
  return counts[rarest] < counts[2] ? rarest : -1;
}

std::vector<uint8_t> EncodePpmEntry(const uint8_t* data, size_t size, int order, int memoryMb) {
  int newEscape = PpmEscapeFor(data, size);
  if (memoryMb < 1) memoryMb = 1;
  if (memoryMb > 256) memoryMb = 256;

  std::vector<uint8_t> out;
  out.reserve(size / 2 + 16);
  PpmBlockEncoder encoder;
  // The result is not checked: the order is rounded and the memory clamped just above, so both are
  // expressible.
  encoder.StartBlock(&out, true, NearestPpmOrder(order), memoryMb, newEscape);
  encoder.Put(data, size);
  encoder.EndEntry();
  return out;
}
