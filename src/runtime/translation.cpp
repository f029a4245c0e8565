/*
 * Finds an optional block of translated texts in a file or in memory, unescapes it into one heap
 * buffer owned by a TranslationTable, and answers lookups against it. LoadTranslations scans the
 * file in overlapping chunks with FindTranslationMarker, then reads up to kTranslationBlockSize
 * bytes from the marker. SetTranslationBlock takes the same bytes from memory. Both free the
 * previous block first and finish with DecideDirection, which itself goes through Translate, so
 * the block must already be in place. Translate keys each lookup with TranslationKey and scans the
 * form-feed separated entries with FindEntry; the dialog scaling helpers are built on Translate.
 */
#include "runtime/translation.h"

#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/strings.h"

TranslationTable translationTable;

namespace {

constexpr size_t kMarkerSize = 13;
constexpr size_t kChunkSize = 8192;
// Consecutive chunks share 16 bytes, so a marker or signature that straddles a chunk boundary is
// found whole in the next chunk; every comparison also stays inside the chunk.
constexpr size_t kChunkOverlap = 16;
// With 8176 new bytes per chunk, the last chunk starts at 63 × 8176 = 515,088, so a marker further
// into the file is never found.
constexpr int kMaxChunks = 64;
// The block buffer has room for the block and a margin, as the loader reads it.
constexpr size_t kBlockBufferSize = kTranslationBlockSize + 1024;

// The marker is compared in pieces so that the module's own code never holds it
// in one piece: the search runs over the module file and would stop at the
// module's constants otherwise. The archive signature is kept out the same way.
bool IsMarkerAt(const uint8_t* p) {
  return BytesEqual(p, "***", 3) == 0 && BytesEqual(p + 3, "messages", 8) == 0 &&
         p[11] == '*' && p[12] == '*';
}

bool IsSignatureAt(const uint8_t* p) {
  return p[0] == 'Q' && BytesEqual(p + 1, "uz!", 3) == 0 && p[4] == 0x1A && p[5] == 0x07;
}

// The entry with `key` in the block: the first one whose first 8 characters are
// the key, followed by '=' and '"'. Returns the text after the quote and its
// length up to the end of the entry.
const char* FindEntry(const TranslationTable& table, const char* key, size_t* length) {
  const char* p = table.blockText;
  const char* end = table.blockText + table.size;
  // Entries are the runs between form feeds; blank lines collapse into several form feeds and are
  // skipped. Lines without the key shape, the marker line included, are passed over.
  while (p < end) {
    while (p < end && *p == '\f') p++;
    const char* entryEnd = p;
    while (entryEnd < end && *entryEnd != '\f') entryEnd++;
    // The returned length runs to the entry's end and so still includes the closing quote, which
    // Translate strips.
    if (entryEnd - p >= 10 && BytesEqual(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
      *length = static_cast<size_t>(entryEnd - (p + 10));
      return p + 10;
    }
    p = entryEnd;
  }
  return nullptr;
}

void CopyUnchanged(const char* source, char* out, size_t outSize) {
  // When out is source the text is already in place and is left at full length, even if outSize is
  // smaller.
  if (out == source || outSize == 0) return;
  size_t length = StrLength(source);
  if (length > outSize - 1) length = outSize - 1;
  MoveBytes(out, source, length);
  out[length] = 0;
}

void DecideDirection(TranslationTable& table, bool hasRtlResource) {
  if (hasRtlResource) {
    table.rightToLeft = true;
    return;
  }
  char direction[kTranslationTextSize];
  // Without a block Translate copies "LTR" back unchanged, so only a translation to exactly "RTL"
  // turns the layout around.
  Translate(table, "LTR", direction, sizeof(direction), "LTR", kTranslateDialog);
  table.rightToLeft = StrEqual(direction, "RTL") == 0;
}

}  // namespace

// At each offset the marker is tested before the signature, and the first offset holding either
// one wins. A chunk shorter than 16 bytes gives kNone.
MarkerSearch FindTranslationMarker(const uint8_t* chunk, size_t size, size_t* offset) {
  if (size < kChunkOverlap) return MarkerSearch::kNone;
  for (size_t i = 0; i <= size - kChunkOverlap; i++) {
    if (IsMarkerAt(chunk + i)) {
      *offset = i;
      return MarkerSearch::kMarker;
    }
    if (IsSignatureAt(chunk + i)) {
      *offset = i;
      return MarkerSearch::kSignature;
    }
  }
  return MarkerSearch::kNone;
}

// Reading and writing share the buffer; out never passes in, since each escape shrinks two bytes
// to one. An unknown escape keeps its backslash and the next character is handled on its own, so
// "\x" stays "\x". Example: a\"b followed by CR LF becomes a"b followed by two form feeds.
size_t UnescapeTranslationBlock(char* text) {
  const char* in = text;
  char* out = text;
  while (*in != 0) {
    char c = *in++;
    if (c == '\\') {
      char next = *in;
      char replaced = 0;
      switch (next) {
        // An escaped \n becomes a real line feed, so line breaks inside a text survive while raw
        // line ends separate the entries.
        case 'n': replaced = '\n'; break;
        case '"': replaced = '"'; break;
        case '\\': replaced = '\\'; break;
        case 'r': replaced = '\r'; break;
        case 't': replaced = '\t'; break;
        default: break;
      }
      if (replaced != 0) {
        *out++ = replaced;
        in++;
        continue;
      }
    }
    *out++ = (c == '\r' || c == '\n') ? '\f' : c;
  }
  *out = 0;
  return static_cast<size_t>(out - text);
}

void SetTranslationBlock(TranslationTable& table, const char* bytes, size_t size,
                         bool hasRtlResource) {
  FreeTranslations(table);
  char* block = static_cast<char*>(MemAlloc(kBlockBufferSize));
  if (block != nullptr) {
    // Bytes past kTranslationBlockSize are dropped, and a zero byte inside the block ends the
    // unescaping early.
    if (size > kTranslationBlockSize) size = kTranslationBlockSize;
    CopyBytes(block, bytes, size);
    block[size] = 0;
    table.size = UnescapeTranslationBlock(block);
    table.blockText = block;
  }
  // Even when the allocation failed, the direction is still decided; with no block, only
  // hasRtlResource can make it right-to-left.
  DecideDirection(table, hasRtlResource);
}

void LoadTranslations(TranslationTable& table, const char* path, bool hasRtlResource) {
  FreeTranslations(table);
  DiskFile* file = NewObject<DiskFile>();
  if (file->Open(path, nullptr, false, true)) {
    uint8_t* chunk = static_cast<uint8_t*>(MemAlloc(kChunkSize));
    int64_t blockPosition = -1;
    if (chunk != nullptr) {
      int64_t position = 0;
      for (int i = 0; i < kMaxChunks; i++) {
        // Each round reads from position; fewer than 16 bytes means the end of the file is near
        // and the search stops.
        if (!file->Seek(position, 0)) break;
        int32_t got = file->Read(chunk, kChunkSize);
        if (got < static_cast<int32_t>(kChunkOverlap)) break;
        size_t offset = 0;
        MarkerSearch found = FindTranslationMarker(chunk, static_cast<size_t>(got), &offset);
        if (found == MarkerSearch::kSignature) break;
        if (found == MarkerSearch::kMarker) {
          blockPosition = position + static_cast<int64_t>(offset);
          break;
        }
        // The next read starts 16 bytes before this chunk's end: after a full first chunk of 8192
        // bytes, it starts at 8176.
        position += got - static_cast<int32_t>(kChunkOverlap);
      }
      MemFree(chunk);
    }
    if (blockPosition >= 0) {
      char* block = static_cast<char*>(MemAlloc(kBlockBufferSize));
      if (block != nullptr && file->Seek(blockPosition, 0)) {
        // The read starts at the marker; the buffer's extra 1024 bytes leave room for the
        // terminator at block[got].
        int32_t got = file->Read(block, kTranslationBlockSize);
        if (got < 0) got = 0;
        block[got] = 0;
        table.size = UnescapeTranslationBlock(block);
        table.blockText = block;
      } else {
        MemFree(block);
      }
    }
    file->Close();
  }
  DeleteObject(file);
  DecideDirection(table, hasRtlResource);
}

void FreeTranslations(TranslationTable& table) {
  MemFree(table.blockText);
  table.blockText = nullptr;
  table.size = 0;
  // rightToLeft is cleared too, so each load decides the direction afresh.
  table.rightToLeft = false;
}

// A CRC-32 that starts from all ones and is inverted at the end, taken over the kind byte, the
// context when there is one, and then the source, as if they were one string. Messages pass a null
// context.
uint32_t TranslationKey(int kind, const char* context, const char* source) {
  char kindByte = kind == kTranslateMessage ? 's' : '$';
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kindByte, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, StrLength(context));
  crc = Crc32Update(crc, source, StrLength(source));
  return ~crc;
}

