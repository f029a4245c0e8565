// The POSIX side of the OS layer: names on disk, errno mapping, time zones and
// the precision of file times.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/disk_file.h"
#include "platform/file_times.h"
#include "platform/os.h"

namespace {

class PosixFolder {
 public:
  PosixFolder() {
    char pattern[] = "/tmp/quz_posixXXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~PosixFolder() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  std::string Native(const std::string& relative) const { return path_ + "/" + relative; }
  // The same place written the Windows way.
  std::string Windows(const std::string& relative) const {
    std::string s = path_ + "\\" + relative;
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }

 private:
  std::string path_;
};

TEST(PlatformOsPosix, BackslashesBecomeSlashesAndNamesAreUtf8OnDisk) {
  PosixFolder folder;
  ASSERT_TRUE(OsCreateDirectoryA(folder.Windows("sub").c_str()));
  // ANSI e-acute is U+00E9, stored as UTF-8.
  OsHandle h = OsCreateFileA(folder.Windows("sub\\caf\xE9.txt").c_str(), kGenericWrite, 0,
                             kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandle);
  OsCloseHandle(h);
  struct stat st;
  EXPECT_EQ(stat(folder.Native("sub/caf\xC3\xA9.txt").c_str(), &st), 0);
  // The wide call reaches the same file.
  std::string base = folder.Windows("sub\\");
  std::u16string wide(base.begin(), base.end());
  wide += u"caf\u00E9.txt";
  EXPECT_NE(OsGetFileAttributesW(wide.c_str()), kInvalidAttributes);
}

TEST(PlatformOsPosix, ColonIsRefusedLikeTheOtherReservedCharacters) {
  PosixFolder folder;
  OsHandle h = OsCreateFileA(folder.Windows("a:b").c_str(), kGenericWrite, 0, kCreateAlways, 0);
  EXPECT_EQ(h, kInvalidHandle);
  EXPECT_EQ(OsGetLastError(), kErrorInvalidName);
  EXPECT_FALSE(OsCreateDirectoryA(folder.Windows("x:").c_str()));
  EXPECT_EQ(OsGetLastError(), kErrorInvalidName);
}

TEST(PlatformOsPosix, DeviceNamesAreOrdinaryNames) {
  PosixFolder folder;
  for (const char* name : {"CON", "NUL", "aux.txt", "COM1", "lpt9"}) {
    OsHandle h = OsCreateFileA(folder.Windows(name).c_str(), kGenericWrite, 0, kCreateAlways, 0);
    EXPECT_NE(h, kInvalidHandle) << name;
    OsCloseHandle(h);
    struct stat st;
    EXPECT_EQ(stat(folder.Native(name).c_str(), &st), 0) << name;
  }
}

TEST(PlatformOsPosix, ErrnoMapsToWindowsCodes) {
  PosixFolder folder;
  std::string fileAsFolder = folder.Windows("plain");
  OsCloseHandle(OsCreateFileA(fileAsFolder.c_str(), kGenericWrite, 0, kCreateAlways, 0));
  std::string longPart(300, 'x');
  struct Case {
    const char* what;
    std::function<bool()> call;  // false expected
    uint32_t error;
  };
  const Case cases[] = {
      {"folder exists", [&] { return OsCreateDirectoryA(folder.Windows("").c_str()); },
       kErrorAlreadyExists},
      {"parent missing", [&] { return OsCreateDirectoryA(folder.Windows("a\\b").c_str()); },
       kErrorPathNotFound},
      {"file used as a folder",
       [&] { return OsGetFileAttributesA((fileAsFolder + "\\x").c_str()) != kInvalidAttributes; },
       kErrorPathNotFound},
      {"name part too long", [&] { return OsCreateDirectoryA(folder.Windows(longPart).c_str()); },
       kErrorFilenameTooLong},
      {"delete a folder", [&] { return OsDeleteFileA(folder.Windows("").c_str()); },
       kErrorAccessDenied},
      {"remove a non-empty folder", [&] { return OsRemoveDirectoryA(folder.Windows("").c_str()); },
       kErrorDirNotEmpty},
      {"delete missing", [&] { return OsDeleteFileA(folder.Windows("gone").c_str()); },
       kErrorFileNotFound},
      {"missing search folder",
       [&] {
         OsFindDataA data;
         return OsFindFirstFileA(folder.Windows("none\\*").c_str(), &data) != kInvalidHandle;
       },
       kErrorPathNotFound},
      {"no match",
       [&] {
         OsFindDataA data;
         return OsFindFirstFileA(folder.Windows("*.none").c_str(), &data) != kInvalidHandle;
       },
       kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    OsSetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(OsGetLastError(), c.error) << c.what;
  }
}

TEST(PlatformOsPosix, ReadOnlyFilesRefuseWritesEvenForRoot) {
  PosixFolder folder;
  std::string name = folder.Windows("ro");
  OsCloseHandle(OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0));
  ASSERT_TRUE(OsSetFileAttributesA(name.c_str(), kAttrReadOnly));
  EXPECT_EQ(OsCreateFileA(name.c_str(), kGenericWrite, 0, kOpenExisting, 0), kInvalidHandle);
  EXPECT_EQ(OsGetLastError(), kErrorAccessDenied);
  EXPECT_EQ(OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0), kInvalidHandle);
  OsHandle reader = OsCreateFileA(name.c_str(), kGenericRead, 0, kOpenExisting, 0);
  EXPECT_NE(reader, kInvalidHandle);
  OsCloseHandle(reader);
}

TEST(PlatformOsPosix, FileTimesKeepHundredNanoseconds) {
  PosixFolder folder;
  std::string name = folder.Windows("t");
  OsHandle h = OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandle);
  const uint64_t written = 132682064961234567ull;
  const uint64_t accessed = 132682064970000001ull;
  ASSERT_TRUE(OsSetFileTime(h, nullptr, &accessed, &written));
  OsCloseHandle(h);
  struct stat st;
  ASSERT_EQ(stat(folder.Native("t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_nsec % 1000000000, 123456700);
  OsFindDataA data;
  OsHandle find = OsFindFirstFileA(name.c_str(), &data);
  ASSERT_NE(find, kInvalidHandle);
  OsFindClose(find);
  EXPECT_EQ(data.lastWriteTime, written);
  EXPECT_EQ(data.lastAccessTime, accessed);
}

TEST(PlatformOsPosix, LocalTimeHonoursTz) {
  const char* saved = getenv("TZ");
  std::string savedValue = saved != nullptr ? saved : "";
  struct Zone {
    const char* tz;
    int winterHours;
    int summerHours;
  };
  const Zone zones[] = {{"UTC0", 0, 0}, {"EST5EDT,M3.2.0,M11.1.0", -5, -4}, {"JST-9", 9, 9}};
  const uint64_t january = 132536160000000000ull;  // 2021-01-01 00:00 UTC
  const uint64_t july = 132696288000000000ull;     // 2021-07-01 00:00 UTC
  for (const Zone& zone : zones) {
    setenv("TZ", zone.tz, 1);
    tzset();
    uint64_t local = 0;
    OsFileTimeToLocalFileTime(january, &local);
    EXPECT_EQ(static_cast<int64_t>(local - january), zone.winterHours * 36000000000ll) << zone.tz;
    OsFileTimeToLocalFileTime(july, &local);
    EXPECT_EQ(static_cast<int64_t>(local - july), zone.summerHours * 36000000000ll) << zone.tz;
    // DOS times are local: the stamp and back give the same instant.
    TimeStamp t = {};
    t.SetFromFileTime(july);
    EXPECT_EQ(t.ToFileTime(), july) << zone.tz;
  }
  if (saved != nullptr)
    setenv("TZ", savedValue.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(PlatformOsPosix, CommandLineIsQuotedAsWindowsPassesIt) {
  char arg0[] = "/usr/bin/quz";
  char arg1[] = "-dC:\\My Folder";
  char arg2[] = "-s2";
  char arg3[] = "caf\xC3\xA9";
  char* argv[] = {arg0, arg1, arg2, arg3};
  OsSetCommandLine(4, argv);
  EXPECT_STREQ(OsGetCommandLineA(), "/usr/bin/quz \"-dC:\\My Folder\" -s2 caf\xE9");
}

}  // namespace
