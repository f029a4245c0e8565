// The file object: reads, seeks, the failure rules and the open-file table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "support/fake_ui.h"

namespace {

// The name combines the temp folder, the tick count and a per-process counter, so two names made
// within the same tick still differ.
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
      // Clears the attributes before deleting, so a file left read-only does not block its
      // removal.
      OsSetFileAttributesA(name.c_str(), 0);
      OsDeleteFileA(name.c_str());
    }
  }
  // Only records and returns the name; no file is created.
  std::string Add(const char* tag) {
    names.push_back(TempName(tag));
    return names.back();
  }
};

std::string MakeFile(Cleanup* cleanup, const char* tag, const std::string& data) {
  std::string name = cleanup->Add(tag);
  DiskFile file;
  // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function that
  // returns a value.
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
  // At the end of the file, Read returns 0 and ReadByte returns 0; neither call fails.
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
  // Traced positions: 12; minus 7 from the current position gives 5; minus 7 from the 20-byte end
  // gives 13; seeking beyond the end, to 30, succeeds.
  const Step steps[] = {{12, kFileBegin, 12}, {-7, kFileCurrent, 5}, {-7, kFileEnd, 13},
                        {2, kFileCurrent, 15}, {0, kFileEnd, 20},     {30, kFileBegin, 30}};
  for (const Step& s : steps) {
    EXPECT_TRUE(file.Seek(s.offset, s.method));
    EXPECT_EQ(file.Tell(), s.position) << s.offset << "/" << s.method;
  }
  file.Seek(-7, kFileEnd);
  // 7 back from the end is index 13, the 'D' of the data.
  EXPECT_EQ(file.ReadByte(), 'D');
  // TrySeek answers false for a position before the start, without reporting.
  EXPECT_FALSE(file.TrySeek(-100, kFileCurrent));  // before the start
  DiskFile closed;
  // An object with no open file reports success from TrySeek.
  EXPECT_TRUE(closed.TrySeek(5, kFileBegin));  // nothing open: nothing to fail
}

TEST(PlatformDiskFile, LargeOffsetsUseBothHalves) {
  Cleanup cleanup;
  std::string name = MakeFile(&cleanup, "big", "x");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true, false));
  // 2^32 + 5 needs the high half of the offset; a path that kept only the low 32 bits would land
  // at 5.
  const int64_t far = (int64_t(1) << 32) + 5;
  ASSERT_TRUE(file.TrySeek(far, kFileBegin));
  EXPECT_EQ(file.Tell(), far);
  // No data is written there: the file keeps its length.
  EXPECT_EQ(file.Length(), 1);
  EXPECT_EQ(file.Tell(), far);  // Length() restores the position
}

