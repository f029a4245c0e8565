// Raw packed streams through the Unpacker: LZ blocks, PPMd blocks, filter
// definitions and the filter machine, over one or two solid entries.
//
// Input: byte 0 selects the read chunk size (bits 0-1), whether the data is split
// into two solid entries (bit 2) and the second entry's version (bit 3); byte 1 is
// the split point in 1/256ths; the rest is the packed data.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "unpack/unpacker.h"

namespace {

class FuzzStream : public UnpackStream {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t chunk = 0;
  uint64_t written = 0;
  uint32_t sum = 0;

  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = static_cast<size_t>(count);
    if (n > chunk) n = chunk;
    if (n > size - pos) n = size - pos;
    memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* bytes, size_t count) override {
    // Touch every byte so that a write from outside a buffer shows.
    for (size_t i = 0; i < count; ++i) sum = sum * 31 + bytes[i];
    written += count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const size_t kChunks[4] = {32768, 16, 1000, 4096};
  FuzzStream stream;
  stream.chunk = kChunks[data[0] & 3];
  bool twoEntries = (data[0] & 4) != 0;
  int secondVersion = (data[0] & 8) != 0 ? 36 : 29;
  const uint8_t* packed = data + 2;
  size_t packedSize = size - 2;
  size_t split = twoEntries ? packedSize * data[1] / 256 : packedSize;

  // One window for the whole run, cleared per input: a fresh 4 MB allocation each
  // time cost more than the decoding of a typical input.
  static uint8_t* window = new uint8_t[kWindowSize];
  memset(window, 0, kWindowSize);
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(window);
  // Bounded so that a stream that never ends still finishes quickly.
  const int64_t kExpected = 1 << 18;
  stream.data = packed;
  stream.size = split;
  unpacker.SetExpectedSize(kExpected);
  unpacker.DecodeEntry(29, false);
  if (twoEntries) {
    stream.data = packed + split;
    stream.size = packedSize - split;
    stream.pos = 0;
    stream.written = 0;
    unpacker.SetExpectedSize(kExpected);
    unpacker.DecodeEntry(secondVersion, true);
  }
  return 0;
}
