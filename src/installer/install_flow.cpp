#include "installer/install_flow.h"

#include "archive/archive.h"
#include "archive/comment.h"
#include "extract/extract.h"
#include "installer/dialog_host.h"
#include "installer/saved_destination.h"
#include "installer/script.h"
#include "installer/session.h"
#include "installer/setup_program.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"
#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"

namespace {

constexpr size_t kHelpTextSize = 8192;
// Waiting for the elevated copy to show its window before this one goes.
constexpr uint32_t kElevatedIdleWait = 10000;
constexpr uint32_t kElevatedPause = 500;

// The comment of the archive attached to the module becomes the script.
void LoadScript() {
  runState.logStarted = false;
  errorState.Reset();
  BuildCrcTable();
  Archive* archive = NewObject<Archive>(nullptr);
  ByteArray comment;
  if (archive->OpenByName(session.ownPath, nullptr) && LoadComment(*archive, comment)) {
    size_t length = comment.Size();
    // A failed allocation leaves the script out; the stages then do nothing.
    char* text = static_cast<char*>(MemAlloc(length + 1));
    if (text != nullptr) {
      CopyBytes(text, comment.Data(), length);
      text[length] = 0;
      MemFree(session.script.scriptText);
      session.script.scriptText = text;
      session.script.scriptLength = static_cast<int32_t>(length);
    }
  }
  archive->Close();
  DeleteObject(archive);
}

bool ScriptPresent() { return session.script.scriptLength >= 1 && session.script.scriptText != nullptr; }

// The licence agreement; false when it was declined.
bool RunLicense() {
  RunScript(kStageLicense);
  SfxScript& script = session.script;
  if (script.licenseText == nullptr) return true;  // no License command: accepted
  bool accepted = Host().ShowLicense(script.licenseCaption[0] != 0 ? script.licenseCaption : nullptr,
                                     script.licenseText);
  MemFree(script.licenseText);
  script.licenseText = nullptr;
  return accepted;
}

void ShowError(const char* text) {
  Host().ShowMessageBox(text, LoadMessage(kMsgError), MessageBoxStyle::kExclamation);
}

// Starts the module's own file elevated; true when the copy runs.
bool RestartElevated(const char* destination) {
  char parameters[3 * kNameSize + 64];
  if (!ElevatedParameters(destination, parameters, sizeof(parameters))) return false;
  ProcessStart request;
  request.verb = "runas";
  // The exact file this process runs from, never a path taken from input.
  request.file = session.ownPath;
  request.parameters = parameters;
  request.folder = ".";
  request.ownedByDialog = true;
  request.quiet = false;
  ProcessHandle process = nullptr;
  if (!Host().StartProcess(request, &process)) return false;
  if (process != nullptr) {
    Host().WaitForInputIdle(process, kElevatedIdleWait);
    Host().Sleep(kElevatedPause);
  }
  session.elevatedProcess = process;
  return true;
}

// Creates and enters the destination; false (after the restart or the report)
// when it cannot be written.
bool PrepareDestination(const char* destination) {
  if (runState.errorCount == 0) Host().ClearPanel();
  Host().FocusPanel();

  bool denied = false;
  bool existed = OsGetFileAttributesA(destination) != 0xFFFFFFFFu;
  if (!EnsureFolders(destination, nullptr, false)) {
    uint32_t error = OsGetLastError();
    if (error == kErrorAccessDenied || error == kErrorPathNotFound) denied = true;
  }
  bool writable = OsSetCurrentDirectoryA(destination);
  if (!writable && OsGetLastError() == kErrorAccessDenied) denied = true;
  if (writable && !existed && session.script.tempMode &&
      StrEqual(destination, session.script.tempFolder) == 0)
    session.tempFolderCreated = true;

  if (writable && NtMajorVersion() != 0 && !session.elevatedRestart) {
    char checkName[64];
    FormatStringN(checkName, sizeof(checkName), "__tmp_quz_sfx_access_check_%u", OsGetTickCount());
    // Destroying the created file deletes it again.
    DiskFile check;
    writable = check.Create(checkName, nullptr);
    if (!writable && OsGetLastError() == kErrorAccessDenied) denied = true;
  }
  if (writable) return true;

  // An elevated copy never elevates again.
  if (session.elevatedRestart) denied = false;
  if (!denied || !RestartElevated(destination)) {
    char text[kFormattedMessageSize];
    FormatStringN(text, sizeof(text), "\"%s\"\n%s", destination, LoadMessage(kMsgFolderNotAccessible));
    // Nothing can be installed: a create error, not a warning.
    errorState.SetCode(kExitCreateFailed);
    ShowError(text);
    runState.errorCount++;
  }
  Host().EndDialog(0);
  return false;
}

void ShowFinalReport() {
  if (runState.errorCount > 0 && runState.cancelState == kRunning) {
    session.finishedWithErrors = true;
    Host().SetControlText(DialogControl::kInstall, LoadMessage(kMsgClose));
    int id = kMsgErrorsEncountered;
    if (errorState.code == kExitCreateFailed) id = kMsgFilesNotCreated;
    if (errorState.code == kExitBadCrc) id = kMsgFilesCorrupt;
    // A fresh copy would not help: the files are fine, the password is not.
    if (session.passwordWrong) id = kMsgPasswordWrong;
    ShowError(LoadMessage(id));
    return;
  }
  Host().EndDialog(1);
}

}  // namespace