// The read-ahead of an archive must be invisible: the same calls on a plain and
// on a buffered object of the same file give the same results, bytes and
// positions, for reads that fit the buffer, cross its end or bypass it, and for
// seeks inside, before, after and relative to it.
TEST(PlatformDiskFile, ReadAheadGivesWhatAPlainFileGives) {
  Cleanup cleanup;
  std::string data(200000, 0);
  uint32_t x = 7;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  std::string name = MakeFile(&cleanup, "ahead", data);
  DiskFile plain;
  DiskFile buffered;
  // Read-ahead is switched on before Open, and this is the only difference between the two
  // objects.
  buffered.EnableReadBuffer();
  ASSERT_TRUE(plain.Open(name.c_str(), nullptr, false, false));
  ASSERT_TRUE(buffered.Open(name.c_str(), nullptr, false, false));

  enum Kind { kRead, kSeek, kLength, kByte };
  struct Op {
    Kind kind;
    int64_t value;  // bytes to read, or the seek offset
    uint32_t method;
  };
  // Equal to the buffer size, so the hand-picked reads below can end near, at, or across the end
  // of what one fill holds.
  const int64_t ahead = DiskFile::kReadBufferSize;
  const int64_t size = static_cast<int64_t>(data.size());
  // Hand-picked cases first: a backward seek into bytes already read, a read of 40000 bytes that
  // skips the buffer, a seek to the buffer size, reads at and past the end, and a failing seek
  // before the start.
  std::vector<Op> ops = {
      {kRead, 7, 0},          {kRead, 13, 0},           {kSeek, -7, kFileCurrent},
      {kRead, 20, 0},         {kRead, ahead - 30, 0},   {kRead, 8, 0},  // across the end
      {kSeek, 3, kFileBegin}, {kRead, 40000, 0},        // bypasses the buffer
      {kRead, 1, 0},          {kSeek, ahead, kFileBegin}, {kByte, 0, 0},
      {kSeek, -2, kFileCurrent}, {kLength, 0, 0},       {kRead, 5, 0},
      {kSeek, -7, kFileEnd},  {kRead, 30, 0},           {kRead, 30, 0},  // at the end
      {kSeek, size + 10, kFileBegin}, {kRead, 4, 0},    {kSeek, 0, kFileEnd},
      {kSeek, -100, kFileBegin},  // fails: before the start
      {kSeek, 100, kFileCurrent}, {kRead, 9, 0},
  };
  // Then a long deterministic mix of the same operations.
  for (int i = 0; i < 3000; i++) {
    x = x * 1103515245u + 12345u;
    uint32_t r = x >> 8;
    // Six kinds of step, with short reads twice as likely as each of the others: short reads, long
    // reads, relative seeks of plus or minus 500, absolute seeks, and seeks back from the end.
    switch (r % 6) {
      case 0:
      case 1:
        ops.push_back({kRead, static_cast<int64_t>((r >> 3) % 300), 0});
        break;
      case 2:
        ops.push_back({kRead, static_cast<int64_t>((r >> 3) % 40000), 0});
        break;
      case 3:
        ops.push_back({kSeek, static_cast<int64_t>((r >> 3) % 1000) - 500, kFileCurrent});
        break;
      case 4:
        // Offsets reach up to 99 bytes past the end, so some absolute seeks land beyond the data.
        ops.push_back({kSeek, static_cast<int64_t>((r >> 3) % (data.size() + 100)), kFileBegin});
        break;
      default:
        ops.push_back({kSeek, -static_cast<int64_t>((r >> 3) % 70000), kFileEnd});
        break;
    }
  }
  // Large enough for the longest read in the list, 40000 bytes.
  std::vector<char> a(70000);
  std::vector<char> b(70000);
  for (size_t i = 0; i < ops.size(); i++) {
    const Op& op = ops[i];
    switch (op.kind) {
      case kRead: {
        int32_t gotPlain = plain.Read(a.data(), static_cast<uint32_t>(op.value));
        int32_t gotBuffered = buffered.Read(b.data(), static_cast<uint32_t>(op.value));
        ASSERT_EQ(gotPlain, gotBuffered) << "op " << i;
        // Only the bytes actually read are compared.
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + gotPlain, b.begin())) << "op " << i;
        break;
      }
      case kSeek:
        // The two objects must also agree on success, including for the seek before the start that
        // fails.
        ASSERT_EQ(plain.TrySeek(op.value, op.method), buffered.TrySeek(op.value, op.method))
            << "op " << i;
        break;
      case kLength:
        ASSERT_EQ(plain.Length(), buffered.Length()) << "op " << i;
        break;
      case kByte:
        ASSERT_EQ(plain.ReadByte(), buffered.ReadByte()) << "op " << i;
        break;
    }
    // Positions must match after every operation, whatever its kind.
    ASSERT_EQ(plain.Tell(), buffered.Tell()) << "op " << i;
  }
}

// Bytes read ahead are not where the object is: a write or a cut after buffered
// reads acts at the object's position, and what is read afterwards is the file.
TEST(PlatformDiskFile, WritesAndCutsAfterReadAheadActAtTheObjectsPosition) {
  Cleanup cleanup;
  std::string data(100000, 'a');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);
  std::string name = MakeFile(&cleanup, "update", data);
  DiskFile file;
  file.EnableReadBuffer();
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true, false));
  char got[16] = {};
  ASSERT_EQ(file.Read(got, 10), 10);
  // The buffer may already hold bytes past position 10; the write must land at 10, not after what
  // was read ahead, which leaves the position at 13.
  file.Write("XYZ", 3);
  EXPECT_EQ(file.Tell(), 13);
  ASSERT_EQ(file.Read(got, 2), 2);
  // The read after the write returns the original bytes 13 and 14 from the file.
  EXPECT_EQ(std::string(got, 2), data.substr(13, 2));
  file.Seek(8, kFileBegin);
  ASSERT_EQ(file.Read(got, 7), 7);
  // Re-reading from 8 shows the write in place: two original bytes, then "XYZ", then the original
  // bytes from 13 on.
  EXPECT_EQ(std::string(got, 7), data.substr(8, 2) + "XYZ" + data.substr(13, 2));
  EXPECT_EQ(file.Length(), static_cast<int64_t>(data.size()));
  file.Seek(5, kFileBegin);
  // CutHere truncates at the current position, 5, and keeps the position there, so the next read
  // returns 0.
  EXPECT_TRUE(file.CutHere());
  EXPECT_EQ(file.Length(), 5);
  EXPECT_EQ(file.Tell(), 5);
  EXPECT_EQ(file.Read(got, 4), 0);
  file.Seek(0, kFileBegin);
  // 8 bytes are asked for, but only the 5 that remain come back.
  ASSERT_EQ(file.Read(got, 8), 5);
  EXPECT_EQ(std::string(got, 5), data.substr(0, 5));
}

// The next volume is opened in the same object: nothing read ahead from the
// previous file may be served.
TEST(PlatformDiskFile, ReopeningForgetsTheReadAhead) {
  Cleanup cleanup;
  std::string first = MakeFile(&cleanup, "ahead1", "AAAAAAAAAAAAAAAAAAAA");
  std::string second = MakeFile(&cleanup, "ahead2", "BBBBBBBBBBBB");
  DiskFile file;
  file.EnableReadBuffer();
  ASSERT_TRUE(file.Open(first.c_str(), nullptr, false, false));
  char got[32] = {};
  ASSERT_EQ(file.Read(got, 3), 3);
  file.Close();
  ASSERT_TRUE(file.Open(second.c_str(), nullptr, false, false));
  // After reopening, position 0 plus the second file's length and bytes show that nothing read
  // ahead from the first file is served.
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Length(), 12);
  ASSERT_EQ(file.Read(got, 32), 12);
  EXPECT_EQ(std::string(got, 12), "BBBBBBBBBBBB");
}

