#include "runtime/messages.h"

#include "runtime/translation.h"

#include <string.h>

namespace {

// Eight rotating buffers: a caller may hold a few texts at once (a format and the
// texts it embeds) without copying them.
constexpr int kRingSize = 8;
char messageRing[kRingSize][kMessageSize];
int ringIndex = 0;

}  // namespace

const char* LoadMessage(int id) {
  // Advanced first: the first call of a run uses buffer 1.
  ringIndex = (ringIndex + 1) % kRingSize;
  char* buffer = messageRing[ringIndex];
  buffer[0] = 0;
  const char* text = MessageTableText(id);
  if (text != nullptr) {
    size_t length = strlen(text);
    if (length > kMessageSize - 1) length = kMessageSize - 1;
    memcpy(buffer, text, length);
    buffer[length] = 0;
  }
  // Without a loaded translation table the text stays as built in.
  Translate(translationTable, buffer, buffer, kMessageSize, nullptr, kTranslateMessage);
  return buffer;
}
