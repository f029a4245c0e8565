// libFuzzer target for PPMd blocks. The first byte chooses the mode:
//  - even: the rest is a packed stream of PPMd blocks, decoded the way the LZ
//    decoder's loop reads them (escape commands, new blocks after escape, 0) until
//    -1, an end mark or an output limit; damage must give -1 or wrong bytes, never a
//    fault or a hang;
//  - odd: the rest is data; its first two bytes pick order and memory, and the data
//    must survive a round trip through our block writer and decoder.
// The memory byte is limited to 1..4 MB so that runs stay fast; the larger sizes only
// scale the same allocator.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

constexpr size_t kOutputLimit = 1 << 14;

class FuzzSource : public PpmByteSource {
 public:
  FuzzSource(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
  uint8_t NextPpmByte() override {
    if (pos < size) return data[pos++];
    pos++;
    return 0;
  }
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// Keeps the memory byte of a new-model header small, leaves every other byte as it is.
std::vector<uint8_t> LimitMemory(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream(data, data + size);
  if (size >= 2 && (stream[0] & kPpmNewModelFlag)) stream[1] &= 3;
  return stream;
}

void DecodeStream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream = LimitMemory(data, size);
  FuzzSource source(stream.data(), stream.size());
  PpmModel model;
  int escape = 2;
  if (!model.StartPpmBlock(source, &escape)) return;
  size_t produced = 0;
  while (produced < kOutputLimit) {
    int c = model.DecodePpmByte();
    if (c < 0) {
      model.ResetPpmAfterError();
      return;
    }
    if (c != escape) {
      produced++;
      continue;
    }
    int command = model.DecodePpmByte();
    if (command == 0) {
      // Next block: only PPMd blocks here, with the same memory limit.
      if (source.pos + 1 < source.size && (stream[source.pos] & kPpmNewModelFlag)) stream[source.pos + 1] &= 3;
      if (source.pos >= source.size || !(stream[source.pos] & kPpmBlockFlag)) return;
      if (!model.StartPpmBlock(source, &escape)) return;
      continue;
    }
    if (command < 0 || command == 2 || command == 3) return;
    if (command == 4 || command == 5) {
      for (int i = 0; i < (command == 4 ? 4 : 1); i++) {
        if (model.DecodePpmByte() < 0) return;
      }
    }
    produced++;
  }
}

void RoundTrip(const uint8_t* data, size_t size) {
  if (size < 2) return;
  int order = NearestPpmOrder(2 + data[0] % 63);
  int memoryMb = 1 + (data[1] & 3);
  std::vector<uint8_t> packed = EncodePpmEntry(data + 2, size - 2, order, memoryMb);

  FuzzSource source(packed.data(), packed.size());
  PpmModel model;
  int escape = 2;
  if (!model.StartPpmBlock(source, &escape)) __builtin_trap();
  std::vector<uint8_t> out;
  for (;;) {
    int c = model.DecodePpmByte();
    if (c < 0) __builtin_trap();
    if (c == escape) {
      int command = model.DecodePpmByte();
      if (command == 2) break;
      if (command != 1) __builtin_trap();
    }
    out.push_back(static_cast<uint8_t>(c));
    if (out.size() > size) __builtin_trap();
  }
  if (out.size() != size - 2 || (!out.empty() && memcmp(out.data(), data + 2, out.size()) != 0)) __builtin_trap();
  if (source.pos != packed.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    RoundTrip(data + 1, size - 1);
  } else {
    DecodeStream(data + 1, size - 1);
  }
  return 0;
}
