// The compact wide-name encoding of name fields: the narrow name, a zero byte, then
// a high byte shared by the name and a stream of 2-bit opcodes, four per flag byte.
// Runs of units that equal the narrow name's bytes (optionally shifted into the
// high byte's page) are stored as a length only.
#include "archive/format.h"

namespace {

// Reads the encoded stream without ever passing its end: a truncated opcode ends
// the decoding instead of taking bytes from beyond the name field.
class EncodedCursor {
 public:
  EncodedCursor(const uint8_t* data, size_t size) : data(data), size(size) {}
  bool HasMore() const { return pos < size; }
  bool Take(uint8_t* out) {
    if (pos >= size) return false;
    *out = data[pos++];
    return true;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

}  // namespace

void DecodeWideName(const char* narrowName, const uint8_t* encoded, size_t encodedSize,
                    WChar* output, size_t capacity) {
  if (capacity == 0) return;
  size_t outPos = 0;
  if (encodedSize == 0) {
    output[0] = 0;
    return;
  }
  const unsigned highByte = encoded[0];
  EncodedCursor cursor(encoded + 1, encodedSize - 1);
  unsigned flagByte = 0;
  int flagBits = 0;
  bool truncated = false;
  while (cursor.HasMore() && outPos < capacity && !truncated) {
    if (flagBits == 0) {
      uint8_t next;
      if (!cursor.Take(&next)) break;
      flagByte = next;
      flagBits = 8;
    }
    uint8_t a, b;
    switch (flagByte >> 6) {
      case 0:
        if (!cursor.Take(&a)) { truncated = true; break; }
        output[outPos++] = a;
        break;
      case 1:
        if (!cursor.Take(&a)) { truncated = true; break; }
        output[outPos++] = static_cast<WChar>(a + highByte * 256);
        break;
      case 2:
        if (!cursor.Take(&a) || !cursor.Take(&b)) { truncated = true; break; }
        output[outPos++] = static_cast<WChar>(a + b * 256);
        break;
      default: {
        uint8_t length;
        if (!cursor.Take(&length)) { truncated = true; break; }
        if (length & 0x80) {
          uint8_t correction;
          if (!cursor.Take(&correction)) { truncated = true; break; }
          for (int n = (length & 0x7F) + 2; n > 0 && outPos < capacity; n--, outPos++) {
            unsigned narrow = static_cast<uint8_t>(narrowName[outPos]);
            output[outPos] = static_cast<WChar>(((narrow + correction) & 0xFF) + highByte * 256);
          }
        } else {
          // The plain copy run is bounded by the capacity too: a hostile length must
          // not write past the output buffer.
          for (int n = length + 2; n > 0 && outPos < capacity; n--, outPos++)
            output[outPos] = static_cast<uint8_t>(narrowName[outPos]);
        }
        break;
      }
    }
    flagByte = (flagByte << 2) & 0xFF;
    flagBits -= 2;
  }
  if (outPos >= capacity) outPos = capacity - 1;
  output[outPos] = 0;
}
