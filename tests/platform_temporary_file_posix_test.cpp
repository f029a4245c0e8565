// Temporary files of a run: private to their owner while they are written, given
// their final mode on the open file before they take their name, and removed
// whatever stops the run, however many there are.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "platform/disk_file.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
 public:
  TemporaryFolder() {
    char pattern[] = "/tmp/quz_temporaryXXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // The names in the folder, sorted, separated by spaces.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
  }
  std::string path;
};

// The process's umask, left as it is: the OS layer reads it once per process.
mode_t CurrentUmask() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

mode_t ModeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_mode & 07777 : 07777;
}

// An entry's data are written under a temporary name nobody else may open, and
// the entry's final mode is given to the open file before it takes the real
// name: there is no moment at which another user can read it, and nothing is
// changed through a name afterwards.
TEST(PlatformTemporaryFilePosix, PrivateWhileWrittenAndFinalBeforeItsName) {
  struct Case {
    const char* label;
    uint32_t attributes;
    uint32_t recordedMode;  // st_mode from a Unix host, 0 when none was recorded
    mode_t expected;        // before the umask
  };
  const mode_t mask = CurrentUmask();
  const Case cases[] = {
      {"no recorded mode", kAttrArchive, 0, 0666},
      {"read-only, no recorded mode", kAttrArchive | kAttrReadOnly, 0, 0444},
      {"recorded 0600", 0100600, 0100600, 0600},
      {"recorded 0640", 0100640, 0100640, 0640},
      {"recorded 0777", 0100777, 0100777, 0777},
      {"recorded setuid, never restored", 0104755, 0104755, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string target = folder.path + "/key";
    DiskFile file;
    ASSERT_TRUE(file.CreateTemporary(target.c_str(), nullptr));
    int fd = static_cast<int>(file.handle);
    const mode_t expected = c.expected & ~mask;
    EXPECT_EQ(ModeOf(fd), 0600u);
    ASSERT_TRUE(file.Write("secret", 6));
    EXPECT_EQ(ModeOf(fd), 0600u);

    file.SetFinalAttributes(c.attributes, c.recordedMode);
    EXPECT_EQ(ModeOf(fd), expected);
    EXPECT_FALSE(fs::exists(target)) << "the name is taken only by Commit";

    ASSERT_TRUE(file.Commit());
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, expected);
    EXPECT_EQ(folder.Listing(), "key ");
  }
}

// A file the run does not finish is removed however the run ends: by an
// interrupt, or by the fatal stop (which leaves by OsExitProcess) with files
// that are not file objects (an archive's volumes). The count passes any fixed
// table a handler might keep.
TEST(PlatformTemporaryFilePosixDeathTest, EveryTrackedFileGoesWhateverEndsTheRun) {
  constexpr int kFiles = 70;
  struct Ending {
    const char* label;
    int code;
    void (*end)();
  };
  const Ending endings[] = {
      {"interrupt", 255, [] { raise(SIGTERM); }},
      {"fatal stop", kExitWriteFailed, [] { OsExitProcess(kExitWriteFailed); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.label);
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    EXPECT_EXIT(
        {
          OsInstallInterruptHandler("Interrupted", 255);
          std::vector<std::unique_ptr<DiskFile>> files;
          for (int i = 0; i < kFiles; i++) {
            files.emplace_back(new DiskFile);
            std::string target = folder.path + "/file" + std::to_string(i);
            if (!files.back()->CreateTemporary(target.c_str(), nullptr)) _exit(1);
          }
          // Tracked by name only, as the archive writer's volumes are.
          for (int i = 0; i < kFiles; i++) {
            std::string name = folder.path + "/volume" + std::to_string(i) + ".tmp";
            OsHandle handle = OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateNew, 0);
            if (handle == kInvalidHandle) _exit(1);
            OsCloseHandle(handle);
            if (OsTrackTemporary(handle, name.c_str(), nullptr) < 0) _exit(1);
          }
          ending.end();
          _exit(0);
        },
        ::testing::ExitedWithCode(ending.code), "");
    EXPECT_EQ(folder.Listing(), "") << "files left behind";
  }
}

// Slots given back are taken again, and a file untracked (moved to its name)
// is no longer removed by an interrupt.
TEST(PlatformTemporaryFilePosixDeathTest, UntrackedFilesStay) {
  TemporaryFolder folder;
  ASSERT_FALSE(folder.path.empty());
  EXPECT_EXIT(
      {
        OsInstallInterruptHandler("Interrupted", 255);
        for (int round = 0; round < 3; round++) {
          std::vector<int> slots;
          for (int i = 0; i < 40; i++) {
            std::string name = folder.path + "/r" + std::to_string(round) + "_" + std::to_string(i);
            OsHandle handle = OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateNew, 0);
            if (handle == kInvalidHandle) _exit(1);
            OsCloseHandle(handle);
            slots.push_back(OsTrackTemporary(handle, name.c_str(), nullptr));
          }
          // The last round's files stay tracked.
          if (round < 2)
            for (int slot : slots) OsUntrackTemporary(slot);
        }
        raise(SIGTERM);
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "Interrupted");
  std::string expected;
  std::vector<std::string> names;
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 40; i++) names.push_back("r" + std::to_string(round) + "_" + std::to_string(i));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) expected += name + " ";
  EXPECT_EQ(folder.Listing(), expected);
}

}  // namespace
