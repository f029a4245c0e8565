/*
 * Keeps narrow strings back to back in one byte array and the optional wide twins in another,
 * linking each twin to its string by the narrow offset stored in twinOffsets. Reading walks both
 * arrays in step with three cursors, which RewindList sets back to the start.
 */
#include "extract/string_list.h"

#include "platform/paths.h"
#include "platform/strings.h"

size_t StringList::AddString(const char* narrow, const WChar* wide) {
  size_t offset = narrowData.Size();
  size_t length = StrLength(narrow) + 1;
  narrowData.Grow(length);
  CopyBytes(narrowData.Data() + offset, narrow, length);
  // An empty wide string gets no twin, so reading returns null for it, and CopyNextString writes
  // an empty string.
  if (wide != nullptr && wide[0] != 0) {
    twinOffsets.Push(static_cast<uint32_t>(offset));
    size_t wideOffset = wideData.Size();
    size_t wideLength = WideLength(wide) + 1;
    wideData.Grow(wideLength);
    CopyBytes(wideData.Data() + wideOffset, wide, wideLength * sizeof(WChar));
  }
  count++;
  return offset;
}

bool StringList::NextString(const char** narrow, const WChar** wide) {
  if (narrowRead >= narrowData.Size()) return false;
  size_t offset = narrowRead;
  const char* text = reinterpret_cast<const char*>(narrowData.Data()) + offset;
  narrowRead += StrLength(text) + 1;
  const WChar* twin = nullptr;
  // Offsets only grow as strings are added, so checking the next recorded offset is enough: a
  // string without a twin does not match it and gets none.
  if (twinRead < twinOffsets.Size() && twinOffsets[twinRead] == offset) {
    twin = wideData.Data() + wideRead;
    wideRead += WideLength(twin) + 1;
    twinRead++;
  }
  if (narrow != nullptr) *narrow = text;
  if (wide != nullptr) *wide = twin;
  return true;
}

bool StringList::CopyNextString(char* narrowOut, WChar* wideOut, size_t size) {
  const char* narrow;
  const WChar* wide;
  if (!NextString(&narrow, &wide)) return false;
  CopyTruncated(narrowOut, narrow, size);
  if (wideOut != nullptr) CopyTruncatedWide(wideOut, WideOrEmpty(wide), size);
  return true;
}

void StringList::RewindList() {
  narrowRead = 0;
  wideRead = 0;
  twinRead = 0;
}
