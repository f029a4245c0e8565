// The installer's host on Windows: the start dialog's controls, message boxes,
// the licence dialog, the shell, the registry and processes, with the real calls.
#pragma once
#include "installer/dialog_host.h"

// Holds no state of its own: each method works on winModule, the registry, the shell or the
// process handles it is given. One instance can serve the whole run.
class WinHost final : public DialogHost {
 public:
  void SetCaption(const char* text) override;
  void GetDestination(char* out, size_t size) override;
  void SetDestination(const char* path) override;
  void AddDestinationChoice(const char* path) override;
  void EnableControl(DialogControl control, bool enabled) override;
  void SetControlText(DialogControl control, const char* text) override;
  void ShowPanelText(const char* text) override;
  void ClearPanel() override;
  void FocusPanel() override;
  bool IsDialogVisible() override;
  void ShowDialog(bool visible) override;
  void EndDialog(int result) override;
  // Queues a press of the main button instead of acting at once.
  void PostInstall() override;
  MessageBoxAnswer ShowMessageBox(const char* text, const char* caption,
                                  MessageBoxStyle style) override;
  bool ShowLicense(const char* caption, const char* text) override;
  bool BrowseForFolder(const char* title, char* path, size_t size) override;
  // On success, `process` may be null; a non-null handle must be released with CloseProcess.
  bool StartProcess(const ProcessStart& request, ProcessHandle* process) override;
  void WaitForInputIdle(ProcessHandle process, uint32_t milliseconds) override;
  // Blocks until the process ends, throwing away queued window messages meanwhile.
  void WaitForProcess(ProcessHandle process) override;
  void CloseProcess(ProcessHandle process) override;
  void Sleep(uint32_t milliseconds) override;
  bool ReadRegistryString(RegistryRoot root, const char* key, const char* name, char* out,
                          size_t size) override;
  bool WriteRegistryString(RegistryRoot root, const char* key, const char* name,
                           const char* data) override;
  bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                      const char* arguments, const char* icon,
                      const char* workingFolder) override;
  bool SpecialFolderPath(SpecialFolder folder, char* out, size_t size) override;
  void NotifyFolderChanged(const char* folder) override;
  void EnableAutoComplete() override;
  bool TempFolderPath(char* out, size_t size) override;
  bool ExpandEnvironment(const char* text, char* out, size_t size) override;
  void SetEnvironment(const char* name, const char* value) override;
  // Deletes the folder and everything in it without confirmation, error boxes or undo.
  bool RemoveFolderTree(const char* path) override;
  bool DeleteAtRestart(const char* path) override;
};
