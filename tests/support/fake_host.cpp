/*
 * Implements the scripted dialog host. Construction registers the object as the current dialog
 * host and destruction clears it, so an instance serves the flow for exactly its lifetime. Each
 * request is appended to a public record. Answers come from queues consumed from the front,
 * falling back to fixed settings when empty. Registry values live in one map keyed by a
 * root-prefixed path, shared by the test-side accessors and the host calls. Strings go back to
 * callers through CopyOut, which truncates to the buffer; in this file only RemoveFolderTree
 * touches the real file system.
 */
#include "support/fake_host.h"

#include <string.h>

#include <filesystem>
#include <system_error>

#include "installer/dialog_host.h"

namespace {

// Copies at most size-1 bytes and always terminates; size 0 writes nothing. For example "abcdef"
// into a buffer of 4 gives "abc".
void CopyOut(const std::string& text, char* out, size_t size) {
  if (size == 0) return;
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), length);
  out[length] = 0;
}

// Null pointers are recorded as a fixed fallback text, so the records always hold strings.
std::string Or(const char* text, const char* fallback) {
  return text != nullptr ? std::string(text) : std::string(fallback);
}

// For example the local-machine root, key "Software\Demo" and name "Path" give
// "HKLM\Software\Demo\Path"; any other root maps to "HKCU".
std::string RegistryPath(RegistryRoot root, const std::string& key, const std::string& name) {
  return std::string(root == RegistryRoot::kLocalMachine ? "HKLM\\" : "HKCU\\") + key + "\\" + name;
}

}  // namespace

