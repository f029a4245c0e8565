// The translation table: an optional block of text in the module file, before the
// attached archive, that replaces message and dialog texts, can scale dialogs and
// can switch the interface to right-to-left layout. Everything here is portable;
// the dialog side (window texts, positions, extended styles) lives with the front
// end and only asks these rules.
//
// Block format: a line starting with the 13-byte marker (three asterisks, the word
// "messages", two asterisks), then lines `xxxxxxxx="text"` whose key is the "%08x"
// CRC-32 of a kind byte ('s' messages, '$' dialog texts), a context (the dialog's
// resource name, none for messages) and the untranslated text. \n \r \t \" \\ are
// escapes; other lines are ignored.
#pragma once
#include "platform/base.h"

// Largest block read, from its first asterisk; a zero byte ends it earlier.
constexpr size_t kTranslationBlockSize = 65536;
// A translation is at most this many characters.
constexpr size_t kTranslationTextSize = 256;

enum TranslationKind : int {
  kTranslateMessage = 0,  // key kind byte 's', no context
  kTranslateDialog = 1,   // key kind byte '$', context: the dialog's resource name
};

struct TranslationTable {
  // The unescaped block; raw line ends became form feeds (0x0C), which separate
  // the entries. Null when no block was loaded.
  char* blockText;
  size_t size;
  bool rightToLeft;
};

// The process-wide table: empty until LoadTranslations fills it.
extern TranslationTable translationTable;

// What a chunk of the module file holds first.
enum class MarkerSearch {
  kNone,       // neither the marker nor the archive signature starts in the chunk
  kMarker,     // the block marker starts at *offset
  kSignature,  // the archive starts at *offset before any marker: there is no block
};
// Looks at every offset from 0 to size - 16 (chunks overlap by 16 bytes).
MarkerSearch FindTranslationMarker(const uint8_t* chunk, size_t size, size_t* offset);

// Finds the block in the file `path` (the module's own file), reads and unescapes
// it, then decides the text direction: right-to-left when `hasRtlResource` (the
// module carries a dialog resource named "RTL") or when "LTR" in context "LTR"
// translates to exactly "RTL". Any failure leaves the table empty and the program
// untranslated; nothing is reported.
void LoadTranslations(TranslationTable& table, const char* path, bool hasRtlResource);
// The same from a block already in memory (the bytes from the marker on).
void SetTranslationBlock(TranslationTable& table, const char* bytes, size_t size,
                         bool hasRtlResource);
void FreeTranslations(TranslationTable& table);

// Unescapes `text` in place (see the block format) and turns raw CR and LF into
// form feeds; stops at the first zero byte. Returns the new length.
size_t UnescapeTranslationBlock(char* text);

// The CRC-32 key of a text.
uint32_t TranslationKey(int kind, const char* context, const char* source);

// The translation of `source` into `out` (`outSize` bytes, may be `source` itself),
// or `source` unchanged when the table has none. True when a translation was used.
bool Translate(const TranslationTable& table, const char* source, char* out, size_t outSize,
               const char* context, int kind);

// A dialog's scale from the translation of the empty text in its context, written
// "X*Y" (percent). Both 100 when there is none or it has another shape.
struct DialogScale {
  int32_t x;
  int32_t y;
  bool On() const { return x != 100 || y != 100; }
};
DialogScale ParseDialogScale(const char* text);
DialogScale DialogScaleOf(const TranslationTable& table, const char* dialogName);

// Where a child control goes when its dialog is scaled. Rectangles are screen
// rectangles as the window system reports them (right and bottom exclusive); `fx`
// and `fy` are the dialog frame's width and height as measured around the client
// area (fy less the dialog frame's border). The results are client coordinates.
struct ChildPlacement {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};
struct ScreenRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
ChildPlacement ScaleChild(const ScreenRect& child, const ScreenRect& window, int32_t fx,
                          int32_t fy, DialogScale scale);
