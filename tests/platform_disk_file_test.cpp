// The file object: reads, seeks, the failure rules and the open-file table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/error_state.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "support/fake_ui.h"

namespace {

std::string TempName(const char* tag) {
  char temp[kNameSize];
  OsGetTempPathA(sizeof(temp), temp);
  static unsigned counter = 0;
  char name[kNameSize];
  FormatString(name, "%squz_file_%s_%u_%u", temp, tag, OsGetTickCount(), counter++);
  return name;
}

// Removes the named files at the end of a test, whatever happened.
struct Cleanup {
  std::vector<std::string> names;
  ~Cleanup() {
    for (const std::string& name : names) {
      OsSetFileAttributesA(name.c_str(), 0);
      OsDeleteFileA(name.c_str());
    }
  }
  std::string Add(const char* tag) {
    names.push_back(TempName(tag));
    return names.back();
  }
};

std::string MakeFile(Cleanup* cleanup, const char* tag, const std::string& data) {
  std::string name = cleanup->Add(tag);
  DiskFile file;
  EXPECT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write(data.data(), static_cast<uint32_t>(data.size()));
  file.Close();
  return name;
}

TEST(PlatformDiskFile, ReadingAtTheEndReturnsZero) {
  Cleanup cleanup;
  std::string name = MakeFile(&cleanup, "eof", "0123456789");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, false, false));
  char buffer[16];
  EXPECT_EQ(file.Read(buffer, 16), 10);
  EXPECT_EQ(file.Read(buffer, 16), 0);
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_EQ(file.Length(), 10);
}

TEST(PlatformDiskFile, SeekMethodsAndNegativeOffsets) {
  Cleanup cleanup;
  std::string name = MakeFile(&cleanup, "seek", "0123456789ABCDEFGHIJ");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, false, false));
  struct Step {
    int64_t offset;
    uint32_t method;
    int64_t position;
  };
  const Step steps[] = {{12, kFileBegin, 12}, {-7, kFileCurrent, 5}, {-7, kFileEnd, 13},
                        {2, kFileCurrent, 15}, {0, kFileEnd, 20},     {30, kFileBegin, 30}};
  for (const Step& s : steps) {
    EXPECT_TRUE(file.Seek(s.offset, s.method));
    EXPECT_EQ(file.Tell(), s.position) << s.offset << "/" << s.method;
  }
  file.Seek(-7, kFileEnd);
  EXPECT_EQ(file.ReadByte(), 'D');
  EXPECT_FALSE(file.TrySeek(-100, kFileCurrent));  // before the start
  DiskFile closed;
  EXPECT_TRUE(closed.TrySeek(5, kFileBegin));  // nothing open: nothing to fail
}

TEST(PlatformDiskFile, LargeOffsetsUseBothHalves) {
  Cleanup cleanup;
  std::string name = MakeFile(&cleanup, "big", "x");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true, false));
  const int64_t far = (int64_t(1) << 32) + 5;
  ASSERT_TRUE(file.TrySeek(far, kFileBegin));
  EXPECT_EQ(file.Tell(), far);
  // No data is written there: the file keeps its length.
  EXPECT_EQ(file.Length(), 1);
  EXPECT_EQ(file.Tell(), far);  // Length() restores the position
}

TEST(PlatformDiskFile, CreateOpenAndNames) {
  Cleanup cleanup;
  std::string name = cleanup.Add("names");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  EXPECT_TRUE(file.createdHere);
  EXPECT_STREQ(file.name, name.c_str());
  EXPECT_EQ(file.wideName[0], 0);
  EXPECT_TRUE(DiskFile::IsRegistered(&file));
  file.Close();
  EXPECT_FALSE(DiskFile::IsRegistered(&file));

  // Opening by wide name alone fills in the narrow one.
  std::u16string wide(name.begin(), name.end());
  ASSERT_TRUE(file.Open(nullptr, wide.c_str(), false, false));
  EXPECT_FALSE(file.createdHere);
  EXPECT_STREQ(file.name, name.c_str());
  file.Close();
  EXPECT_FALSE(file.Open((name + ".absent").c_str(), nullptr, false, false));
}

