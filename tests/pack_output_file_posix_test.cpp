// The archive's own temporary files: nobody but their owner can open them while
// they are written; complete, they get the mode of any new file of the user's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pack/archive_writer.h"
#include "pack/pack_file.h"

namespace {

namespace fs = std::filesystem;

mode_t CurrentUmask() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

std::string Narrow(const std::u16string& wide) { return std::string(wide.begin(), wide.end()); }

TEST(PackOutputFilePosix, TemporaryIsPrivateUntilComplete) {
  char pattern[] = "/tmp/quz_packmodeXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::u16string target(folder.begin(), folder.end());
  target += u"/out.quz";
  std::u16string temporary;
  {
    PackOutputFile file;
    ASSERT_TRUE(file.CreateTemporary(target, temporary));
    ASSERT_TRUE(file.Write(reinterpret_cast<const uint8_t*>("data"), 4));
    EXPECT_EQ(ModeOf(Narrow(temporary)), 0600u);
    file.GiveNewFileMode();
    EXPECT_EQ(ModeOf(Narrow(temporary)), 0666u & ~CurrentUmask());
    file.Untrack();
  }
  fs::remove_all(folder);
}

// Through the writer: a finished archive has the mode of a new file, and while
// it is written its temporary file is its owner's alone.
TEST(PackOutputFilePosix, WriterPublishesOnlyTheFinishedArchive) {
  char pattern[] = "/tmp/quz_packmodeXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::u16string target(folder.begin(), folder.end());
  target += u"/out.quz";
  {
    PackOptions options;
    ArchiveWriter writer(target, options);
    ASSERT_EQ(writer.Create(), PackStatus::kOk);
    std::string temporary;
    for (const auto& entry : fs::directory_iterator(folder)) temporary = entry.path();
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(ModeOf(temporary), 0600u) << temporary;
    ASSERT_EQ(writer.Finish(), PackStatus::kOk);
  }
  EXPECT_EQ(ModeOf(Narrow(target)), 0666u & ~CurrentUmask());
  fs::remove_all(folder);
}

}  // namespace
