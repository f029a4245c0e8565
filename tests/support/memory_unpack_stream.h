// An UnpackStream over memory: packed bytes from a vector, in chunks of a chosen
// size, and the unpacked bytes collected into another vector.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "unpack/unpack_stream.h"

class MemoryUnpackStream : public UnpackStream {
 public:
  explicit MemoryUnpackStream(std::vector<uint8_t> packedBytes = {}, size_t chunk = 1u << 30)
      : packed(std::move(packedBytes)), maxChunk(chunk) {}

  // The next entry's packed data (solid archives read every entry afresh).
  void SetPacked(std::vector<uint8_t> packedBytes) {
    packed = std::move(packedBytes);
    readPos = 0;
  }

  int ReadPacked(uint8_t* buffer, int count) override {
    ++readCalls;
    if (failAfterReads >= 0 && readCalls > failAfterReads) return -1;
    size_t n = static_cast<size_t>(count);
    if (n > maxChunk) n = maxChunk;
    if (n > packed.size() - readPos) n = packed.size() - readPos;
    if (n != 0) memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    ++writeCalls;
    output.insert(output.end(), data, data + count);
  }

  std::vector<uint8_t> packed;
  size_t readPos = 0;
  size_t maxChunk;
  int failAfterReads = -1;  // >= 0: reads after this many return -1
  int readCalls = 0;
  int writeCalls = 0;
  std::vector<uint8_t> output;
};