TEST(PlatformDiskFile, CreateOpenAndNames) {
  Cleanup cleanup;
  std::string name = cleanup.Add("names");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  EXPECT_TRUE(file.createdHere);
  EXPECT_STREQ(file.name, name.c_str());
  // A create by narrow name leaves the wide name empty.
  EXPECT_EQ(file.wideName[0], 0);
  // An open file is entered in the open-file table and leaves it on Close.
  EXPECT_TRUE(DiskFile::IsRegistered(&file));
  file.Close();
  EXPECT_FALSE(DiskFile::IsRegistered(&file));

  // Opening by wide name alone fills in the narrow one.
  std::u16string wide(name.begin(), name.end());
  // Opened by wide name alone; the narrow name is filled in from it.
  ASSERT_TRUE(file.Open(nullptr, wide.c_str(), false, false));
  EXPECT_FALSE(file.createdHere);
  EXPECT_STREQ(file.name, name.c_str());
  file.Close();
  // A missing file fails quietly when no report is asked for.
  EXPECT_FALSE(file.Open((name + ".absent").c_str(), nullptr, false, false));
}

TEST(PlatformDiskFile, ReportingOpenAndCreateFailures) {
  ScopedFakeUi fake;
  Cleanup cleanup;
  // The path lies under a folder that does not exist, so both the open and the create fail.
  std::string missing = TempName("missing") + "\\nested\\file";
  DiskFile file;
  EXPECT_FALSE(file.OpenOrReport(missing.c_str(), nullptr));
  // OpenOrReport adds a line but leaves the exit code at 0, while CreateOrReport also sets
  // kExitCreateFailed; both lines name the path.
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
  // Both objects were destroyed while still open: the file created by one is gone, and the file
  // the other only opened remains.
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
    // The guard records position 3 and restores it when it leaves scope.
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
  // A file closed and reopened inside the guard is not moved back, so it keeps position 6 in the
  // new file.
  EXPECT_EQ(file.Tell(), 6);
}

TEST(PlatformDiskFile, PresetLengthAndCutHere) {
  Cleanup cleanup;
  std::string name = cleanup.Add("preset");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  // The file grows to 4096 bytes while the position stays at 0.
  file.PresetLength(4096);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Length(), 4096);
  file.Write("abc", 3);
  // Cutting at position 3 drops the rest of the preset space.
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
  // DOS packing: the year offset from 1980 goes in bits 25 and up, the month at 21, the day at 16
  // and the hour at 11; here they are 30, 5, 6 and 7.
  modified.SetFromDos((uint32_t(2010 - 1980) << 25) | (5u << 21) | (6u << 16) | (7u << 11));
  // A fraction finer than DOS resolution, so the check shows it survives the round trip through
  // the file system.
  modified.fraction = 1234567;
  TimeStamp unset = {};
  // The modified time is given; the zero stamp and the null pointer are passed for the other two,
  // and only the modified time is checked afterwards.
  EXPECT_TRUE(file.ApplyTimes(&modified, &unset, nullptr));
  file.Close();
  FoundEntry entry;
  ASSERT_TRUE(LookupPath(name.c_str(), nullptr, &entry));
  EXPECT_TRUE(entry.modified.Equals(modified));
  // The raw file time read back must equal the stamp's own conversion, so no precision is lost.
  EXPECT_EQ(entry.rawModified, modified.ToFileTime());
}

TEST(PlatformDiskFile, The257thOpenFileWorksButIsNotTableManaged) {
  Cleanup cleanup;
  std::string name = MakeFile(&cleanup, "many", "z");
  std::vector<std::unique_ptr<DiskFile>> files;
  int alreadyOpen = 0;
  // One more open than the table has slots.
  for (int i = 0; i < DiskFile::kOpenFileSlots + 1; i++) {
    files.emplace_back(new DiskFile);
    ASSERT_TRUE(files.back()->Open(name.c_str(), nullptr, false, false)) << i;
  }
  for (const auto& f : files)
    if (DiskFile::IsRegistered(f.get())) alreadyOpen++;
  // The first kOpenFileSlots objects get a slot; the extra one still opens but is not registered.
  EXPECT_EQ(alreadyOpen, DiskFile::kOpenFileSlots);
  EXPECT_FALSE(DiskFile::IsRegistered(files.back().get()));
  // CloseAll closes only the registered files, so the extra object stays open and can still be
  // read.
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
  // Removes files left by an earlier run, so the existence checks after the child exits reflect
  // only this run.
  for (const std::string& name : cleanup.names) OsDeleteFileA(name.c_str());
  // The child fails fatally while one created file is still open; only that unfinished file must
  // be deleted, and the closed one must remain.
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
