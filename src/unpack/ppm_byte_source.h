// Where the PPMd model takes its bytes from: the decoder's input buffer, one whole
// byte at a time. The Unpacker implements it over its packed-data buffer.
#pragma once
#include "platform/base.h"

class PpmByteSource {
 public:
  virtual ~PpmByteSource() = default;
  // Before taking a byte, when the byte position is above 32,738 the input is
  // refilled; the byte at the byte position is taken and the position advances.
  virtual uint8_t NextPpmByte() = 0;
};
