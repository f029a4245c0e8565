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

  // The byte NextPpmByte gives, read straight from the source's buffer while the
  // position is at most directLast: the range decoder takes one for every byte of
  // code, and a call each cost more than the read.
  uint8_t TakePpmByte() {
    uint32_t bits = *directPosition;
    if (static_cast<int32_t>(bits >> 3) <= directLast) {
      *directPosition = bits + 8;
      return directBytes[bits >> 3];
    }
    return NextPpmByte();
  }
  // Whether a run of decoded bytes may go on: the source needs no refill yet
  // (PpmModel::DecodePpmRun).
  bool RunGoesOn() const { return static_cast<int32_t>(*directPosition >> 3) <= runBorder; }

 protected:
  // A source over a buffer points these at it and at its position in bits (a
  // multiple of 8 while PPMd data is read); the defaults read nothing directly.
  const uint8_t* directBytes = nullptr;
  uint32_t* directPosition = &noPosition;
  int32_t directLast = -1;
  // The last byte position at which a run goes on; below 0 when it must stop at
  // once (the default: every byte its own run).
  int32_t runBorder = -1;

 private:
  // Shared and never written: with directLast below 0 no byte is read directly.
  // (A member would dangle in a copied source.)
  static inline uint32_t noPosition = 0;
};
