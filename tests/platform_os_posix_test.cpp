// The POSIX side of the OS layer: names on disk, errno mapping, time zones and
// the precision of file times.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk_file.h"
#include "platform/file_times.h"
#include "platform/os.h"

namespace {

// A temporary folder made with mkdtemp and removed with rm -rf when it is destroyed. Native gives
// a path with slashes and Windows gives the same place with backslashes, so a test can call the OS
// layer with Windows names and check the result with plain POSIX calls.
class PosixFolder {
 public:
  PosixFolder() {
    // mkdtemp rewrites the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/quz_posixXXXXXX";
    path_ = mkdtemp(pattern);
  }
  // The (void)! discards the result of system; the single quotes keep the path as one shell word.
  ~PosixFolder() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  std::string Native(const std::string& relative) const { return path_ + "/" + relative; }
  // The same place written the Windows way.
  std::string Windows(const std::string& relative) const {
    // Every slash becomes a backslash, the ones in the root path and in relative alike, so
    // "/tmp/..." comes out as "\tmp\...".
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
  // The folder is named with backslashes, and the OS layer has to turn them into slashes to create
  // it.
  ASSERT_TRUE(OsCreateDirectoryA(folder.Windows("sub").c_str()));
  // ANSI e-acute is U+00E9, stored as UTF-8.
  OsHandle h = OsCreateFileA(folder.Windows("sub\\caf\xE9.txt").c_str(), kGenericWrite, 0,
                             kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandle);
  OsCloseHandle(h);
  struct stat st;
  // The single ANSI byte E9 in the name is found on disk as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(stat(folder.Native("sub/caf\xC3\xA9.txt").c_str(), &st), 0);
  // The wide call reaches the same file.
  std::string base = folder.Windows("sub\\");
  // Widening byte by byte works because the mkdtemp path holds only ASCII.
  std::u16string wide(base.begin(), base.end());
  wide += u"caf\u00E9.txt";
  EXPECT_NE(OsGetFileAttributesW(wide.c_str()), kInvalidAttributes);
}

TEST(PlatformOsPosix, ColonIsRefusedLikeTheOtherReservedCharacters) {
  PosixFolder folder;
  // POSIX would accept a colon in a name, but the OS layer refuses it with kErrorInvalidName.
  OsHandle h = OsCreateFileA(folder.Windows("a:b").c_str(), kGenericWrite, 0, kCreateAlways, 0);
  EXPECT_EQ(h, kInvalidHandle);
  EXPECT_EQ(OsGetLastError(), kErrorInvalidName);
  EXPECT_FALSE(OsCreateDirectoryA(folder.Windows("x:").c_str()));
  EXPECT_EQ(OsGetLastError(), kErrorInvalidName);
}

TEST(PlatformOsPosix, DeviceNamesAreOrdinaryNames) {
  PosixFolder folder;
  // Names that are devices on Windows, in any case and with or without an extension, become plain
  // files here.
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
  // Three hundred bytes is longer than a single name part may be on common POSIX file systems,
  // which is what maps to kErrorFilenameTooLong.
  std::string longPart(300, 'x');
  struct Case {
    const char* what;
    std::function<bool()> call;  // false expected
    uint32_t error;
  };
  // Each call must return false and set the listed code. The temp folder itself serves as the
  // existing, non-empty folder.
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
    // Clearing the code first catches a call that fails without setting one, instead of passing on
    // the previous case's code.
    OsSetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(OsGetLastError(), c.error) << c.what;
  }
}

TEST(PlatformOsPosix, ReadOnlyFilesRefuseWritesEvenForRoot) {
  PosixFolder folder;
  std::string name = folder.Windows("ro");
  OsCloseHandle(OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0));
  // The expected refusal holds even for root, who passes the kernel's permission bits, so it
  // cannot rest on that check alone.
  ASSERT_TRUE(OsSetFileAttributesA(name.c_str(), kAttrReadOnly));
  EXPECT_EQ(OsCreateFileA(name.c_str(), kGenericWrite, 0, kOpenExisting, 0), kInvalidHandle);
  EXPECT_EQ(OsGetLastError(), kErrorAccessDenied);
  // kCreateAlways is refused too, while an open for reading still works.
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
  // The 1234567 hundred-nanosecond units past the second are 123456700 nanoseconds, which st_mtim
  // has to hold exactly.
  const uint64_t written = 132682064961234567ull;
  const uint64_t accessed = 132682064970000001ull;
  // No creation time is given; only the access and write times are set.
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

// Sizes and dates a 32-bit off_t or time_t cannot hold: such files were left out
// of listings (stat failed) or came back with wrapped dates.
TEST(PlatformOsPosix, ListingShowsSizesAndDatesPast32Bits) {
  PosixFolder folder;
  struct Case {
    const char* name;
    uint64_t size;       // sparse: no disk space is used
    uint64_t written;    // file time
  } cases[] = {
      {"2021", 3000ull << 20, 132682064961234567ull},      // 2021-06-15, 3000 MiB
      {"2040", (4ull << 30) + 5, 138534624001234567ull},    // 2040-01-01
      {"2200", 1, 189872352000000000ull},                   // 2202-09-07
      {"1950", 0, 110133216000000000ull},                   // 1950-01-01
  };
  for (const Case& c : cases) {
    std::string name = folder.Windows(c.name);
    OsHandle h = OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0);
    ASSERT_NE(h, kInvalidHandle);
    // The size is set before the times, since truncate updates the write time and would overwrite
    // the one that was set.
    ASSERT_EQ(truncate(folder.Native(c.name).c_str(), static_cast<off_t>(c.size)), 0) << c.name;
    ASSERT_TRUE(OsSetFileTime(h, nullptr, &c.written, &c.written)) << c.name;
    OsCloseHandle(h);
  }
  OsFindDataA data;
  OsHandle find = OsFindFirstFileA(folder.Windows("*").c_str(), &data);
  ASSERT_NE(find, kInvalidHandle);
  int seen = 0;
  do {
    for (const Case& c : cases) {
      if (strcmp(data.fileName, c.name) != 0) continue;
      seen++;
      // The size comes back in two 32-bit halves: for "2040", sizeHigh is 1 and sizeLow is 5.
      EXPECT_EQ((static_cast<uint64_t>(data.sizeHigh) << 32) | data.sizeLow, c.size) << c.name;
      EXPECT_EQ(data.lastWriteTime, c.written) << c.name;
    }
  } while (OsFindNextFileA(find, &data));
  // The listing has to end with kErrorNoMoreFiles, which shows that no entry cut it short.
  EXPECT_EQ(OsGetLastError(), kErrorNoMoreFiles);
  OsFindClose(find);
  EXPECT_EQ(seen, 4);
  // The size as an open file sees it.
  OsHandle big = OsCreateFileA(folder.Windows("2040").c_str(), kGenericRead, 0, kOpenExisting, 0);
  ASSERT_NE(big, kInvalidHandle);
  uint32_t high = 0;
  // The low half is the return value and the high half is written through the pointer.
  uint32_t low = OsGetFileSize(big, &high);
  EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, (4ull << 30) + 5);
  OsCloseHandle(big);
}

