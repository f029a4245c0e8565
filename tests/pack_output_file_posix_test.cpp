// The archive's own files: nobody but their owner can open them while they are
// written; complete, they get the mode of any new file of the user's; a link
// under the archive's name stays a link, and what it names is replaced only when
// it is a plain file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "archive/archive.h"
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PackOutputFilePosix, ALinkStaysAndOnlyAPlainFileBehindItIsReplaced) {
  struct Case {
    const char* label;
    // Makes what the link `out.quz` in `folder` points to; returns its path.
    std::function<std::string(const std::string& folder)> target;
    bool written;  // the target becomes the archive; otherwise nothing changes
  };
  const Case cases[] = {
      {"an archive", [](const std::string& f) {
         std::ofstream(f + "/real.quz") << "old";
         return f + "/real.quz";
       }, true},
      {"a link to an archive in another folder", [](const std::string& f) {
         fs::create_directories(f + "/sub");
         std::ofstream(f + "/sub/real.quz") << "old";
         fs::create_symlink(f + "/sub/real.quz", f + "/middle.quz");
         return f + "/middle.quz";
       }, true},
      {"a folder", [](const std::string& f) {
         fs::create_directories(f + "/dir");
         return f + "/dir";
       }, false},
      {"a device", [](const std::string&) { return std::string("/dev/null"); }, false},
      {"nothing (a link to nothing is not followed)",
       [](const std::string& f) { return f + "/missing.quz"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char pattern[] = "/tmp/quz_packlinkXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    std::string target = c.target(folder);
    std::string link = folder + "/out.quz";
    fs::create_symlink(target, link);
    std::string finalTarget = fs::weakly_canonical(target);
    bool wasFile = fs::is_regular_file(finalTarget);
    {
      PackOptions options;
      ArchiveWriter writer(std::u16string(link.begin(), link.end()), options);
      PackStatus status = writer.Create();
      if (status == PackStatus::kOk) status = writer.Finish();
      EXPECT_EQ(status == PackStatus::kOk, c.written) << writer.Message();
    }
    ASSERT_TRUE(fs::is_symlink(link)) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(link), target);
    if (c.written) {
      std::string data = ReadFile(finalTarget);
      ASSERT_GE(data.size(), 7u);
      EXPECT_TRUE(Archive::HasSignatureAt(reinterpret_cast<const uint8_t*>(data.data())));
    } else if (wasFile) {
      EXPECT_EQ(ReadFile(finalTarget), "old");
    }
    std::string left;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().string().find(".tmp") != std::string::npos) left += entry.path().string() + " ";
    EXPECT_EQ(left, "") << "temporary files left";
    fs::remove_all(folder);
  }
}

}  // namespace
