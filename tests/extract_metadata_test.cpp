// What is applied after the data: times and attributes, and the service records
// ("ACL", "STM") that follow an entry. On systems without security descriptors
// or streams those records are read and checked but leave no trace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "extract/metadata.h"
#include "platform/file_times.h"
#include "support/fs_nodes.h"
#include "support/archive_bytes.h"
#include "support/extract_fixtures.h"

using archive_bytes::Bytes;
using archive_bytes::Entry;

namespace {

constexpr uint32_t kDosTime = 0x5A8E6C21;  // 2025-04-14 13:33:02, local time

// Goes through TimeStamp so that the expected seconds use the same local-time reading as the run.
// It subtracts the 1601-to-1970 epoch offset in 100-nanosecond ticks, then divides by ten million
// ticks per second.
int64_t UnixSecondsOfDos(uint32_t dosTime) {
  TimeStamp stamp = {};
  stamp.SetFromDos(dosTime);
  return static_cast<int64_t>((stamp.ToFileTime() - 116444736000000000ull) / 10000000ull);
}

// Returns -1 when stat fails, so a missing output fails the comparison instead of reading garbage.
int64_t ModifiedSeconds(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_mtime);
}

// serviceData becomes the record's extra header data; for "STM" rows this is the stream name in
// UTF-16. breakCrc stores 0x1234 in place of the content's CRC, so the data check fails.
Bytes ServiceBlock(const std::string& name, const std::string& content, const Bytes& serviceData,
                   bool breakCrc = false) {
  Entry service = archive_bytes::Service(name, content);
  service.serviceData = serviceData;
  if (breakCrc) {
    service.useDataCrc = false;
    service.dataCrc = 0x1234;
  }
  return archive_bytes::EntryBlock(service);
}

// Widens each byte into a UTF-16LE unit with a zero high byte, which is correct only for ASCII,
// e.g. ":s" gives 3A 00 73 00.
Bytes Utf16(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

}  // namespace

TEST_F(ExtractTest, DosTimeBecomesTheModificationTime) {
  // The test expects both the stored file and the empty folder entry to get kDosTime as their
  // modification time.
  Entry folder = archive_bytes::StoredFile("empty_dir", "", 0x00E0);
  folder.attributes = 0x10;
  std::string path = WriteArchive(
      "t.quz", Archive({Stored("a.txt", "timed"), archive_bytes::EntryBlock(folder)}));
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  EXPECT_EQ(UnixSecondsOfDos(kDosTime), ModifiedSeconds(destination + "/a.txt"));
  EXPECT_EQ(UnixSecondsOfDos(kDosTime), ModifiedSeconds(destination + "/empty_dir"));
}

// Attribute value 0x21 on the entry. The written file must end with every write bit cleared, which
// the 0222 mask checks for owner, group and others.
TEST_F(ExtractTest, ReadOnlyAttributeIsAppliedAfterTheDataAndCanBeCleared) {
  Entry entry = archive_bytes::StoredFile("ro.txt", "locked");
  entry.attributes = 0x21;
  std::string path = WriteArchive("a.quz", Archive({archive_bytes::EntryBlock(entry)}));
  EXPECT_EQ(kExitOk, Run(path));
  EXPECT_EQ("locked", ReadDestinationFile("ro.txt"));
  struct stat info;
  ASSERT_EQ(0, stat((destination + "/ro.txt").c_str(), &info));
  EXPECT_EQ(0u, info.st_mode & 0222);
}

TEST_F(ExtractTest, CrcFailureDeletesTheOutputUnlessBrokenFilesAreKept) {
  Entry entry = archive_bytes::StoredFile("bad.txt", "damaged content");
  entry.useDataCrc = false;
  entry.dataCrc = 7;
  std::string path = WriteArchive("k.quz", Archive({archive_bytes::EntryBlock(entry)}));
  // The first run deletes the output that failed its CRC. The second, with keepBroken, leaves the
  // damaged content in place and still stamps it with the entry's time, while the code stays
  // bad-CRC in both.
  EXPECT_EQ(kExitBadCrc, Run(path));
  EXPECT_FALSE(DestinationHas("bad.txt"));
  EXPECT_EQ(kExitBadCrc, Run(path, [](ExtractOptions& o) { o.keepBroken = true; }));
  EXPECT_EQ("damaged content", ReadDestinationFile("bad.txt"));
  EXPECT_EQ(UnixSecondsOfDos(kDosTime), ModifiedSeconds(destination + "/bad.txt"));
}

