// The start dialog's events until the installer's portable flow drives them: the
// destination field, the help text, the silent modes, Install with the extraction
// and the final report, Cancel and Browse. No script stages yet.
#include <windows.h>

#include <string.h>

#include "extract/extract.h"
#include "installer/dialog_host.h"
#include "installer/session.h"
#include "installer_win/module_state.h"
#include "installer_win/start_dialog.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"

namespace {

// Extracts every file ("*") of the module's own file, session.ownPath, using a fresh options
// object that is deleted afterwards. errorState is reset first, so the code that OnStartInstall
// reads afterwards comes from this extraction alone. The CRC table is built before any archive is
// read.
void Extract() {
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
  DeleteObject(extractor);
  DeleteObject(options);
}

}  // namespace

// Fills the destination field from the -d argument, or from the current folder, or leaves it empty
// when both are unavailable.
void OnStartSetUp() {
  DialogHost& host = Host();
  char destination[kNameSize];
  if (session.destinationArg[0] != 0)
    CopyTruncated(destination, session.destinationArg, sizeof(destination));
  else if (GetCurrentDirectoryA(sizeof(destination), destination) == 0)
    destination[0] = 0;
  host.SetDestination(destination);
  host.EnableAutoComplete();
  runState.logStarted = false;

  if (!runState.logStarted) {
    char help[8192];
    help[0] = 0;
    // Each help piece is preceded by a space. The +2 covers that space and the terminator. The
    // loop stops at the first piece that would overflow, so every later piece is dropped too.
    for (int id = kMsgHelpFirst; id <= kMsgHelpLast; id++) {
      const char* piece = LoadMessage(id);
      if (strlen(help) + strlen(piece) + 2 > sizeof(help)) break;
      strcat(help, " ");
      strcat(help, piece);
    }
    if (session.script.silentMode == 0) host.ShowPanelText(help);
  }
  if (session.script.silentMode == 2) host.EnableControl(DialogControl::kDestination, false);
  // The silent modes only act while the run has not been cancelled. Mode 1 sends IDOK at once, so
  // Install runs before this handler returns. Any other nonzero mode asks the host to post the
  // install.
  if (session.script.silentMode != 0 && runState.cancelState == kRunning) {
    if (session.script.silentMode == 1)
      SendMessageA(winModule.dialog, WM_COMMAND, IDOK, 0);
    else
      host.PostInstall();
  }
  if (runState.fatalStop) host.SetControlText(DialogControl::kInstall, LoadMessage(kMsgClose));
}

void OnStartInstall() {
  DialogHost& host = Host();
  char destination[kNameSize];
  host.GetDestination(destination, sizeof(destination));
  // A press after a finished run with errors, or after a fatal stop, just closes the dialog with
  // 1. A fatal stop also marks the dialog as closed.
  if (session.finishedWithErrors || runState.fatalStop) {
    if (runState.fatalStop) runState.cancelState = kDialogClosed;
    host.EndDialog(1);
    return;
  }
  // The panel is cleared only when no errors have been counted so far.
  if (runState.errorCount == 0) host.ClearPanel();
  host.FocusPanel();
  EnsureFolders(destination, nullptr, false);
  // Install stops when the destination cannot be made current. It records a warning exit code,
  // counts the error and closes the dialog with 0.
  if (!SetCurrentDirectoryA(destination)) {
    char text[kFormattedMessageSize];
    wsprintfA(text, "\"%s\"\n%s", destination,
                  LoadMessage(kMsgFolderNotAccessible));
    errorState.SetCode(kExitWarning);
    host.ShowMessageBox(text, LoadMessage(kMsgError), MessageBoxStyle::kExclamation);
    runState.errorCount++;
    host.EndDialog(0);
    return;
  }
  session.extracting = true;
  // Browse, the destination field and Install are disabled while the extraction runs. Only Install
  // is enabled again afterwards.
  host.EnableControl(DialogControl::kBrowse, false);
  host.EnableControl(DialogControl::kDestination, false);
  host.EnableControl(DialogControl::kInstall, false);
  Extract();
  host.EnableControl(DialogControl::kInstall, true);
  session.extracting = false;

  // Errors are reported only when the run was not cancelled. The message is chosen by
  // errorState.code: create failures, CRC failures, or a general message. Install then becomes
  // Close, and finishedWithErrors makes the next press end the dialog.
  if (runState.errorCount > 0 && runState.cancelState == kRunning) {
    session.finishedWithErrors = true;
    host.SetControlText(DialogControl::kInstall, LoadMessage(kMsgClose));
    int id = errorState.code == kExitCreateFailed ? kMsgFilesNotCreated
             : errorState.code == kExitBadCrc     ? kMsgFilesCorrupt
                                                  : kMsgErrorsEncountered;
    host.ShowMessageBox(LoadMessage(id), LoadMessage(kMsgError), MessageBoxStyle::kExclamation);
    host.ShowDialog(true);
    return;
  }
  host.EndDialog(1);
}

void OnStartCancel() {
  // During extraction, Cancel only records the cancellation. The dialog closes here only when no
  // extraction is running, or when one is running but no errors have been counted yet.
  if (session.extracting) runState.cancelState = kCancelled;
  if (!session.extracting || runState.errorCount == 0) {
    runState.cancelState = kDialogClosed;
    Host().EndDialog(0);
  }
}

void OnStartBrowse() {
  char folder[kNameSize];
  Host().GetDestination(folder, sizeof(folder));
  // The search starts from the field's current text. The field changes only when a folder is
  // chosen.
  if (Host().BrowseForFolder(LoadMessage(kMsgSelectFolder), folder, sizeof(folder)))
    Host().SetDestination(folder);
}
