// The installation script: the archive comment, one command per line, carried out
// in stages. Each RunScript call reads the whole text again and acts only on the
// commands of its stage; the only state kept between calls is session.script,
// the run state and the effects on the dialog and the disk.
#pragma once
#include "platform/base.h"
#include "platform/strings.h"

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
// A Setup or Presetup value of this many characters or more is not run.
constexpr size_t kProgramCommandLimit = 1014;

// The commands, in the order their keywords are compared (the first match wins).
enum ScriptCommand : int {
  kCommandDelete,
  kCommandText,
  kCommandTitle,
  kCommandPath,
  kCommandSilent,
  kCommandOverwrite,
  kCommandSetup,
  kCommandTempMode,
  kCommandLicense,
  kCommandPresetup,
  kCommandShortcut,
  kCommandSavePath,
  kNoCommand,
};

// The command whose keyword `key` is, ignoring case; kNoCommand for any other
// line (remarks, block lines, a key with a space).
ScriptCommand FindScriptCommand(const char* key);
// The keyword of a command as the documentation writes it ("TempMode").
const char* ScriptKeyword(ScriptCommand command);

// Carries out the commands of `stage` in session.script.scriptText (nothing when
// there is none). Silent and Overwrite act in every stage.
void RunScript(int stage);

// One line from `src` into `key` (and, when `value` is given, split at the first
// '=' with the value environment-expanded). Both buffers hold `size` bytes. The
// start of the next line, or null at the end of the text.
const char* ReadScriptLine(const char* src, char* key, char* value, size_t size, bool* truncated,
                           bool* hasEquals);
// ReadScriptLine with the value as written: for a reader that cannot know the
// environment of the computer the installer will run on.
const char* ReadScriptLineAsWritten(const char* src, char* key, char* value, size_t size,
                                    bool* truncated, bool* hasEquals);
// One comma-separated field of `src` into `field` (`size` bytes); the start of the
// next field, or null (and `field` empty) when `src` was null or empty.
const char* SplitField(const char* src, char* field, size_t size);
// How a text block ended.
enum class TextBlockEnd {
  kClosed,     // at a line starting with '}'
  kScriptEnd,  // at the end of the script: no '}' came
  kFull,       // at a line that would pass the block's size, which is dropped
};
// The block of text lines from `src` up to a line starting with '}': a new heap
// text of 65536 bytes, lines ended by CR LF. When `end` is given, it and `stop`
// tell how the block ended and where the line after the one that ended it
// starts (null at the end of the script).
char* ReadTextBlock(const char* src, TextBlockEnd* end = nullptr, const char** stop = nullptr);
// "\n" becomes a line feed, "\\" one backslash; in place.
void UnescapeMessage(char* text);
// Appends '\' unless `path` (kNameSize bytes) already ends with one.
void AddTrailingSeparator(char* path);
// True when a path taken from the script stays inside the folder it is joined to:
// not absolute, no drive, no ".." component.
bool StaysInside(const char* relativePath);

// Whether a file or folder of this name exists (or, for SplitProgram, a folder),
// for the splitting below: on disk when the installer runs, among the archive's
// names when a script is checked.
typedef bool (*NameExistsCheck)(const char* name, void* context);

// Splits a Setup or Presetup command (changed in place) into the program, which
// is returned, and `*parameters`, null when there are none. A quoted program is
// taken whole (its closing quote becomes a space); otherwise the program ends at
// the first space, and parameters also start at a '/' right after a character,
// unless the text before the '/' names a folder (`isFolder`): bin/setup.exe is a
// path, setup.exe/S a program and its parameters, the name left as it is.
// Inline: the module's one caller keeps it in its registers.
inline char* SplitProgram(char* command, const char** parameters, NameExistsCheck isFolder,
                          void* context) {
  char* program = command[0] == '"' ? command + 1 : command;
  *parameters = nullptr;
  // The scan starts at the very first character, so that a quoted name is skipped
  // whole and its closing quote (made a space) ends it.
  for (char* scan = command; *scan != 0; scan++) {
    if (*scan == '"') {
      char* close = FindChar(scan + 1, '"');
      if (close == nullptr) break;
      *close = ' ';
      scan = close;
    }
    if (*scan == ' ') {
      *scan = 0;
      *parameters = scan + 1;
      break;
    }
    if (scan[1] == '/') {
      bool folder = false;
      if (scan + 1 != program) {
        scan[1] = 0;
        folder = isFolder(program, context);
        scan[1] = '/';
      }
      if (!folder) {
        *parameters = scan + 1;
        break;
      }
    }
  }
  return program;
}

// Splits a Shortcut target (field 2, changed in place; kScriptLineSize bytes)
// from its arguments; `*arguments` points into it or at an empty text. A target
// quoted with a literal quote ends at the next quote. Otherwise, unless the whole
// field names something that exists, the longest part before a space or a '/'
// that does is the target: arguments follow the space (leading spaces skipped),
// or start with the '/'.
void SplitShortcutTarget(char* target, const char** arguments, NameExistsCheck exists,
                         void* context);
