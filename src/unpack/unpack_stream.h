// What a decoder needs of the data pipeline: packed bytes in, unpacked bytes out.
// The extraction's UnpackIO implements it; tests and the fuzzers use memory buffers.
#pragma once
#include "platform/base.h"

class UnpackStream {
 public:
  virtual ~UnpackStream() = default;
  // Places at most `count` packed bytes into `buffer` (which has room for `count`
  // rounded up to a multiple of 16); returns the number placed, 0 at the end of the
  // entry's packed data, -1 when reading failed or was stopped.
  virtual int ReadPacked(uint8_t* buffer, int count) = 0;
  // Takes one block of unpacked bytes (count 0 is allowed).
  virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
};