// A name the listing returns but cannot look at (here: the whole path is longer
// than a path may be) is still handed out, as a Windows listing gives every name,
// and the listing goes on; it was skipped without a word.
TEST(PlatformOsPosix, ListedEntriesThatCannotBeLookedAtStayListed) {
  PosixFolder folder;
  // A folder about 3900 bytes deep: listable, but a 250-byte name in it is past 4096.
  std::string deep = folder.Native("");
  const std::string part(120, 'd');
  // Each 120-byte part and its slash is added while the path stays under 3900 bytes. The deepest
  // folder can still be reached, but a 250-byte name inside it puts the full path past 4096 bytes.
  while (deep.size() + part.size() + 1 < 3900) {
    deep += part + "/";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  // The files are made with openat relative to the open folder, because their full paths are too
  // long to pass to open.
  int dir = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const std::string longName(250, 'n');
  for (const char* name : {longName.c_str(), "short"}) {
    int fd = openat(dir, name, O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  close(dir);
  std::string pattern = deep + "*";
  OsFindDataA data;
  OsHandle find = OsFindFirstFileA(pattern.c_str(), &data);
  ASSERT_NE(find, kInvalidHandle);
  std::vector<std::string> found;
  do {
    if (strcmp(data.fileName, ".") != 0 && strcmp(data.fileName, "..") != 0)
      found.emplace_back(data.fileName);
  } while (OsFindNextFileA(find, &data));
  EXPECT_EQ(OsGetLastError(), kErrorNoMoreFiles);
  OsFindClose(find);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{longName, "short"}));
}

TEST(PlatformOsPosix, LocalTimeHonoursTz) {
  const char* saved = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string savedValue = saved != nullptr ? saved : "";
  struct Zone {
    const char* tz;
    int winterHours;
    int summerHours;
  };
  // POSIX TZ strings count hours west of UTC as positive, so EST5EDT is five hours behind and
  // JST-9 nine hours ahead. The rule after the comma moves EST5EDT to four hours behind in July.
  const Zone zones[] = {{"UTC0", 0, 0}, {"EST5EDT,M3.2.0,M11.1.0", -5, -4}, {"JST-9", 9, 9}};
  const uint64_t january = 132536160000000000ull;  // 2021-01-01 00:00 UTC
  const uint64_t july = 132696288000000000ull;     // 2021-07-01 00:00 UTC
  for (const Zone& zone : zones) {
    setenv("TZ", zone.tz, 1);
    // tzset makes the C library read TZ again; without it the previous zone could still be in use.
    tzset();
    uint64_t local = 0;
    OsFileTimeToLocalFileTime(january, &local);
    // One hour is 3600 s × 10,000,000 units = 36000000000. The unsigned difference is cast to
    // signed so that the negative offsets compare correctly.
    EXPECT_EQ(static_cast<int64_t>(local - january), zone.winterHours * 36000000000ll) << zone.tz;
    OsFileTimeToLocalFileTime(july, &local);
    EXPECT_EQ(static_cast<int64_t>(local - july), zone.summerHours * 36000000000ll) << zone.tz;
    // DOS times are local: the stamp and back give the same instant.
    TimeStamp t = {};
    t.SetFromFileTime(july);
    EXPECT_EQ(t.ToFileTime(), july) << zone.tz;
  }
  // The caller's TZ is put back, or removed if it was unset, so later tests see the zone they
  // started with.
  if (saved != nullptr)
    setenv("TZ", savedValue.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(PlatformOsPosix, CommandLineIsQuotedAsWindowsPassesIt) {
  char arg0[] = "/usr/bin/quz";
  // The space forces quotes around the argument, and the backslash, which does not precede a
  // quote, is kept as it is.
  char arg1[] = "-dC:\\My Folder";
  char arg2[] = "-s2";
  char arg3[] = "caf\xC3\xA9";
  char* argv[] = {arg0, arg1, arg2, arg3};
  OsSetCommandLine(4, argv);
  // The UTF-8 é comes back as the single ANSI byte E9.
  EXPECT_STREQ(OsGetCommandLineA(), "/usr/bin/quz \"-dC:\\My Folder\" -s2 caf\xE9");
}

}  // namespace

namespace {

// Every change the OS layer makes below the write root, tried on names whose
// way crosses a link. `dest/real` is a folder holding a.txt; `outside` beside
// the destination holds a.txt and a folder of its own.
struct ConfinedCase {
  const char* what;
  const char* link;    // relative to dest, made before the call
  const char* target;  // what it points to ("@" stands for the outside folder)
  std::function<bool(const PosixFolder&)> call;
  bool succeeds = false;  // the call may succeed (for a link at the last part)
};

// Builds a Windows-style name below the "dest" folder of the given temporary folder.
std::string Dest(const PosixFolder& f, const std::string& relative) {
  return f.Windows("dest\\" + relative);
}

// Opens the name for writing with the given disposition and closes it at once, reporting only
// whether the open succeeded.
bool CreateAndClose(const std::string& name, uint32_t disposition) {
  OsHandle h = OsCreateFileA(name.c_str(), kGenericWrite, 0, disposition, 0);
  if (h == kInvalidHandle) return false;
  OsCloseHandle(h);
  return true;
}

// Everything below `folder`: names, modes and contents, to see that nothing
// changed there.
std::vector<std::string> Listing(const std::string& folder) {
  namespace fs = std::filesystem;
  // Each line holds the path, the lstat mode (so a link is recorded as a link and not as its
  // target) and, for a regular file, its contents. Sorting makes two listings of the same tree
  // compare equal whatever order the iterator uses.
  std::vector<std::string> lines;
  for (auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    std::string path = entry.path().string();
    // An entry that vanishes or cannot be examined is left out instead of failing the listing.
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string line = path + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      line += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

TEST(PlatformOsPosix, ChangesBelowTheWriteRootNeverPassALink) {
  // For each case the link is made below dest before the write root is set, and the outside tree
  // is listed before and after the call. The call must fail with a code set unless succeeds is
  // true, and in no case may anything outside change.
  const std::vector<ConfinedCase> cases = {
      {"create through a folder link", "sub", "@",
       [](const PosixFolder& f) { return CreateAndClose(Dest(f, "sub\\new.txt"), kCreateNew); }},
      {"create through a deeper folder link", "real\\deeper", "@",
       [](const PosixFolder& f) {
         return CreateAndClose(Dest(f, "real\\deeper\\inner\\new.txt"), kCreateAlways);
       }},
      {"create through a link to a folder inside", "alias", "real",
       [](const PosixFolder& f) { return CreateAndClose(Dest(f, "alias\\new.txt"), kCreateNew); }},
      {"create through a dangling link", "gone", "missing",
       [](const PosixFolder& f) { return CreateAndClose(Dest(f, "gone\\new.txt"), kCreateNew); }},
      {"rewrite a file through a folder link", "sub", "@",
       [](const PosixFolder& f) { return CreateAndClose(Dest(f, "sub\\a.txt"), kOpenExisting); }},
      {"rewrite a file link", "link.txt", "@/a.txt",
       [](const PosixFolder& f) { return CreateAndClose(Dest(f, "link.txt"), kCreateAlways); }},
      {"make a folder through a folder link", "sub", "@",
       [](const PosixFolder& f) { return OsCreateDirectoryA(Dest(f, "sub\\made").c_str()); }},
      {"remove a folder through a folder link", "sub", "@",
       [](const PosixFolder& f) { return OsRemoveDirectoryA(Dest(f, "sub\\folder").c_str()); }},
      {"delete through a folder link", "sub", "@",
       [](const PosixFolder& f) { return OsDeleteFileA(Dest(f, "sub\\a.txt").c_str()); }},
      {"move out through a folder link", "sub", "@",
       [](const PosixFolder& f) {
         return OsMoveFileExA(Dest(f, "sub\\a.txt").c_str(), Dest(f, "taken.txt").c_str(), 0);
       }},
      {"move in through a folder link", "sub", "@",
       [](const PosixFolder& f) {
         return OsMoveFileExA(Dest(f, "real\\a.txt").c_str(), Dest(f, "sub\\a.txt").c_str(),
                              kMoveFileReplaceExisting);
       }},
      {"read-only through a folder link", "sub", "@",
       [](const PosixFolder& f) {
         return OsSetFileAttributesA(Dest(f, "sub\\a.txt").c_str(), kAttrReadOnly);
       }},
      // At the last part the link itself is what changes; its target stays.
      {"replace a file link", "link.txt", "@/a.txt",
       [](const PosixFolder& f) {
         return OsMoveFileExA(Dest(f, "real\\a.txt").c_str(), Dest(f, "link.txt").c_str(),
                              kMoveFileReplaceExisting);
       },
       true},
      {"delete a file link", "link.txt", "@/a.txt",
       [](const PosixFolder& f) { return OsDeleteFileA(Dest(f, "link.txt").c_str()); }, true},
      {"read-only on a file link", "link.txt", "@/a.txt",
       [](const PosixFolder& f) {
         return OsSetFileAttributesA(Dest(f, "link.txt").c_str(), kAttrReadOnly);
       },
       true},
  };
  for (const ConfinedCase& c : cases) {
    // A fresh folder per case keeps one case's links and changes away from the next.
    PosixFolder f;
    std::filesystem::create_directories(f.Native("dest/real"));
    std::filesystem::create_directories(f.Native("outside/folder"));
    std::ofstream(f.Native("outside/a.txt")) << "out";
    std::ofstream(f.Native("dest/real/a.txt")) << "in";
    // "@" becomes the native path of the outside folder with the rest appended, so "@/a.txt"
    // points at outside/a.txt. Other targets stay relative to the link's folder: "real" reaches
    // dest/real and "missing" reaches nothing.
    std::string target = c.target[0] == '@' ? f.Native("outside") + (c.target + 1) : c.target;
    std::string link = c.link;
    for (char& ch : link)
      if (ch == '\\') ch = '/';
    ASSERT_EQ(symlink(target.c_str(), f.Native("dest/" + link).c_str()), 0) << c.what;
    std::vector<std::string> before = Listing(f.Native("outside"));

    OsSetWriteRoot(f.Windows("dest\\").c_str(), nullptr);
    bool done = c.call(f);
    // The code is read before the root is cleared, so the reset call cannot change it.
    uint32_t error = OsGetLastError();
    // The root is cleared before the checks, so the next case and later tests run without it.
    OsSetWriteRoot(nullptr, nullptr);
    if (!c.succeeds) {
      EXPECT_FALSE(done) << c.what;
      EXPECT_NE(error, kErrorSuccess) << c.what;
    }
    EXPECT_EQ(Listing(f.Native("outside")), before) << c.what;
  }
}

// The same calls without links below the root reach their names as before, and
// without a root a link on the way is followed as the system follows it.
TEST(PlatformOsPosix, WriteRootLeavesOrdinaryChangesAlone) {
  PosixFolder f;
  std::filesystem::create_directories(f.Native("dest"));
  std::filesystem::create_directories(f.Native("outside"));
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  // The root is tried without and with a trailing backslash, and as the empty string.
  for (const char* root : {"dest", "dest\\", ""}) {
    // The empty root is the current folder, and names below it are relative.
    if (root[0] == 0) ASSERT_EQ(chdir(f.Native("").c_str()), 0);
    // With the empty root the current folder has moved to the temp folder, so the relative
    // "dest\\" reaches the same place as the full path.
    std::string base = root[0] == 0 ? std::string("dest\\") : Dest(f, "");
    OsSetWriteRoot(root[0] == 0 ? "" : f.Windows(root).c_str(), nullptr);
    EXPECT_TRUE(OsCreateDirectoryA((base + "a").c_str())) << root;
    // A "." part below the root must be accepted.
    EXPECT_TRUE(OsCreateDirectoryA((base + "a\\.\\b").c_str())) << root;
    EXPECT_TRUE(CreateAndClose(base + "a\\b\\x.txt", kCreateNew)) << root;
    EXPECT_TRUE(OsSetFileAttributesA((base + "a\\b\\x.txt").c_str(), kAttrReadOnly)) << root;
    EXPECT_TRUE(OsSetFileAttributesA((base + "a\\b\\x.txt").c_str(), 0)) << root;
    EXPECT_TRUE(OsMoveFileExA((base + "a\\b\\x.txt").c_str(), (base + "a\\y.txt").c_str(), 0))
        << root;
    EXPECT_TRUE(OsDeleteFileA((base + "a\\y.txt").c_str())) << root;
    EXPECT_TRUE(OsRemoveDirectoryA((base + "a\\b").c_str())) << root;
    EXPECT_TRUE(OsRemoveDirectoryA((base + "a").c_str())) << root;
    // A missing folder on the way is a missing path, as without the root.
    EXPECT_FALSE(CreateAndClose(base + "none\\x.txt", kCreateNew)) << root;
    EXPECT_EQ(OsGetLastError(), kErrorPathNotFound) << root;
    OsSetWriteRoot(nullptr, nullptr);
  }
  // The old current folder is restored before the link part, which uses only absolute paths.
  ASSERT_EQ(chdir(saved), 0);
  // With no root set, a folder link below dest is followed, and the file lands in outside.
  ASSERT_EQ(symlink(f.Native("outside").c_str(), f.Native("dest/sub").c_str()), 0);
  EXPECT_TRUE(CreateAndClose(Dest(f, "sub\\x.txt"), kCreateNew));
  struct stat st;
  EXPECT_EQ(stat(f.Native("outside/x.txt").c_str(), &st), 0);
}