// Service records after a written entry: outcome and files left behind.
TEST_F(ExtractTest, ServiceRecordsAreCheckedAndLeaveNoExtraFile) {
  // The rows expect records to be checked and then discarded, so systems that really apply them
  // are skipped.
  if (ServiceDataAppliedHere()) GTEST_SKIP() << "this system applies service records";
  struct ServiceCase {
    const char* label;
    std::vector<Bytes> blocks;
    bool restoreSecurity;
    int expectedCode;
  };
  const Bytes descriptor = {1, 0, 4, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::string acl(descriptor.begin(), descriptor.end());
  // A stream name must start with a colon and fit its buffer (1031 UTF-16 characters do not). A
  // damaged security record fails only while restoreSecurity is on. An unknown record name is
  // ignored even with a bad CRC.
  const std::vector<ServiceCase> cases = {
      {"stream", {ServiceBlock("STM", "stream data", Utf16(":extra"))}, true, kExitOk},
      {"stream name without colon", {ServiceBlock("STM", "x", Utf16("extra"))}, true, kExitBadCrc},
      {"stream name too long", {ServiceBlock("STM", "x", Utf16(":" + std::string(1030, 'n')))}, true,
       kExitBadCrc},
      {"damaged stream data", {ServiceBlock("STM", "x", Utf16(":s"), true)}, true, kExitBadCrc},
      {"security", {ServiceBlock("ACL", acl, {})}, true, kExitOk},
      {"damaged security", {ServiceBlock("ACL", acl, {}, true)}, true, kExitBadCrc},
      {"security not restored", {ServiceBlock("ACL", acl, {}, true)}, false, kExitOk},
      {"other records", {ServiceBlock("XYZ", "?", {}, true)}, true, kExitOk},
  };
  for (const ServiceCase& c : cases) {
    ClearDestination();
    // Each case starts from a cleared error state, so one row's code cannot show up in the next.
    errorState.Reset();
    std::vector<Bytes> blocks = {Stored("f.txt", "file")};
    blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
    std::string path = WriteArchive("m.quz", Archive(blocks));
    EXPECT_EQ(c.expectedCode, Run(path, [&](ExtractOptions& o) {
                o.restoreSecurity = c.restoreSecurity;
              })) << c.label;
    // Whatever the code, f.txt keeps its content and no stream or descriptor file appears beside
    // it.
    EXPECT_EQ(std::vector<std::string>{"f.txt"}, TreeUnderDestination()) << c.label;
    EXPECT_EQ("file", ReadDestinationFile("f.txt")) << c.label;
  }
}

TEST_F(ExtractTest, ServiceRecordsAfterAnEntryThatWasNotWrittenAreIgnored) {
  // skip.bin fails the *.txt mask and is followed by a stream record without a colon. Because
  // skip.bin was not written, the record is never checked and the run succeeds.
  std::string path = WriteArchive(
      "n.quz", Archive({Stored("keep.txt", "k"), Stored("skip.bin", "s"),
                        ServiceBlock("STM", "x", Utf16("no colon"))}));
  masks = {"*.txt"};
  EXPECT_EQ(kExitOk, Run(path)) << ui.Transcript();
  // The same record in test mode: nothing is written, so nothing applies.
  masks = {"*"};
  EXPECT_EQ(kExitOk, Run(path, [](ExtractOptions& o) { o.command = 'T'; }));
}

TEST(StreamPathTest, BuildsTheStreamNameOnTheOutput) {
  struct PathCase {
    const char* file;
    std::string stream;
    bool ok;
    std::u16string expected;
  };
  // Stream data are UTF-16LE, as in the archive. Dot parts and server prefixes in the name reduce
  // to its last part. A name without a leading colon, or of 1023 characters including the colon,
  // is refused.
  const PathCase cases[] = {
      {"a", ":name", true, u".\\a:name"},  // one character would read as a drive
      {"dir\\f.txt", ":s", true, u"dir\\f.txt:s"},
      {"f", ":..\\..\\up", true, u".\\f:up"},
      {"f", ":\\\\srv\\share\\x", true, u".\\f:x"},
      {"f", "name", false, u""},
      {"f", ":" + std::string(1022, 'x'), false, u""},
  };
  for (const PathCase& c : cases) {
    Bytes data;
    for (char ch : c.stream) {
      data.push_back(static_cast<uint8_t>(ch));
      data.push_back(0);
    }
    // The output buffer, sized kStreamPathSize; it is compared only when the build succeeds.
    WChar path[kStreamPathSize];
    EXPECT_EQ(c.ok, BuildStreamPath(data.data(), data.size(), c.file, nullptr, path)) << c.file;
    if (c.ok) EXPECT_EQ(c.expected, std::u16string(path)) << c.file;
  }
}
