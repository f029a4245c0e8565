// An append-only list of zero-terminated narrow strings, each with an optional wide
// twin, read back in order through a rewindable cursor. Used for masks and archive
// names of an extraction.
#pragma once
#include "platform/base.h"
#include "platform/memory.h"

class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  // Appends `narrow` and, when `wide` is given and not empty, its twin. Returns the
  // offset of the narrow string in the list's storage.
  size_t AddString(const char* narrow, const WChar* wide = nullptr);
  // The next string and its twin (null when it has none); false at the end.
  bool NextString(const char** narrow, const WChar** wide);
  // Copies the next string into `narrowOut` (and the twin, or an empty string, into
  // `wideOut` when given), at most size - 1 characters, terminated; false at the end.
  bool CopyNextString(char* narrowOut, WChar* wideOut, size_t size);
  void RewindList();
  size_t Count() const { return count; }

 private:
  ByteArray narrowData;      // strings one after another, each terminated
  size_t narrowRead = 0;
  WideArray wideData;        // twins one after another, each terminated
  size_t wideRead = 0;
  IntArray twinOffsets;      // narrow offsets of the strings that have a twin
  size_t twinRead = 0;
  size_t count = 0;
};
