#include "installer/setup_program.h"

#include "installer/dialog_host.h"
#include "installer/script.h"
#include "installer/session.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"

namespace {

// Pauses after a program that is not an ".exe": a document or ".inf" file may hand
// its work to another process, which needs a moment to start.
constexpr uint32_t kTempSetupPause = 7000;
constexpr uint32_t kPresetupPause = 200;
constexpr uint32_t kSetupPause = 1000;

bool ExtensionIs(const char* path, const char* extension) {
  const char* found = ExtensionOf(path);
  return found != nullptr && CompareNoCase(found, extension) == 0;
}

bool IsFolderOnDisk(const char* name, void*) {
  uint32_t attributes = ReadAttributes(name, nullptr);
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}

}  // namespace

void RunProgram(char* command, bool presetup) {
  if (StrLength(command) >= kProgramCommandLimit) return;
  const char* parameters;
  char* program = SplitProgram(command, &parameters, IsFolderOnDisk, nullptr);
  if (session.setupArgs[0] != 0) parameters = session.setupArgs;
  const char* verb = ExtensionIs(program, ".inf") ? "Install" : nullptr;

  char file[kNameSize];
  if (PathExists(program, nullptr)) {
    ResolveFullPath(program, file);
  } else {
    if (presetup) {
      char withExe[kNameSize];
      if (FormatStringN(withExe, sizeof(withExe), "%s.exe", program) >= static_cast<int>(kNameSize) - 1 ||
          !PathExists(withExe, nullptr))
        return;
    }
    CopyTruncated(file, program, sizeof(file));
  }

  ProcessStart request;
  request.verb = verb;
  request.file = file;
  request.parameters = parameters;
  ProcessHandle process = nullptr;
  if (!Host().StartProcess(request, &process)) {
    // Once more with the shell's own error and choice windows allowed, and the
    // command as written.
    request.quiet = false;
    request.file = command;
    if (!Host().StartProcess(request, &process)) {
      // The shell's own message may name no file: the log does, and the run
      // does not end as if the installation had finished.
      LogError(LoadMessage(kMsgCannotStart), program);
      errorState.SetCode(kExitFatal);
      return;
    }
  }

  bool hidden = false;
  if (session.script.tempMode || presetup) {
    if (Host().IsDialogVisible()) {
      Host().ShowDialog(false);
      hidden = true;
    }
    if (process != nullptr) {
      Host().WaitForInputIdle(process, 2000);
      Host().WaitForProcess(process);
    }
  }
  if (process != nullptr) Host().CloseProcess(process);
  if (!ExtensionIs(program, ".exe")) {
    uint32_t pause = presetup ? kPresetupPause : session.script.tempMode ? kTempSetupPause : kSetupPause;
    Host().Sleep(pause);
  }
  if (hidden) Host().ShowDialog(true);
}

void RemoveTempFolder() {
  SfxScript& script = session.script;
  // Only the folder this run named and created: never a folder that happened to
  // be current, nor one that existed before.
  if (script.tempDeclined || !session.tempFolderCreated || script.tempFolder[0] == 0) return;
  if (CompareNoCaseN(NameStart(script.tempFolder), kTempFolderPrefix, sizeof(kTempFolderPrefix) - 1) != 0)
    return;
  // A folder cannot be removed while it is current.
  char parent[kNameSize];
  CopyString(parent, script.tempFolder);
  CutNameInPlace(parent);
  OsSetCurrentDirectoryA(parent);
  Host().RemoveFolderTree(script.tempFolder);
  session.tempFolderCreated = false;
}
