// The installation script: the archive comment, one command per line, carried out
// in stages. Each RunScript call reads the whole text again and acts only on the
// commands of its stage; the only state kept between calls is session.script,
// the run state and the effects on the dialog and the disk.
#pragma once
#include "platform/base.h"

enum ScriptStage : int {
  kStageDialog = 0,       // Path, Title, Text
  kStageTempFolder = 1,   // TempMode: names the folder, may ask
  kStageDelete = 2,       // Delete
  kStageLicense = 3,      // License
  kStageSetup = 4,        // Setup
  kStagePresetup = 5,     // Presetup
  kStageShortcuts = 6,    // Shortcut
  kStagePrepare = 7,      // TempMode, SavePath
};

// A licence dialog caption given with License=.
constexpr size_t kLicenseCaptionSize = kNameSize;

// Carries out the commands of `stage` in session.script.scriptText (nothing when
// there is none). Silent and Overwrite act in every stage.
void RunScript(int stage);

// One line from `src` into `key` (and, when `value` is given, split at the first
// '=' with the value environment-expanded). Both buffers hold `size` bytes. The
// start of the next line, or null at the end of the text.
const char* ReadScriptLine(const char* src, char* key, char* value, size_t size, bool* truncated,
                           bool* hasEquals);
// One comma-separated field of `src` into `field` (`size` bytes); the start of the
// next field, or null (and `field` empty) when `src` was null or empty.
const char* SplitField(const char* src, char* field, size_t size);
// The block of text lines from `src` up to a line starting with '}': a new heap
// text of 65536 bytes, lines ended by CR LF.
char* ReadTextBlock(const char* src);
// "\n" becomes a line feed, "\\" one backslash; in place.
void UnescapeMessage(char* text);
// Appends '\' unless `path` (kNameSize bytes) already ends with one.
void AddTrailingSeparator(char* path);
// True when a path taken from the script stays inside the folder it is joined to:
// not absolute, no drive, no ".." component.
bool StaysInside(const char* relativePath);