void BuildHelpText(char* out, size_t size) {
  out[0] = 0;
  size_t length = 0;
  for (int id = kMsgHelpFirst; id <= kMsgHelpLast; id++) {
    const char* text = LoadMessage(id);
    size_t add = StrLength(text) + 1;
    if (length + add >= size) break;
    out[length++] = ' ';
    CopyString(out + length, text);
    length += add - 1;
  }
}

bool ElevatedParameters(const char* destination, char* out, size_t size) {
  // The switch parser drops quotes, so no value of ours can hold one; a
  // destination typed with one would split its switch and smuggle in others.
  if (FindChar(destination, '"') != nullptr || FindChar(session.setupArgs, '"') != nullptr) return false;
  // No password: a command line is readable by every process of the session. The
  // elevated copy asks for it again when the archive needs one.
  int length = FormatStringN(out, size, "-el -s2 \"-d%s\" \"-sp%s\"", destination, session.setupArgs);
  return length > 0 && static_cast<size_t>(length) < size - 1;
}

void ExtractOwnArchive() {
  // Only the extraction decides the final code.
  errorState.Reset();
  BuildCrcTable();
  ExtractOptions* options = NewObject<ExtractOptions>();
  options->command = 'X';
  options->fileMasks.AddString("*");
  options->archiveNames.AddString(session.ownPath);
  options->restoreSecurity = true;
  options->modifiedTimeKind = 4;
  options->createdTimeKind = 4;
  options->accessedTimeKind = 4;
  Extractor* extractor = NewObject<Extractor>();
  extractor->ExtractArchives(*options);
  session.passwordWrong = extractor->PasswordWrong();
  // An installer that installed nothing failed, whatever the cause: an
  // administrator reads 2 (or 9 when files or folders could not be created),
  // never a warning or the code of a damaged file. The user's cancel stays 255,
  // and so does an archive that holds nothing to install.
  bool stopped = runState.cancelState != kRunning || errorState.code == kExitCancelled;
  bool hadWork = extractor->Processed() > 0 || runState.errorCount > 0;
  if (extractor->Written() == 0 && hadWork && !stopped && errorState.code != kExitCreateFailed)
    errorState.code = kExitFatal;
  // Errors the user was shown (a damaged header that was used all the same) make
  // at least a warning: a clean 0 beside an error report would be a lie.
  if (runState.errorCount > 0 && !stopped) errorState.SetCode(kExitWarning);
  DeleteObject(extractor);
  DeleteObject(options);
}

static bool ExtractionFailed() {
  return errorState.code >= kExitFatal || runState.cancelState != kRunning;
}

