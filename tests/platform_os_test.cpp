// The OS layer's Win32 conventions, checked the same way on both systems: error
// codes of the file calls, refused names, dispositions, the command line.
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"

namespace {

// Creates a folder in the temp path through the OS layer, retrying with a new tick count and
// counter until the create succeeds. The destructor clears the attributes of each entry the
// scanner returns, so read-only files can go, and then deletes or removes each one before removing
// the folder.
class OsFolder {
 public:
  OsFolder() {
    char temp[kNameSize];
    OsGetTempPathA(sizeof(temp), temp);
    static unsigned counter = 0;
    char name[kNameSize];
    do {
      // The temp path ends in a backslash, so the name follows it directly.
      FormatString(name, "%squz_os_%u_%u", temp, OsGetTickCount(), counter++);
    } while (!OsCreateDirectoryA(name));
    path_ = name;
  }
  ~OsFolder() {
    DirScanner scanner;
    scanner.SetPattern((path_ + "\\*").c_str());
    FoundEntry entry;
    while (scanner.NextEntry(&entry)) {
      OsSetFileAttributesA(entry.name, 0);
      if (entry.isFolder)
        OsRemoveDirectoryA(entry.name);
      else
        OsDeleteFileA(entry.name);
    }
    OsRemoveDirectoryA(path_.c_str());
  }
  std::string Join(const std::string& relative) const { return path_ + "\\" + relative; }

 private:
  std::string path_;
};

TEST(PlatformOs, CreateFileErrorCodes) {
  OsFolder folder;
  std::string file = folder.Join("f.txt");
  struct Case {
    const char* what;
    std::string name;
    uint32_t disposition;
    uint32_t error;  // 0: must succeed
  };
  // The cases run in order and share one file, so "create" has to come before the two cases that
  // expect it to exist.
  const Case cases[] = {
      {"missing file", folder.Join("absent.txt"), kOpenExisting, kErrorFileNotFound},
      {"missing folder", folder.Join("no\\such\\f.txt"), kOpenExisting, kErrorPathNotFound},
      {"create in missing folder", folder.Join("no\\f.txt"), kCreateAlways, kErrorPathNotFound},
      {"create", file, kCreateNew, 0},
      {"create new over existing", file, kCreateNew, kErrorFileExists},
      {"always over existing", file, kCreateAlways, 0},
      {"a folder as a file", folder.Join(""), kOpenExisting, kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    OsSetLastError(0);
    OsHandle h = OsCreateFileA(c.name.c_str(), kGenericRead | kGenericWrite, kFileShareRead,
                               c.disposition, 0);
    if (c.error == 0) {
      EXPECT_NE(h, kInvalidHandle) << c.what;
      // A kCreateAlways that succeeds over an existing file still sets kErrorAlreadyExists; only
      // "always over existing" reaches this check.
      if (c.disposition == kCreateAlways) EXPECT_EQ(OsGetLastError(), kErrorAlreadyExists);
      OsCloseHandle(h);
    } else {
      EXPECT_EQ(h, kInvalidHandle) << c.what;
      EXPECT_EQ(OsGetLastError(), c.error) << c.what;
    }
  }
}

TEST(PlatformOs, NamesWindowsCannotHoldAreRefused) {
  OsFolder folder;
  // ':' is left out: on Windows it names a stream of the file before it.
  const char* bad[] = {"a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\x01" "b"};
  for (const char* name : bad) {
    std::string path = folder.Join(name);
    OsHandle h = OsCreateFileA(path.c_str(), kGenericWrite, 0, kCreateAlways, 0);
    EXPECT_EQ(h, kInvalidHandle) << name;
    if (h != kInvalidHandle) OsCloseHandle(h);
    EXPECT_EQ(OsGetLastError(), kErrorInvalidName) << name;
  }
  // The repair the engine applies then gives a name that works.
  char repaired[] = "a|b?c";
  SanitizeName(repaired, true);
  std::string path = folder.Join(repaired);
  OsHandle h = OsCreateFileA(path.c_str(), kGenericWrite, 0, kCreateAlways, 0);
  EXPECT_NE(h, kInvalidHandle);
  OsCloseHandle(h);
}

TEST(PlatformOs, MoveFileRespectsReplaceFlag) {
  OsFolder folder;
  std::string a = folder.Join("a");
  std::string b = folder.Join("b");
  for (const std::string& name : {a, b}) OsCloseHandle(OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0));
  // Without the flag, a move onto an existing name fails with kErrorAlreadyExists. With the flag,
  // b is replaced and a is gone, so the move back needs no flag.
  EXPECT_FALSE(OsMoveFileExA(a.c_str(), b.c_str(), 0));
  EXPECT_EQ(OsGetLastError(), kErrorAlreadyExists);
  EXPECT_TRUE(OsMoveFileExA(a.c_str(), b.c_str(), kMoveFileReplaceExisting));
  EXPECT_FALSE(PathExists(a.c_str(), nullptr));
  EXPECT_TRUE(OsMoveFileExA(b.c_str(), a.c_str(), 0));
}

TEST(PlatformOs, FullPathsAreNormalisedWithBackslashes) {
  char cwd[kNameSize];
  ASSERT_GT(OsGetCurrentDirectoryA(sizeof(cwd), cwd), 0u);
  char full[kNameSize];
  // Mixed separators, "." and ".." are resolved, so "x/./y\\..\\z" becomes x\z under the current
  // folder.
  uint32_t length = OsGetFullPathNameA("x/./y\\..\\z", sizeof(full), full);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, strlen(full));
  std::string expected = std::string(cwd);
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(std::string(full), expected + "x\\z");
  char tiny[4];
  // When the buffer is too small, the return value is larger than the buffer: it is the size
  // needed.
  EXPECT_GT(OsGetFullPathNameA("abcdef", sizeof(tiny), tiny), sizeof(tiny));

  char temp[kNameSize];
  uint32_t tempLength = OsGetTempPathA(sizeof(temp), temp);
  ASSERT_GT(tempLength, 0u);
  EXPECT_EQ(temp[tempLength - 1], '\\');
}

TEST(PlatformOs, EnvironmentAndVersion) {
  ASSERT_TRUE(OsSetEnvironmentVariableA("QUZ_TEST_VAR", "value"));
  char out[64];
  EXPECT_EQ(OsGetEnvironmentVariableA("QUZ_TEST_VAR", out, sizeof(out)), 5u);
  EXPECT_STREQ(out, "value");
  // A variable that is not set is copied as written, with its percent signs, and the return value
  // counts the terminating zero.
  uint32_t needed = OsExpandEnvironmentStringsA("[%QUZ_TEST_VAR%|%QUZ_NO_SUCH_VAR%]", out, sizeof(out));
  EXPECT_STREQ(out, "[value|%QUZ_NO_SUCH_VAR%]");
  EXPECT_EQ(needed, strlen(out) + 1);
  // IsNtPlatform has to report true on both systems.
  EXPECT_TRUE(IsNtPlatform());
  char module[kNameSize];
  EXPECT_GT(OsGetModuleFileNameA(module, sizeof(module)), 0u);
}

}  // namespace
