// The output side of extraction over a destination that already holds traps: a
// link to a folder outside, a link to a file outside, a hard link to a file
// outside and a plain file. Whatever the archive holds, nothing may appear
// outside the destination and no file outside may change (content or mode).
//
// Input: byte 0 picks the run (bits 0-1: the overwrite mode; bit 2: names only;
// bit 3: keep broken files), the rest is the archive file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "runtime/user_interface.h"
#include "extract/extract.h"
#include "runtime/pump.h"
#include "fuzz_ui.h"

namespace fs = std::filesystem;

namespace {


FuzzUi ui;
std::string base;  // private to this process
std::string destination;
std::string outside;
std::string archivePath;
// Every file outside the destination: its content and mode.
std::map<std::string, std::pair<std::string, unsigned>> outsideBefore;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::pair<std::string, unsigned>> Snapshot() {
  std::map<std::string, std::pair<std::string, unsigned>> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(base, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string path = it->path().string();
    if (path == destination || path.compare(0, destination.size() + 1, destination + "/") == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (path == archivePath) continue;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    files[path] = {S_ISREG(st.st_mode) ? ReadAll(path) : std::string(), st.st_mode};
  }
  return files;
}

void PopulateDestination() {
  std::error_code error;
  fs::create_directories(destination, error);
  fs::create_symlink(outside, destination + "/out", error);
  fs::create_symlink(outside + "/existing.txt", destination + "/link.txt", error);
  fs::create_hard_link(outside + "/hard.txt", destination + "/hard.txt", error);
  std::ofstream(destination + "/plain.txt") << "plain";
}

void Setup() {
  char pattern[] = "/tmp/quz_extract_dest_fuzz.XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) abort();
  base = made;
  // Deep enough that climbing out of the destination still lands in base.
  destination = base + "/a/b/c/dest";
  outside = base + "/outside";
  archivePath = base + "/input.quz";
  fs::create_directories(outside);
  std::ofstream(outside + "/existing.txt") << "existing";
  std::ofstream(outside + "/hard.txt") << "hard";
  PopulateDestination();
  outsideBefore = Snapshot();
  SetUserInterface(&ui);
  atexit([] {
    std::error_code error;
    fs::remove_all(base, error);
  });
}

void ResetDestination() {
  std::error_code error;
  // Only folders need opening up for the removal; a file's mode is shared with
  // its other hard links outside.
  for (auto& entry : fs::recursive_directory_iterator(destination, error)) {
    if (!entry.is_symlink() && entry.is_directory())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::remove_all(destination, error);
  PopulateDestination();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (base.empty()) Setup();
  if (size < 1) return 0;
  uint8_t mode = data[0];
  FILE* file = fopen(archivePath.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 1) fwrite(data + 1, 1, size - 1, file);
  fclose(file);

  ResetRunState();
  errorState.Reset();
  errorState.ForgetStop();
  ResetLogState();
  ResetPumpClock();

  ExtractOptions options;
  options.command = (mode & 4) != 0 ? 'E' : 'X';
  options.overwriteMode = mode & 3;
  options.keepBroken = (mode & 8) != 0;
  options.fileMasks.AddString("*");
  options.restoreSecurity = true;
  snprintf(options.destination, sizeof(options.destination), "%s/", destination.c_str());
  options.archiveNames.AddString(archivePath.c_str());
  try {
    Extractor extractor;
    extractor.ExtractArchives(options);
  } catch (const FatalStopped&) {
  }
  auto now = Snapshot();
  if (now != outsideBefore) {
    for (const auto& [path, state] : now) {
      auto before = outsideBefore.find(path);
      if (before == outsideBefore.end() || before->second != state)
        fprintf(stderr, "changed or new outside the destination: %s\n", path.c_str());
    }
    for (const auto& [path, state] : outsideBefore)
      if (now.find(path) == now.end()) fprintf(stderr, "removed outside: %s\n", path.c_str());
    abort();
  }
  ResetDestination();
  return 0;
}
