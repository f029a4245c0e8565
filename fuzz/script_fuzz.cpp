// The installation script on hostile input: every stage of the interpreter over a
// host that only checks what it is asked. Nothing may crash, hang or overrun a
// buffer, every text handed to the host must be terminated within its limit, and
// no file or folder may be touched outside the scratch folder.
//
// Input: the script text (cut at the first zero byte, as the comment reader hands
// it over).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer/dialog_host.h"
#include "installer/script.h"
#include "installer/session.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/strings.h"
#include "runtime/error_state.h"
#include "runtime/run_state.h"

namespace {

std::string startFolder;  // libFuzzer's own paths are relative to it
std::string scratch;      // native path
std::string hostScratch;  // as the OS layer names it

void CheckText(const char* text, size_t limit) {
  if (text == nullptr) return;
  if (strnlen(text, limit) >= limit) abort();
}

// Paths the host is asked to change must lie below the scratch folder.
void CheckInside(const char* path) {
  CheckText(path, kNameSize);
  if (strncmp(path, hostScratch.c_str(), hostScratch.size()) != 0) abort();
  if (strstr(path, "\\..\\") != nullptr) abort();
}

class FuzzHost final : public DialogHost {
 public:
  void SetCaption(const char* text) override { CheckText(text, kScriptLineSize); }
  void GetDestination(char* out, size_t size) override {
    if (size > 0) out[0] = 0;
  }
  void SetDestination(const char* path) override { CheckText(path, kNameSize); }
  void AddDestinationChoice(const char* path) override { CheckText(path, kNameSize); }
  void EnableControl(DialogControl, bool) override {}
  void SetControlText(DialogControl, const char* text) override { CheckText(text, kNameSize); }
  void ShowPanelText(const char*) override {}
  void ClearPanel() override {}
  void FocusPanel() override {}
  bool IsDialogVisible() override { return true; }
  void ShowDialog(bool) override {}
  void EndDialog(int) override {}
  void PostInstall() override {}
  MessageBoxAnswer ShowMessageBox(const char* text, const char* caption, MessageBoxStyle) override {
    CheckText(text, 2049);
    CheckText(caption, kScriptLineSize);
    return (answers++ & 1) != 0 ? MessageBoxAnswer::kYes : MessageBoxAnswer::kNo;
  }
  bool ShowLicense(const char* caption, const char* text) override {
    CheckText(caption, kNameSize);
    CheckText(text, 65536);
    return true;
  }
  bool BrowseForFolder(const char*, char*, size_t) override { return false; }
  bool StartProcess(const ProcessStart& request, ProcessHandle* process) override {
    CheckText(request.file, kScriptLineSize);
    CheckText(request.parameters, kScriptLineSize);
    *process = nullptr;
    return (answers++ & 2) != 0;
  }
  void WaitForInputIdle(ProcessHandle, uint32_t) override {}
  void WaitForProcess(ProcessHandle) override {}
  void CloseProcess(ProcessHandle) override {}
  void Sleep(uint32_t) override {}
  bool ReadRegistryString(RegistryRoot, const char* key, const char* name, char* out,
                          size_t size) override {
    CheckText(key, kNameSize);
    CheckText(name, kNameSize);
    // Long enough to test the joins at the buffer's end.
    std::string value(1000, 'p');
    if (size == 0) return false;
    size_t length = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(out, value.data(), length);
    out[length] = 0;
    return true;
  }
  bool WriteRegistryString(RegistryRoot, const char*, const char*, const char*) override { return true; }
  bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                      const char* arguments, const char* icon, const char* workingFolder) override {
    CheckText(target, kNameSize);
    CheckInside(linkFile);
    CheckText(description, kScriptLineSize);
    CheckText(arguments, kScriptLineSize);
    CheckText(icon, kScriptLineSize);
    CheckText(workingFolder, kNameSize);
    return true;
  }
  bool SpecialFolderPath(SpecialFolder, char* out, size_t size) override {
    snprintf(out, size, "%s\\links", hostScratch.c_str());
    return true;
  }
  void NotifyFolderChanged(const char* folder) override { CheckInside(folder); }
  void EnableAutoComplete() override {}
  bool TempFolderPath(char* out, size_t size) override {
    snprintf(out, size, "%s", hostScratch.c_str());
    return true;
  }
  bool ExpandEnvironment(const char* text, char* out, size_t size) override {
    // %A% doubles the text around it a little, to reach the buffer limits.
    std::string result;
    for (const char* p = text; *p != 0; p++) {
      if (strncmp(p, "%A%", 3) == 0) {
        result += std::string(700, 'a');
        p += 2;
      } else {
        result += *p;
      }
    }
    bool fits = result.size() < size;
    const std::string& shown = fits ? result : std::string(text);
    size_t length = shown.size() < size - 1 ? shown.size() : size - 1;
    memcpy(out, shown.data(), length);
    out[length] = 0;
    return fits;
  }
  void SetEnvironment(const char*, const char*) override {}
  bool RemoveFolderTree(const char* path) override {
    CheckInside(path);
    return false;
  }
  bool DeleteAtRestart(const char* path) override {
    CheckInside(path);
    return true;
  }

 private:
  unsigned answers = 0;
};

FuzzHost fuzzHost;

void RemoveScratch() {
  std::error_code error;
  std::filesystem::remove_all(scratch, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quz_script_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  scratch = pattern;
  atexit(RemoveScratch);
  char start[4096];
  if (getcwd(start, sizeof(start)) == nullptr) abort();
  startFolder = start;
  if (chdir(pattern) != 0) abort();
  char current[kNameSize];
  OsGetCurrentDirectoryA(sizeof(current), current);
  hostScratch = current;
  if (chdir(start) != 0) abort();
  SetDialogHost(&fuzzHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSession();
  errorState.Reset();
  size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  char* text = static_cast<char*>(MemAlloc(length + 1));
  memcpy(text, data, length);
  text[length] = 0;
  session.script.scriptText = text;
  session.script.scriptLength = static_cast<int32_t>(length);
  if (chdir(scratch.c_str()) != 0) abort();
  // Each input starts from an empty folder, or the folders and renamed leftovers
  // of earlier inputs would pile up and slow every listing down.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(scratch, error))
    std::filesystem::remove_all(entry.path(), error);
  for (int stage : {7, 0, 3, 1, 5, 2, 6, 4}) RunScript(stage);
  CheckText(session.script.defaultPath, kNameSize);
  CheckText(session.script.tempFolder, kNameSize);
  ResetSession();
  if (chdir(startFolder.c_str()) != 0) abort();
  return 0;
}