// Swaps separators character by character and nothing else; no drive letter or root is added, so
// ToNativePath undoes it exactly.
std::string ToHostPath(const std::string& native) {
  std::string out = native;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string ToNativePath(const std::string& hostPath) {
  std::string out = hostPath;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

FakeHost::FakeHost() { SetDialogHost(this); }
FakeHost::~FakeHost() { SetDialogHost(nullptr); }

bool FakeHost::IsEnabled(DialogControl control) const {
  auto found = enabled.find(control);
  // A control never passed to EnableControl counts as enabled.
  return found == enabled.end() || found->second;
}

std::string FakeHost::Registry(RegistryRoot root, const std::string& key,
                               const std::string& name) const {
  auto found = registry.find(RegistryPath(root, key, name));
  // A missing value reads as "(none)", so a test can assert absence with a plain string
  // comparison.
  return found != registry.end() ? found->second : std::string("(none)");
}

void FakeHost::SetRegistry(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) {
  // Uses the same key scheme as the host calls, so values set here are what ReadRegistryString
  // returns.
  registry[RegistryPath(root, key, name)] = value;
}

void FakeHost::SetCaption(const char* text) { caption = text; }
void FakeHost::GetDestination(char* out, size_t size) { CopyOut(destination, out, size); }
void FakeHost::SetDestination(const char* path) { destination = path; }
void FakeHost::AddDestinationChoice(const char* path) { destinationChoices.push_back(path); }
void FakeHost::EnableControl(DialogControl control, bool on) { enabled[control] = on; }
void FakeHost::SetControlText(DialogControl control, const char* text) { controlText[control] = text; }
void FakeHost::ShowPanelText(const char* text) { panelTexts.push_back(text); }
void FakeHost::ClearPanel() { panelClears++; }

// IsDialogVisible reads `visible`, while the history keeps every change, repeats included.
void FakeHost::ShowDialog(bool show) {
  visible = show;
  visibilityChanges.push_back(show);
}

void FakeHost::EndDialog(int result) { endDialogResults.push_back(result); }

// The call is recorded before answering, so it is logged even when the queue is empty and kOther
// comes back.
MessageBoxAnswer FakeHost::ShowMessageBox(const char* text, const char* boxCaption,
                                          MessageBoxStyle style) {
  messageBoxes.push_back({text, Or(boxCaption, "(null)"), style});
  if (messageBoxAnswers.empty()) return MessageBoxAnswer::kOther;
  MessageBoxAnswer answer = messageBoxAnswers.front();
  messageBoxAnswers.pop_front();
  return answer;
}

// Every call gets the same answer, `acceptLicense`, unlike the queued questions.
bool FakeHost::ShowLicense(const char* licenseCaption, const char* text) {
  licenses.emplace_back(Or(licenseCaption, "(null)"), Or(text, "(null)"));
  return acceptLicense;
}

// The title is ignored; on a false answer the caller's buffer is left untouched.
bool FakeHost::BrowseForFolder(const char*, char* path, size_t size) {
  if (!browseResult) return false;
  CopyOut(browsePath, path, size);
  return true;
}

// The request is recorded first and the result taken from the queue afterwards. A started process
// gets the non-null handle 1 and a failed one gets null; the wait calls ignore the handle either
// way.
bool FakeHost::StartProcess(const ProcessStart& request, ProcessHandle* process) {
  processes.push_back({Or(request.verb, ""), Or(request.file, ""), Or(request.parameters, ""),
                       Or(request.folder, ""), request.ownedByDialog, request.quiet});
  bool started = true;
  if (!startResults.empty()) {
    started = startResults.front();
    startResults.pop_front();
  }
  *process = started ? reinterpret_cast<ProcessHandle>(uintptr_t{1}) : nullptr;
  return started;
}

// Each wait call appends a text entry, so tests can check the exact order of waits, sleeps and
// closes.
void FakeHost::WaitForInputIdle(ProcessHandle, uint32_t milliseconds) {
  waits.push_back("idle:" + std::to_string(milliseconds));
}
void FakeHost::WaitForProcess(ProcessHandle) { waits.push_back("process"); }
void FakeHost::CloseProcess(ProcessHandle) { waits.push_back("close"); }
void FakeHost::Sleep(uint32_t milliseconds) { waits.push_back("sleep:" + std::to_string(milliseconds)); }

// A missing value returns false and leaves the buffer untouched.
bool FakeHost::ReadRegistryString(RegistryRoot root, const char* key, const char* name, char* out,
                                  size_t size) {
  auto found = registry.find(RegistryPath(root, key, name));
  if (found == registry.end()) return false;
  CopyOut(found->second, out, size);
  return true;
}

// Always succeeds and overwrites any earlier value at the same path.
bool FakeHost::WriteRegistryString(RegistryRoot root, const char* key, const char* name,
                                   const char* data) {
  registry[RegistryPath(root, key, name)] = data;
  return true;
}

// Always succeeds; only description and later may be null, while target and linkFile are stored as
// given.
bool FakeHost::CreateShortcut(const char* target, const char* linkFile, const char* description,
                              const char* arguments, const char* icon, const char* workingFolder) {
  shortcuts.push_back({target, linkFile, Or(description, "(null)"), Or(arguments, "(null)"),
                       Or(icon, "(null)"), Or(workingFolder, "(null)")});
  return true;
}

// An unknown folder yields an empty string and false, so callers never see stale buffer contents.
bool FakeHost::SpecialFolderPath(SpecialFolder folder, char* out, size_t size) {
  auto found = specialFolders.find(folder);
  if (found == specialFolders.end()) {
    if (size > 0) out[0] = 0;
    return false;
  }
  CopyOut(found->second, out, size);
  return true;
}

void FakeHost::NotifyFolderChanged(const char* folder) { notifiedFolders.push_back(folder); }

// An empty `tempFolder` is still copied out, as an empty string, and reported as failure.
bool FakeHost::TempFolderPath(char* out, size_t size) {
  CopyOut(tempFolder, out, size);
  return !tempFolder.empty();
}

// Scans for %NAME% pairs; names set through SetEnvironment win over knownVariables. For an unknown
// name only the opening '%' is copied and scanning resumes after it. With A=x, "%A%\%B%" becomes
// "x\%B%", and a lone '%' is kept as is.
bool FakeHost::ExpandEnvironment(const char* text, char* out, size_t size) {
  std::string result;
  const char* p = text;
  while (*p != 0) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (close != nullptr) {
      std::string name(p + 1, close);
      auto set = environment.find(name);
      auto known = knownVariables.find(name);
      if (set != environment.end()) {
        result += set->second;
        p = close + 1;
        continue;
      }
      if (known != knownVariables.end()) {
        result += known->second;
        p = close + 1;
        continue;
      }
    }
    result += *p++;
  }
  // The terminator needs room too, so a result of exactly `size` characters fails. The original
  // text is then copied, truncated, and false returned.
  if (result.size() >= size) {
    CopyOut(text, out, size);
    return false;
  }
  CopyOut(result, out, size);
  return true;
}

void FakeHost::SetEnvironment(const char* name, const char* value) { environment[name] = value; }

// Always recorded; with `removeTreesForReal` the path is turned native and deleted, and a folder
// that does not exist still reports success.
bool FakeHost::RemoveFolderTree(const char* path) {
  removedTrees.push_back(path);
  if (!removeTreesForReal) return true;
  std::error_code error;
  std::filesystem::remove_all(ToNativePath(path), error);
  return !error;
}

// Only recorded; nothing is deleted.
bool FakeHost::DeleteAtRestart(const char* path) {
  deleteAtRestart.push_back(path);
  return true;
}
