// Carrying out the script, stage by stage.
#include "installer/dialog_host.h"
#include "installer/saved_destination.h"
#include "installer/script.h"
#include "installer/session.h"
#include "installer/setup_program.h"
#include "installer/shortcut_command.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"
#include "runtime/run_state.h"

namespace {

constexpr int kFieldCount = 6;
// A TempMode question is cut to this many characters.
constexpr size_t kQuestionLength = 2048;
constexpr uint32_t kNoSuchFile = 0xFFFFFFFFu;
constexpr uint32_t kAttrReparsePoint = 0x400;

// Everything one call works with: the buffers of the current line.
struct ScriptLine {
  char key[kScriptLineSize];
  char value[kScriptLineSize];
  char fields[kFieldCount][kScriptLineSize];
  bool hasEquals;
  const char* next;  // the line after this one (where a text block starts)
};

void RunPath(const char* value) {
  const char* quoted = value;
  if (*quoted == '"') quoted++;
  size_t length = StrLength(quoted);
  if (length >= kNameSize) return;
  // One separator from here on, so that the saved destination, its registry
  // value and every comparison see one spelling of the folder.
  char path[kNameSize];
  CopyString(path, quoted);
  ForwardToBackslash(path, nullptr, 0);
  const char* p = path;
  char destination[kNameSize];
  if (p[0] == '.' && p[1] == '\\') {
    CopyString(destination, p + 2);
  } else if (p[0] == '\\' || (p[0] != 0 && p[1] == ':')) {
    CopyString(destination, p);
  } else {
    destination[0] = 0;
    if (!Host().ReadRegistryString(RegistryRoot::kLocalMachine,
                                   "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                                   destination, sizeof(destination)))
      destination[0] = 0;
    if (destination[0] != 0) AddTrailingSeparator(destination);
    if (StrLength(destination) + length < kNameSize - 1) AppendString(destination, p);
  }
  char* quote = FindLastChar(destination, '"');
  if (quote != nullptr && quote[1] == 0) *quote = 0;
  CopyString(session.script.defaultPath, destination);
  ReadSavedPath(destination);
  Host().SetDestination(destination);
  Host().AddDestinationChoice(session.script.defaultPath);
  if (StrEqual(destination, session.script.defaultPath) != 0) Host().AddDestinationChoice(destination);
}

void RunText(ScriptLine& line) {
  char* block = nullptr;
  const char* added = line.value;
  if (!line.hasEquals) {
    block = ReadTextBlock(line.next);
    added = block;
  }
  char*& text = session.script.text;
  size_t oldLength = text != nullptr ? StrLength(text) : 0;
  size_t addedLength = StrLength(added);
  bool joined = text != nullptr;
  text = static_cast<char*>(MemReallocOrFail(text, oldLength + 4 + addedLength + 5));
  text[oldLength] = 0;
  if (joined) AppendString(text, "<br>");
  AppendString(text, added);
  MemFree(block);
}

void RunLicense(ScriptLine& line) {
  if (line.value[0] != 0) CopyTruncated(session.script.licenseCaption, line.value, kLicenseCaptionSize);
  MemFree(session.script.licenseText);
  session.script.licenseText = ReadTextBlock(line.next);
}

void RunSilent(const char* value) {
  int32_t& mode = session.script.silentMode;
  if (mode == 1) return;
  mode = IsDigitChar(value[0]) ? value[0] - '0' : 2;
}

void RunOverwrite(const char* value) {
  switch (value[0]) {
    case 0:
    case '1':
      runState.overwriteAll = true;
      runState.skipExisting = false;
      break;
    case '0':
      runState.overwriteAll = false;
      runState.skipExisting = false;
      break;
    case '2':
      runState.overwriteAll = false;
      runState.skipExisting = true;
      break;
    default:
      break;
  }
}

// Stage 1: names the temporary destination and asks the question, if any.
void RunTempFolder(ScriptLine& line) {
  char folder[kNameSize];
  if (!Host().TempFolderPath(folder, sizeof(folder))) folder[0] = 0;
  AddTrailingSeparator(folder);
  char candidate[kNameSize];
  // The first name that does not exist yet; the bound only guards a system that
  // claims every name exists.
  for (uint32_t n = 0; n < 1000000; n++) {
    FormatStringN(candidate, sizeof(candidate), "%s%s%u", folder, kTempFolderPrefix, n);
    if (OsGetFileAttributesA(candidate) == kNoSuchFile) break;
  }
  Host().SetDestination(candidate);
  CopyString(session.script.tempFolder, candidate);

  if (line.value[0] == 0 || session.silentFromCommandLine) return;
  char question[kScriptLineSize];
  const char* caption = line.fields[1];
  char* at = FindChar(line.value, '@');
  if (FindChar(line.value, ',') == nullptr && at != nullptr && at[1] != 0) {
    size_t before = static_cast<size_t>(at - line.value);
    CopyBytes(question, line.value, before);
    question[before] = 0;
    caption = at + 1;
  } else {
    CopyString(question, line.fields[0]);
  }
  UnescapeMessage(question);
  if (StrLength(question) > kQuestionLength) question[kQuestionLength] = 0;
  if (Host().ShowMessageBox(question, caption, MessageBoxStyle::kQuestionYesNo) != MessageBoxAnswer::kYes) {
    session.script.tempDeclined = true;
    runState.cancelState = kCancelled;
    Host().EndDialog(1);
  }
}

// True when the current folder is the root of a drive or share.
bool CurrentFolderIsRoot(const char* folder) {
  size_t length = StrLength(folder);
  if (length < 4) return true;
  char root[kNameSize];
  RootOf(folder, root);
  if (root[0] == 0) return false;
  AddTrailingSeparator(root);
  return StrLength(root) >= length;
}

// Stage 2: the current folder is the destination. Only names inside it are
// touched: a value that climbs out or names another drive is skipped.
void RunDelete(const char* written) {
  if (written[0] == 0 || StrLength(written) >= kNameSize) return;
  char value[kNameSize];
  CopyString(value, written);
  ForwardToBackslash(value, nullptr, 0);
  if (!StaysInside(value)) return;
  char folder[kNameSize];
  uint32_t got = OsGetCurrentDirectoryA(sizeof(folder), folder);
  if (got == 0 || got >= sizeof(folder)) return;
  char pattern[kNameSize];
  CopyString(pattern, folder);
  AddTrailingSeparator(pattern);
  if (StrLength(pattern) + StrLength(value) >= kNameSize) return;
  AppendString(pattern, value);
  bool wildcards = HasWildcards(value, nullptr);
  bool root = CurrentFolderIsRoot(folder);

  DirScanner scanner;
  scanner.SetPattern(pattern);
  FoundEntry entry;
  while (scanner.NextEntry(&entry)) {
    OsSetFileAttributesA(entry.name, 0);
    if (entry.isFolder && NtMajorVersion() != 4) {
      // A wildcard in the root of a drive would otherwise empty the drive.
      if (root && wildcards) return;
      if ((entry.attributes & kAttrReparsePoint) != 0)
        OsRemoveDirectoryA(entry.name);  // the link only, never what it points to
      else
        Host().RemoveFolderTree(entry.name);
    }
    if (OsGetFileAttributesA(entry.name) == kNoSuchFile) continue;
    if (OsDeleteFileA(entry.name)) continue;
    // In use: moved aside and removed at the next restart.
    char aside[kNameSize];
    bool found = false;
    for (uint32_t n = 0; n < 100000; n++) {
      if (FormatStringN(aside, sizeof(aside), "%s.%u.tmp", entry.name, n) >= static_cast<int>(kNameSize) - 1)
        break;
      if (OsGetFileAttributesA(aside) == kNoSuchFile) {
        found = true;
        break;
      }
    }
    if (found && OsMoveFileExA(entry.name, aside, 0) && NtMajorVersion() != 0)
      Host().DeleteAtRestart(aside);
  }
}

void RunLine(ScriptLine& line, int stage) {
  switch (FindScriptCommand(line.key)) {
    case kCommandPath:
      if (stage == kStageDialog && session.destinationArg[0] == 0) RunPath(line.value);
      break;
    case kCommandTitle:
      if (stage == kStageDialog) Host().SetCaption(line.value);
      break;
    case kCommandText:
      if (stage == kStageDialog) RunText(line);
      break;
    case kCommandLicense:
      if (stage == kStageLicense) RunLicense(line);
      break;
    case kCommandSilent:
      RunSilent(line.value);
      break;
    case kCommandOverwrite:
      RunOverwrite(line.value);
      break;
    case kCommandTempMode:
      if (stage == kStagePrepare) {
        if (session.script.silentMode == 0) session.script.silentMode = 2;
        session.script.tempMode = true;
      } else if (stage == kStageTempFolder) {
        RunTempFolder(line);
      }
      break;
    case kCommandSavePath:
      if (stage == kStagePrepare) session.script.savePath = true;
      break;
    case kCommandPresetup:
      if (stage == kStagePresetup) RunProgram(line.value, true);
      break;
    case kCommandDelete:
      if (stage == kStageDelete) RunDelete(line.value);
      break;
    case kCommandShortcut:
      if (stage == kStageShortcuts) RunShortcutCommand(line.fields);
      break;
    case kCommandSetup:
      if (stage == kStageSetup) RunProgram(line.value, false);
      break;
    case kNoCommand:
      break;
  }
}

}  // namespace

void RunScript(int stage) {
  const char* script = session.script.scriptText;
  if (script == nullptr) return;
  // About 32 KB of buffers: on the heap, since the call runs nested inside window
  // procedures and prompts.
  ScriptLine* line = static_cast<ScriptLine*>(MemReallocOrFail(nullptr, sizeof(ScriptLine)));
  const char* p = script;
  bool truncated;
  for (;;) {
    const char* next = ReadScriptLine(p, line->key, line->value, kScriptLineSize, &truncated,
                                      &line->hasEquals);
    if (next == nullptr) break;
    line->next = next;
    const char* field = line->value;
    for (int i = 0; i < kFieldCount; i++) field = SplitField(field, line->fields[i], kScriptLineSize);
    RunLine(*line, stage);
    p = next;
  }
  MemFree(line);
}