bool Translate(const TranslationTable& table, const char* source, char* out, size_t outSize,
               const char* context, int kind) {
  if (table.blockText == nullptr) {
    CopyUnchanged(source, out, outSize);
    return false;
  }
  // Eight hex digits and the terminator fit in 16 bytes.
  char key[16];
  FormatStringN(key, sizeof(key), "%08x", TranslationKey(kind, context, source));
  size_t length = 0;
  const char* text = FindEntry(table, key, &length);
  if (text == nullptr) {
    CopyUnchanged(source, out, outSize);
    return false;
  }
  // The text ends at the entry's last quote, so quotes inside it survive.
  for (size_t i = length; i > 0; i--) {
    if (text[i - 1] == '"') {
      length = i - 1;
      break;
    }
  }
  // The text is cut first to the 255-character translation limit and then to the caller's buffer.
  // With outSize 0 nothing is written, but the translation still counts as used.
  if (length > kTranslationTextSize - 1) length = kTranslationTextSize - 1;
  if (outSize == 0) return true;
  if (length > outSize - 1) length = outSize - 1;
  MoveBytes(out, text, length);
  out[length] = 0;
  return true;
}

// Needs digits, then '*', then a digit: "120*90" gives x 120 and y 90, while "120", "*90" or "abc"
// give 100 and 100.
DialogScale ParseDialogScale(const char* text) {
  DialogScale scale = {100, 100};
  const char* p = text;
  if (!IsDigitChar(*p)) return scale;
  while (IsDigitChar(*p)) p++;
  if (*p != '*' || !IsDigitChar(p[1])) return scale;
  uint32_t x = ParseDecimal(text);
  uint32_t y = ParseDecimal(p + 1);
  // Percentages beyond this only overflow the coordinate arithmetic; a hundred
  // times the size is already far beyond any screen.
  constexpr uint32_t kMaxPercent = 10000;
  scale.x = static_cast<int32_t>(x < kMaxPercent ? x : kMaxPercent);
  scale.y = static_cast<int32_t>(y < kMaxPercent ? y : kMaxPercent);
  return scale;
}