void SetUpStartDialog() {
  DialogHost& host = Host();
  if (session.destinationArg[0] != 0) {
    host.SetDestination(session.destinationArg);
  } else {
    char current[kNameSize];
    uint32_t got = OsGetCurrentDirectoryA(sizeof(current), current);
    if (got == 0 || got >= sizeof(current)) current[0] = 0;
    host.SetDestination(current);
  }
  host.EnableAutoComplete();

  LoadScript();
  if (ScriptPresent()) RunScript(kStagePrepare);

  if (!runState.logStarted) {
    char* help = static_cast<char*>(MemReallocOrFail(nullptr, kHelpTextSize));
    BuildHelpText(help, kHelpTextSize);
    if (session.script.silentMode == 0) host.ShowPanelText(help);
    MemFree(help);
  }

  if (ScriptPresent()) {
    RunScript(kStageDialog);
    if (session.script.text != nullptr) {
      if (session.script.silentMode == 0) host.ShowPanelText(session.script.text);
      MemFree(session.script.text);
      session.script.text = nullptr;
    }
    if (session.script.silentMode != 1 && !RunLicense()) {
      runState.cancelState = kCancelled;
      host.EndDialog(1);
      return;
    }
    RunScript(kStageTempFolder);
  }

  if (session.script.silentMode == 2) host.EnableControl(DialogControl::kDestination, false);
  if (session.script.tempMode) {
    host.EnableControl(DialogControl::kBrowse, false);
    host.EnableControl(DialogControl::kDestination, false);
  }
  if (session.script.silentMode != 0 && runState.cancelState == kRunning) {
    // Hidden mode installs before the dialog is first shown; the others once it is.
    if (session.script.silentMode == 1)
      PressInstall();
    else
      host.PostInstall();
  }
  if (runState.fatalStop) host.SetControlText(DialogControl::kInstall, LoadMessage(kMsgClose));
}

void PressInstall() {
  DialogHost& host = Host();
  char destination[kNameSize];
  host.GetDestination(destination, sizeof(destination));
  // Typed or given with -d, either separator names the same folder.
  ForwardToBackslash(destination, nullptr, 0);
  if (session.finishedWithErrors || runState.fatalStop) {
    if (session.finishedWithErrors && !runState.fatalStop) {
      host.EndDialog(1);
      return;
    }
    runState.cancelState = kDialogClosed;
    host.EndDialog(1);
    return;
  }
  if (!PrepareDestination(destination)) return;

  WriteSavedPath(destination);
  session.extracting = true;
  host.EnableControl(DialogControl::kBrowse, false);
  host.EnableControl(DialogControl::kDestination, false);
  host.EnableControl(DialogControl::kInstall, false);
  RunScript(kStagePresetup);
  RunScript(kStageDelete);
  ExtractOwnArchive();
  if (ExtractionFailed()) {
    // Shortcuts and Setup act on the installed files: after a failed or
    // cancelled extraction they would point at, or run, files that are missing
    // or damaged, and existing shortcuts would be re-pointed at them.
    LogLine("%s", LoadMessage(kMsgStagesSkipped));
  } else {
    RunScript(kStageShortcuts);
    if (runState.errorCount == 0 && session.elevatedProcess == nullptr) RunScript(kStageSetup);
  }
  host.EnableControl(DialogControl::kInstall, true);
  session.extracting = false;
  ShowFinalReport();
}

void FinishFatalStop() {
  session.finishedWithErrors = true;
  session.extracting = false;
  if (session.script.tempMode) RemoveTempFolder();
}

void PressCancel() {
  if (session.extracting) runState.cancelState = kCancelled;
  if (!session.extracting || runState.errorCount == 0) {
    runState.cancelState = kDialogClosed;
    Host().EndDialog(0);
  }
}

void PressBrowse() {
  char path[kNameSize];
  Host().GetDestination(path, sizeof(path));
  if (Host().BrowseForFolder(LoadMessage(kMsgSelectFolder), path, sizeof(path)))
    Host().SetDestination(path);
}