TEST(PlatformDiskFile, ReportingOpenAndCreateFailures) {
  ScopedFakeUi fake;
  Cleanup cleanup;
  std::string missing = TempName("missing") + "\\nested\\file";
  DiskFile file;
  EXPECT_FALSE(file.OpenOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(errorState.code, 0);
  EXPECT_FALSE(file.CreateOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(errorState.code, kExitCreateFailed);
  ASSERT_EQ(fake.ui.lines.size(), 2u);
  EXPECT_NE(fake.ui.lines[0].text.find(missing), std::string::npos);
  EXPECT_NE(fake.ui.lines[1].text.find(missing), std::string::npos);
}

TEST(PlatformDiskFile, DestroyingAnOpenCreatedFileDeletesIt) {
  Cleanup cleanup;
  std::string created = cleanup.Add("temp");
  std::string opened = MakeFile(&cleanup, "kept", "data");
  {
    DiskFile out;
    ASSERT_TRUE(out.Create(created.c_str(), nullptr));
    out.Write("partial", 7);
    DiskFile in;
    ASSERT_TRUE(in.Open(opened.c_str(), nullptr, false, false));
  }
  EXPECT_FALSE(PathExists(created.c_str(), nullptr));
  EXPECT_TRUE(PathExists(opened.c_str(), nullptr));
}

TEST(PlatformDiskFile, PositionGuardRestoresUnlessTheFileWasClosed) {
  Cleanup cleanup;
  std::string first = MakeFile(&cleanup, "vol1", "AAAAAAAAAA");
  std::string second = MakeFile(&cleanup, "vol2", "BBBBBBBBBB");
  DiskFile file;
  ASSERT_TRUE(file.Open(first.c_str(), nullptr, false, false));
  file.Seek(3, kFileBegin);
  {
    PositionGuard guard(&file);
    file.Seek(8, kFileBegin);
  }
  EXPECT_EQ(file.Tell(), 3);
  {
    PositionGuard guard(&file);
    // The next volume replaces the file inside the guard.
    file.Close();
    ASSERT_TRUE(file.Open(second.c_str(), nullptr, false, false));
    file.Seek(6, kFileBegin);
  }
  EXPECT_EQ(file.Tell(), 6);
}

TEST(PlatformDiskFile, PresetLengthAndCutHere) {
  Cleanup cleanup;
  std::string name = cleanup.Add("preset");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.PresetLength(4096);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Length(), 4096);
  file.Write("abc", 3);
  EXPECT_TRUE(file.CutHere());
  EXPECT_EQ(file.Length(), 3);
  EXPECT_FALSE(file.IsCharDeviceOrPipe());
  file.Close();
}

TEST(PlatformDiskFile, ApplyTimesSetsOnlyTheGivenOnes) {
  Cleanup cleanup;
  std::string name = cleanup.Add("times");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  TimeStamp modified = {};
  modified.SetFromDos((uint32_t(2010 - 1980) << 25) | (5u << 21) | (6u << 16) | (7u << 11));
  modified.fraction = 1234567;
  TimeStamp unset = {};
  EXPECT_TRUE(file.ApplyTimes(&modified, &unset, nullptr));
  file.Close();
  FoundEntry entry;
  ASSERT_TRUE(LookupPath(name.c_str(), nullptr, &entry));
  EXPECT_TRUE(entry.modified.Equals(modified));
  EXPECT_EQ(entry.rawModified, modified.ToFileTime());
}

TEST(PlatformDiskFile, The257thOpenFileWorksButIsNotTableManaged) {
  Cleanup cleanup;
  std::string name = MakeFile(&cleanup, "many", "z");
  std::vector<std::unique_ptr<DiskFile>> files;
  int alreadyOpen = 0;
  for (int i = 0; i < DiskFile::kOpenFileSlots + 1; i++) {
    files.emplace_back(new DiskFile);
    ASSERT_TRUE(files.back()->Open(name.c_str(), nullptr, false, false)) << i;
  }
  for (const auto& f : files)
    if (DiskFile::IsRegistered(f.get())) alreadyOpen++;
  EXPECT_EQ(alreadyOpen, DiskFile::kOpenFileSlots);
  EXPECT_FALSE(DiskFile::IsRegistered(files.back().get()));
  EXPECT_TRUE(DiskFile::CloseAll());
  EXPECT_FALSE(files.front()->IsOpen());
  EXPECT_TRUE(files.back()->IsOpen());  // not in the table: left open
  EXPECT_EQ(files.back()->ReadByte(), 'z');
}

TEST(PlatformDiskFileDeathTest, FatalStopDeletesTheUnfinishedOutputOnly) {
  // Fixed names: on Windows the dying part runs in a new process that must find
  // the same files.
  char temp[kNameSize];
  OsGetTempPathA(sizeof(temp), temp);
  Cleanup cleanup;
  cleanup.names = {std::string(temp) + "quz_fatal_finished", std::string(temp) + "quz_fatal_unfinished"};
  const std::string& finished = cleanup.names[0];
  const std::string& unfinished = cleanup.names[1];
  for (const std::string& name : cleanup.names) OsDeleteFileA(name.c_str());
  EXPECT_EXIT(
      {
        DiskFile done;
        done.Create(finished.c_str(), nullptr);
        done.Write("ok", 2);
        done.Close();
        DiskFile* writing = new DiskFile;  // never destroyed: the stop must clean up
        writing->Create(unfinished.c_str(), nullptr);
        writing->Write("half", 4);
        errorState.Fail(kExitFatal);
      },
      ::testing::ExitedWithCode(kExitFatal), "");
  EXPECT_TRUE(PathExists(finished.c_str(), nullptr));
  EXPECT_FALSE(PathExists(unfinished.c_str(), nullptr));
}

}  // namespace