DialogScale DialogScaleOf(const TranslationTable& table, const char* dialogName) {
  char text[kTranslationTextSize];
  // With no entry, the empty source is copied back and parses as the default 100*100.
  Translate(table, "", text, sizeof(text), dialogName, kTranslateDialog);
  return ParseDialogScale(text);
}

ChildPlacement ScaleChild(const ScreenRect& child, const ScreenRect& window, int32_t fx,
                          int32_t fy, DialogScale scale) {
  // 64-bit intermediates: screen coordinates times a percentage may pass 2^31.
  auto scaled = [](int64_t value, int32_t percent) {
    return static_cast<int32_t>(value * percent / 100);
  };
  ChildPlacement placement;
  // Half the frame width and the whole fy are taken off the offset from the window, giving client
  // coordinates. Example: child left 250, window left 200, fx 10, scale 150 gives (250 − 200 − 5)
  // × 150 / 100 = 67.
  placement.left = scaled(int64_t{child.left} - window.left - fx / 2, scale.x);
  placement.top = scaled(int64_t{child.top} - window.top - fy, scale.y);
  placement.width = scaled(int64_t{child.right} - child.left + 1, scale.x);
  placement.height = scaled(int64_t{child.bottom} - child.top + 1, scale.y);
  return placement;
}
