// What the scan of `quz a`'s inputs does with files a listing shows but cannot
// describe, and with sizes and dates past 32 bits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pack/input_scan.h"

namespace {

class ScanFolder {
 public:
  ScanFolder() {
    char pattern[] = "/tmp/quz_scanXXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScanFolder() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const InputItem* FindItem(const std::vector<InputItem>& items, const std::u16string& suffix) {
  for (const InputItem& item : items) {
    const std::u16string& name = item.info.name;
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return &item;
  }
  return nullptr;
}

// A folder whose path leaves no room for one of its names (3900 + 250 bytes): the listing shows
// the name, but the file cannot be looked at. It used to be left out of the
// archive without a word (exit 0); now it is reported and the rest is kept.
// Beside it, a 3000 MiB file dated 2040, which a 32-bit build without 64-bit
// offsets and times left out the same way.
TEST(PackInputScanPosix, EntriesThatCannotBeLookedAtAreReportedAndTheRestKept) {
  ScanFolder root;
  std::string deep = root.Path() + "/";
  const std::string part(120, 'd');
  while (deep.size() + part.size() + 1 < 3900) {
    deep += part + "/";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  int dir = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const std::string longName(250, 'n');
  for (const char* name : {longName.c_str(), "big.bin"}) {
    int fd = openat(dir, name, O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    if (strcmp(name, "big.bin") == 0) {
      EXPECT_EQ(ftruncate(fd, static_cast<off_t>(3000) << 20), 0);  // sparse
      struct timespec times[2] = {{2215000000, 0}, {2215000000, 0}};  // 2040-03-11
      EXPECT_EQ(futimens(fd, times), 0);
    }
    close(fd);
  }
  close(dir);

  // An absolute path keeps only its last part: the stored names stay short.
  std::vector<InputItem> items;
  std::vector<ScanProblem> problems;
  ScanSummary summary;
  ScanInputs({FromUtf8(deep)}, ScanOptions(), items, problems, summary);
  ASSERT_EQ(problems.size(), 1u);
  std::string reported = ToUtf8(problems[0].path);
  EXPECT_EQ(reported.substr(reported.size() - longName.size()), longName);
  EXPECT_FALSE(problems[0].leftOut);  // could not be read, not left out on purpose
  ASSERT_EQ(items.size(), 2u);  // the folder and big.bin
  const InputItem* big = FindItem(items, u"\\big.bin");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->info.size, 3000ull << 20);
  EXPECT_EQ(big->info.modified.year, 2040);
}

}  // namespace
