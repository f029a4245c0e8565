/*
 * Gives each installer test a fresh session and its own scratch folder under the system temp
 * folder. The folder is made current for the test and removed afterwards, with the previous
 * current folder restored. The host and front-end members are built with the fixture, before
 * SetUp, and install themselves.
 */
#include "support/installer_fixture.h"

#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "installer/session.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

void InstallerTest::SetUp() {
  ResetSession();
  savedFolder = fs::current_path().string();
  // The counter, together with the clock stamp, keeps folder names distinct for tests run in quick
  // succession within one process.
  static int serial = 0;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  scratch = (fs::temp_directory_path() /
             ("quz_installer_" + std::to_string(stamp) + "_" + std::to_string(serial++)))
                .string();
  fs::create_directories(scratch);
  fs::current_path(scratch);
}

void InstallerTest::TearDown() {
  // Leaves the scratch folder before deleting it, so it is not the current folder while it is
  // removed.
  fs::current_path(savedFolder);
  std::error_code error;
  fs::remove_all(scratch, error);
  ResetSession();
}

// The copy comes from MemAlloc so the session can later release it with MemFree, as it does here
// with the previous script. The length excludes the terminator.
void InstallerTest::SetScript(const std::string& text) {
  char* copy = static_cast<char*>(MemAlloc(text.size() + 1));
  memcpy(copy, text.c_str(), text.size() + 1);
  MemFree(session.script.scriptText);
  session.script.scriptText = copy;
  session.script.scriptLength = static_cast<int32_t>(text.size());
}

void InstallerTest::MakeFile(const std::string& relative, const std::string& content) {
  fs::path path = fs::path(scratch) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

bool InstallerTest::Exists(const std::string& relative) const {
  return fs::exists(fs::path(scratch) / relative);
}
