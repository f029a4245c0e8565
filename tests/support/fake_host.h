// A scripted window system for the installer tests: records every request of the
// flow and answers from queues or fixed settings. Files stay real (the OS layer);
// only what the host stands for is faked.
#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "installer/dialog_host.h"

struct HostMessageBox {
  std::string text;
  std::string caption;
  MessageBoxStyle style;
};

struct HostProcess {
  std::string verb;  // empty: default action
  std::string file;
  std::string parameters;
  std::string folder;
  bool ownedByDialog;
  bool quiet;
};

struct HostShortcut {
  std::string target;
  std::string linkFile;
  std::string description;  // "(null)" when not given
  std::string arguments;
  std::string icon;
  std::string workingFolder;
};

class FakeHost : public DialogHost {
 public:
  // --- State the flow changes, read back by tests ---
  std::string caption = "(template caption)";
  std::string destination;
  std::vector<std::string> destinationChoices;
  std::map<DialogControl, bool> enabled;  // absent: enabled
  std::map<DialogControl, std::string> controlText;
  std::vector<std::string> panelTexts;
  int panelClears = 0;
  bool visible = true;
  std::vector<bool> visibilityChanges;
  std::vector<int> endDialogResults;
  int postedInstalls = 0;
  std::vector<HostMessageBox> messageBoxes;
  std::vector<std::pair<std::string, std::string>> licenses;  // caption, text
  std::vector<HostProcess> processes;
  std::vector<std::string> waits;  // "idle:<ms>", "process", "sleep:<ms>", "close"
  std::map<std::string, std::string> registry;  // "HKLM\key\name" / "HKCU\key\name"
  std::vector<HostShortcut> shortcuts;
  std::vector<std::string> notifiedFolders;
  std::map<std::string, std::string> environment;  // set through SetEnvironment
  std::vector<std::string> removedTrees;
  std::vector<std::string> deleteAtRestart;
  int autoCompleteCalls = 0;

  // --- Answers and settings ---
  std::deque<MessageBoxAnswer> messageBoxAnswers;  // empty: kOther
  bool acceptLicense = true;
  bool browseResult = false;
  std::string browsePath;
  // Results of StartProcess in turn; empty: started, with process handle 1.
  std::deque<bool> startResults;
  std::map<SpecialFolder, std::string> specialFolders;  // absent: not available
  std::string tempFolder;                                // empty: unknown
  // Variables that ExpandEnvironment knows (besides those set through SetEnvironment).
  std::map<std::string, std::string> knownVariables;
  bool removeTreesForReal = true;

  // Installs this host as the flow's host; removes it on destruction.
  FakeHost();
  ~FakeHost() override;

  bool IsEnabled(DialogControl control) const;
  std::string Registry(RegistryRoot root, const std::string& key, const std::string& name) const;
  void SetRegistry(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& value);

  void SetCaption(const char* text) override;
  void GetDestination(char* out, size_t size) override;
  void SetDestination(const char* path) override;
  void AddDestinationChoice(const char* path) override;
  void EnableControl(DialogControl control, bool on) override;
  void SetControlText(DialogControl control, const char* text) override;
  void ShowPanelText(const char* text) override;
  void ClearPanel() override;
  void FocusPanel() override {}
  bool IsDialogVisible() override { return visible; }
  void ShowDialog(bool show) override;
  void EndDialog(int result) override;
  void PostInstall() override { postedInstalls++; }
  MessageBoxAnswer ShowMessageBox(const char* text, const char* boxCaption,
                                  MessageBoxStyle style) override;
  bool ShowLicense(const char* licenseCaption, const char* text) override;
  bool BrowseForFolder(const char* title, char* path, size_t size) override;
  bool StartProcess(const ProcessStart& request, ProcessHandle* process) override;
  void WaitForInputIdle(ProcessHandle process, uint32_t milliseconds) override;
  void WaitForProcess(ProcessHandle process) override;
  void CloseProcess(ProcessHandle process) override;
  void Sleep(uint32_t milliseconds) override;
  bool ReadRegistryString(RegistryRoot root, const char* key, const char* name, char* out,
                          size_t size) override;
  bool WriteRegistryString(RegistryRoot root, const char* key, const char* name,
                           const char* data) override;
  bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                      const char* arguments, const char* icon, const char* workingFolder) override;
  bool SpecialFolderPath(SpecialFolder folder, char* out, size_t size) override;
  void NotifyFolderChanged(const char* folder) override;
  void EnableAutoComplete() override { autoCompleteCalls++; }
  bool TempFolderPath(char* out, size_t size) override;
  bool ExpandEnvironment(const char* text, char* out, size_t size) override;
  void SetEnvironment(const char* name, const char* value) override;
  bool RemoveFolderTree(const char* path) override;
  bool DeleteAtRestart(const char* path) override;
};

// A Windows-style path (with '\') as the POSIX OS layer hands it back, for a
// native path; and the other way round.
std::string ToHostPath(const std::string& native);
std::string ToNativePath(const std::string& hostPath);
