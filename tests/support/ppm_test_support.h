// Helpers for the PPMd tests: sample data, a memory byte source, our model driven by
// the reference coder, and the python3-ppmd reference run as a separate process.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "unpack/ppm_byte_source.h"

// Bytes from memory; past the end it gives zeros (as the decoder's zero-filled input
// buffer would) and counts how many it invented.
class MemoryPpmSource : public PpmByteSource {
 public:
  MemoryPpmSource(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
  explicit MemoryPpmSource(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
  uint8_t NextPpmByte() override {
    if (pos < size) return data[pos++];
    overrun++;
    return 0;
  }
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  size_t overrun = 0;
};

enum class SampleKind { kText, kBinary, kRandom, kRepetitive };
const char* SampleName(SampleKind kind);
// Deterministic sample data of `size` bytes.
std::vector<uint8_t> MakePpmSample(SampleKind kind, size_t size, uint32_t seed = 1);

// What the model went through while coding: restarts and the allocator's rare paths.
struct PpmRunStats {
  uint32_t restarts = 0;
  uint32_t glueRuns = 0;
  uint32_t textBorrows = 0;
};

// Our model with the reference coder: raw symbols, no block header, no escapes.
std::vector<uint8_t> EncodeWithReferenceCoder(const std::vector<uint8_t>& data, int order, uint32_t memoryMb,
                                              PpmRunStats* stats = nullptr);
std::vector<uint8_t> DecodeWithReferenceCoder(const std::vector<uint8_t>& packed, size_t size, int order,
                                              uint32_t memoryMb);

// The python3-ppmd reference. Available() is false (with the reason in *why) when
// the interpreter or the module is missing.
bool ReferencePpmAvailable(std::string* why);
bool ReferenceEncode(const std::vector<uint8_t>& data, int order, uint32_t memoryBytes, std::vector<uint8_t>* out);
bool ReferenceDecode(const std::vector<uint8_t>& packed, size_t size, int order, uint32_t memoryBytes,
                     std::vector<uint8_t>* out);

// Decodes a whole entry made of PPMd blocks the way the LZ decoder's loop reads the
// escape commands (literal escape, match, run, end of entry); stops at the first
// other command, at -1, or once `limit` bytes were produced (damaged data need not
// contain an end mark). Returns the bytes produced; `*cleanEnd` tells whether the
// entry ended with its end mark without reading past the packed bytes.
std::vector<uint8_t> DecodePpmEntryForTest(const std::vector<uint8_t>& packed, bool* cleanEnd,
                                           size_t limit = SIZE_MAX);
