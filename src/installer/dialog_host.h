// The window system, shell and registry as the installer sees them. The
// installation flow and the script are written once over this interface; the
// Win32 front end implements it with the real calls, the tests with a fake that
// records what was asked. Files and folders the flow handles through the OS layer
// (platform/); only what that layer has no call for comes through here.
//
// Every operation is synchronous and runs on the dialog's thread. Failures are
// reported by the result only: the flow treats failed shell, registry and shortcut
// services as silent (the run goes on).
#pragma once
#include "platform/base.h"

// Controls of the start dialog that the flow addresses, by their resource ids.
enum class DialogControl : int {
  kInstall = 1,       // "Install", later "Close"
  kCancel = 2,
  kDestination = 101, // drop-down combo box with an edit field
  kBrowse = 102,
  kPanel = 103,       // the text panel, later the log
  kProgress = 104,
};

// The buttons and icon of a message box.
enum class MessageBoxStyle : int {
  kExclamation,   // OK, exclamation icon (MB_ICONEXCLAMATION)
  kQuestionYesNo, // Yes and No, question icon (MB_YESNO | MB_ICONQUESTION)
};

enum class MessageBoxAnswer : int {
  kOther = 0,  // OK, closed, or the box could not be shown
  kYes = 6,
  kNo = 7,
};

// The special folders where shortcuts go, by their CSIDL numbers.
enum class SpecialFolder : int {
  kPrograms = 2,
  kStartup = 7,
  kStartMenu = 11,
  kDesktop = 16,
};

enum class RegistryRoot : int {
  kLocalMachine,
  kCurrentUser,
};

// A started process; null when the shell handled the request without one.
typedef void* ProcessHandle;

// A request to the shell to start a program or open a document.
struct ProcessStart {
  const char* verb = nullptr;        // null: the default action ("Install", "runas")
  const char* file = nullptr;        // program or document
  const char* parameters = nullptr;  // null or empty: none
  const char* folder = nullptr;      // working folder; null: the current folder
  bool ownedByDialog = false;        // the start dialog owns any window the shell shows
  bool quiet = true;                 // the shell shows no error or choice window of its own
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // --- The start dialog ---
  // Caption of the start dialog ("Title" command).
  virtual void SetCaption(const char* text) = 0;
  // The destination field's text (`size` bytes, terminated; empty when none).
  virtual void GetDestination(char* out, size_t size) = 0;
  virtual void SetDestination(const char* path) = 0;
  // Adds a path to the destination field's drop-down list.
  virtual void AddDestinationChoice(const char* path) = 0;
  virtual void EnableControl(DialogControl control, bool enabled) = 0;
  virtual void SetControlText(DialogControl control, const char* text) = 0;
  // Shows HTML or plain text in the start dialog's text panel.
  virtual void ShowPanelText(const char* text) = 0;
  // Empties the text panel so that it can serve as the log.
  virtual void ClearPanel() = 0;
  // Gives the text panel the keyboard focus.
  virtual void FocusPanel() = 0;
  // Hides or shows the start dialog (while a setup program runs).
  virtual bool IsDialogVisible() = 0;
  virtual void ShowDialog(bool visible) = 0;
  // Ends the start dialog once the current event has been handled.
  virtual void EndDialog(int result) = 0;
  // Presses Install once the dialog is shown (a posted command); the front end
  // then calls InstallerFlow::Install.
  virtual void PostInstall() = 0;

  // --- Other dialogs ---
  // A message box owned by the start dialog (or by none before it exists).
  virtual MessageBoxAnswer ShowMessageBox(const char* text, const char* caption,
                                          MessageBoxStyle style) = 0;
  // The licence dialog with `text` in its panel; `caption` replaces its own
  // caption unless null. True when the user accepted.
  virtual bool ShowLicense(const char* caption, const char* text) = 0;
  // Folder selection starting at `path` (`size` bytes); true and `path` replaced
  // when the user chose one.
  virtual bool BrowseForFolder(const char* title, char* path, size_t size) = 0;

  // --- Processes ---
  // Starts through the shell. True when started; `*process` is then the process
  // (or null) and must be closed with CloseProcess.
  virtual bool StartProcess(const ProcessStart& request, ProcessHandle* process) = 0;
  // Waits until the process has shown its first window, at most `milliseconds`.
  virtual void WaitForInputIdle(ProcessHandle process, uint32_t milliseconds) = 0;
  // Waits until the process ends, dropping this program's window messages meanwhile.
  virtual void WaitForProcess(ProcessHandle process) = 0;
  virtual void CloseProcess(ProcessHandle process) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;

  // --- Registry (string values) ---
  // True and `out` (`size` bytes, terminated) filled when the value was read.
  virtual bool ReadRegistryString(RegistryRoot root, const char* key, const char* name,
                                  char* out, size_t size) = 0;
  // Creates the key when needed and stores `data` as a string value.
  virtual bool WriteRegistryString(RegistryRoot root, const char* key, const char* name,
                                   const char* data) = 0;

  // --- Shell ---
  // A shortcut file at `linkFile`. description, arguments, icon and workingFolder
  // may be null (not set).
  virtual bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                              const char* arguments, const char* icon,
                              const char* workingFolder) = 0;
  // The folder's path into `out` (`size` bytes); false (and `out` empty) when the
  // system has no such folder.
  virtual bool SpecialFolderPath(SpecialFolder folder, char* out, size_t size) = 0;
  // Tells the shell that the contents of `folder` changed.
  virtual void NotifyFolderChanged(const char* folder) = 0;
  // Turns on path completion in the destination field.
  virtual void EnableAutoComplete() = 0;

  // --- Environment and files beyond the OS layer ---
  // The user's temporary folder into `out` (`size` bytes); false when unknown.
  virtual bool TempFolderPath(char* out, size_t size) = 0;
  // %NAME% references replaced by the environment's values; false (and `out`
  // holding the text as it was, cut to `size`) when the result does not fit.
  virtual bool ExpandEnvironment(const char* text, char* out, size_t size) = 0;
  // Sets a variable that programs started later inherit.
  virtual void SetEnvironment(const char* name, const char* value) = 0;
  // Removes a folder with everything in it, without any window or question.
  // Links inside are removed, never followed.
  virtual bool RemoveFolderTree(const char* path) = 0;
  // Marks a file or folder for removal at the next restart of the system.
  virtual bool DeleteAtRestart(const char* path) = 0;
};

// The host in use: installed by the front end before the installer runs.
DialogHost& Host();
void SetDialogHost(DialogHost* host);
