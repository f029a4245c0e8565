// Volume names in both schemes and the change to the next volume while an entry's
// packed data is read.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "archive/volume.h"
#include "extract/unpack_io.h"
#include "support/archive_bytes.h"
#include "support/fake_ui.h"

namespace {

using namespace archive_bytes;

// Each logged line of the fake UI is compared for an exact match, so other lines and their order
// do not matter; an empty log gives false.
bool HasLine(const FakeUi& ui, const std::string& text) {
  for (const LoggedLine& line : ui.lines)
    if (line.text == text) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Names

struct NameCase {
  // Volume name before the change, copied into a writable buffer by the test.
  const char* current;
  // True selects the scheme with numbered extensions (.q00, .q01 and so on).
  bool oldNaming;
  const char* next;
};

class ArchiveVolumeNameTest : public ::testing::TestWithParam<NameCase> {};

// FollowingVolumeName edits the buffer in place and can lengthen the name (part9 becomes part10),
// so the name is copied into a kNameSize buffer first.
TEST_P(ArchiveVolumeNameTest, FollowingName) {
  char name[kNameSize];
  strcpy(name, GetParam().current);
  FollowingVolumeName(name, GetParam().oldNaming);
  EXPECT_STREQ(name, GetParam().next) << GetParam().current;
}

// In these cases the number of the .partN group gains one, with a carry that adds a digit when
// needed (part99 becomes part100). Any extension after it becomes .quz, and a name with no
// extension stays without one.
INSTANTIATE_TEST_SUITE_P(
    NewNaming, ArchiveVolumeNameTest,
    ::testing::Values(NameCase{"setup.part1.exe", false, "setup.part2.quz"},
                      NameCase{"setup.part1.SFX", false, "setup.part2.quz"},
                      NameCase{"setup.part1.quz", false, "setup.part2.quz"},
                      NameCase{"data.part09.quz", false, "data.part10.quz"},
                      NameCase{"data.part99.quz", false, "data.part100.quz"},
                      NameCase{"setup.part9.quz", false, "setup.part10.quz"},
                      NameCase{"name.part1of3.quz", false, "name.part2of3.quz"},
                      NameCase{"9.quz", false, "10.quz"},
                      // Digits in the folder do not count when the name has its own.
                      NameCase{"v2.0\\set.part1.quz", false, "v2.0\\set.part2.quz"},
                      NameCase{"set.part3", false, "set.part4"}));

// A name that is not yet numbered gets .q00 in place of its extension. A numbered extension counts
// up its last two characters and carries into the first one, so q99 becomes r00.
INSTANTIATE_TEST_SUITE_P(
    OldNaming, ArchiveVolumeNameTest,
    ::testing::Values(NameCase{"setup.part1.exe", true, "setup.part1.q00"},
                      NameCase{"setup.exe", true, "setup.q00"},
                      NameCase{"setup.quz", true, "setup.q00"},
                      NameCase{"data.q00", true, "data.q01"},
                      NameCase{"data.q09", true, "data.q10"},
                      NameCase{"data.q99", true, "data.r00"},
                      NameCase{"data", true, "data.q00"},
                      NameCase{"data.", true, "data.q00"},
                      NameCase{"a.b\\data", true, "a.b\\data.q00"},
                      // Only a leading 9 that overflows turns into a letter.
                      NameCase{"data.999", true, "data.A00"},
                      NameCase{"data.x", true, "data.x00"}));

// VolumeNumberPos returns a pointer into the buffer, so subtracting gives an index. In
// "setup.part12.quz" it is 11, the last digit '2'. In "name.part1of3.quz" it is 9, the '1' rather
// than the 3. In "setup.quz", which has no digit, it is 0.
TEST(ArchiveVolumeNameTest, NumberPosition) {
  struct Case {
    const char* name;
    int offset;  // of the digit found
  } cases[] = {
      {"name.part1of3.quz", 9},
      {"setup.part12.quz", 11},
      {"setup.quz", 0},
      {"a1b.part7.quz", 8},
  };
  for (const Case& c : cases) {
    char name[kNameSize];
    strcpy(name, c.name);
    EXPECT_EQ(VolumeNumberPos(name) - name, c.offset) << c.name;
  }
}

// FollowingVolumeWideName takes the old narrow name, the narrow name already advanced and the wide
// buffer. In the expected results only the changed tail is rewritten, so characters that show as
// '?' in the narrow form survive.
TEST(ArchiveVolumeNameTest, WideNameKeepsCharactersOutsideTheCodePage) {
  struct Case {
    const char* oldNarrow;
    bool oldNaming;
    std::u16string wide;
    std::u16string expected;
  } cases[] = {
      {"????.part1.quz", false, u"\u65E5\u672C\u8A9E\u6587.part1.quz",
       u"\u65E5\u672C\u8A9E\u6587.part2.quz"},
      // The name grows by one character: the old tail is what gets replaced.
      {"?.part9.quz", false, u"\u0416.part9.quz", u"\u0416.part10.quz"},
      {"?.q99", true, u"\u0416.q99", u"\u0416.r00"},
      {"?.exe", true, u"\u0416.exe", u"\u0416.q00"},
      {"?", true, u"\u0416", u"\u0416.q00"},
  };
  for (const Case& c : cases) {
    char next[kNameSize];
    strcpy(next, c.oldNarrow);
    FollowingVolumeName(next, c.oldNaming);
    // The buffer is zero-filled because std::copy does not copy a terminator; the zeros after the
    // name end it.
    WChar wide[kWideNameSize] = {};
    std::copy(c.wide.begin(), c.wide.end(), wide);
    FollowingVolumeWideName(c.oldNarrow, next, wide);
    EXPECT_EQ(std::u16string(wide), c.expected) << c.oldNarrow;
  }
}

// ---------------------------------------------------------------------------
// Volume change

constexpr uint16_t kVolumeMain = 0x0001 | 0x0010;  // VolumeFlag, NewNamingFlag

// One volume of a set holding `piece` of the stored file "big.bin" (whole content
// `content`): SplitBefore on every volume but the first, SplitAfter on every one
// but the last. A piece that continues stores its packed CRC as the data CRC.
Bytes VolumeWith(const std::string& content, const std::string& piece, bool first, bool last,
                 uint16_t mainFlags = kVolumeMain, bool badPieceCrc = false) {
  // Bit 0x0001 marks a piece split before and 0x0002 a piece split after. A middle volume gets
  // both (0x0003), and a single volume would get neither.
  uint16_t flags = (first ? 0 : 0x0001) | (last ? 0 : 0x0002);
  Entry entry = StoredFile("big.bin", piece, flags);
  entry.unpackedSize = content.size();
  // The data CRC is not computed from the piece, so the test can store its own value below.
  entry.useDataCrc = false;
  // The last volume stores the CRC of the whole content, and every earlier volume stores the CRC
  // of its own piece. badPieceCrc adds 1 to make that value wrong.
  const std::string& covered = last ? content : piece;
  entry.dataCrc = Crc32(reinterpret_cast<const uint8_t*>(covered.data()), covered.size()) +
                  (badPieceCrc ? 1 : 0);
  Bytes out = Signature();
  PutBytes(out, MainBlock(mainFlags | (first ? 0x0100 : 0)));
  PutBytes(out, EntryBlock(entry));
  // Every volume but the last sets end block flag 0x0001. A later test reads this flag as
  // NextVolumeFlag.
  PutBytes(out, EndBlock(last ? 0 : 0x0001));
  return out;
}

// data holds what reached the memory target. ok stays false if opening fails or the next volume is
// missing. crc is the final CRC of the unpacked output.
struct VolumeRead {
  std::string data;
  bool ok = false;
  uint32_t crc = 0;
};

// Opens `firstName`, reads the file header and copies the stored entry through an
// UnpackIO with a memory target, crossing volumes as the data requires.
VolumeRead ReadAcross(const std::string& firstName, size_t size) {
  VolumeRead result;
  std::string path = TempFolder() + "/" + firstName;
  Archive archive(nullptr);
  if (!archive.Open(path.c_str(), nullptr, false, false) || !archive.OpenAsArchive(false))
    return result;
  // ReadNextHeader returns 0 when no header could be read, so there is nothing to copy.
  if (archive.ReadNextHeader() == 0) return result;
  // nextOffset is the end of the entry's packed data, so stepping back by the packed size reaches
  // its first byte.
  archive.Seek(archive.nextOffset - static_cast<int64_t>(archive.fileHeader.fullPackedSize), 0);
  std::vector<uint8_t> buffer(size + 1);
  UnpackIO io;
  io.ResetCounters();
  io.SetMemoryTarget(buffer.data(), size);
  // The target is set only after the counters and the memory target, and every field is filled in
  // before CopyStored runs.
  io.SetTarget(&archive, nullptr);
  io.command = 'X';
  io.packedLeft = static_cast<int64_t>(archive.fileHeader.fullPackedSize);
  // With SplitAfter set, running out of packedLeft makes CopyStored switch to the next volume
  // rather than stop.
  io.continueInNextVolume = (archive.fileHeader.flags & SplitAfterFlag) != 0;
  io.archiveSize = archive.Length();
  io.CopyStored(static_cast<int64_t>(size));
  result.data.assign(reinterpret_cast<char*>(buffer.data()), io.unpackedWritten);
  // The running CRC is kept complemented, so inverting it gives the value that Crc32 returns.
  result.crc = ~io.unpackedCrc;
  result.ok = !io.nextVolumeMissing;
  return result;
}

// The content is 56 bytes. The tests cut it at offsets 10 and 30, or at 25, so each piece lies in
// a different volume.
const std::string kContent = "The quick brown fox jumps over the lazy dog, twice over.";

TEST(ArchiveVolumeSwitchTest, StoredEntryAcrossThreeVolumes) {
  ScopedFakeUi fake;
  std::string a = kContent.substr(0, 10), b = kContent.substr(10, 20), c = kContent.substr(30);
  WriteTemp("three.part1.quz", VolumeWith(kContent, a, true, false));
  WriteTemp("three.part2.quz", VolumeWith(kContent, b, false, false));
  WriteTemp("three.part3.quz", VolumeWith(kContent, c, false, true));
  VolumeRead read = ReadAcross("three.part1.quz", kContent.size());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.data, kContent);
  EXPECT_EQ(read.crc, Crc32(reinterpret_cast<const uint8_t*>(kContent.data()), kContent.size()));
  EXPECT_EQ(errorState.code, 0);
  // Exactly one "Extracting from" line is expected per volume switched to, and nothing else is
  // logged.
  EXPECT_EQ(fake.ui.Transcript(),
            "Extracting from three.part2.quz\nExtracting from three.part3.quz\n");
}

// The first piece stores a wrong CRC. The mismatch is logged, but the data still arrives whole and
// the error code stays 0.
TEST(ArchiveVolumeSwitchTest, PackedCrcMismatchIsReportedAndReadingGoesOn) {
  ScopedFakeUi fake;
  std::string a = kContent.substr(0, 25), b = kContent.substr(25);
  WriteTemp("pcrc.part1.quz", VolumeWith(kContent, a, true, false, kVolumeMain, true));
  WriteTemp("pcrc.part2.quz", VolumeWith(kContent, b, false, true));
  VolumeRead read = ReadAcross("pcrc.part1.quz", kContent.size());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.data, kContent);
  EXPECT_TRUE(HasLine(fake.ui, "Packed data CRC failed in big.bin")) << fake.ui.Transcript();
  EXPECT_EQ(errorState.code, 0);
}

TEST(ArchiveVolumeSwitchTest, OldNamingFallbackFindsTheNextVolume) {
  ScopedFakeUi fake;
  // The first volume says new naming, but the second exists only as .q00.
  std::string a = kContent.substr(0, 25), b = kContent.substr(25);
  WriteTemp("fallback.part1.quz", VolumeWith(kContent, a, true, false));
  WriteTemp("fallback.part1.q00", VolumeWith(kContent, b, false, true));
  VolumeRead read = ReadAcross("fallback.part1.quz", kContent.size());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.data, kContent);
  EXPECT_TRUE(fake.ui.volumeQuestions.empty());
}

TEST(ArchiveVolumeSwitchTest, MissingVolumeIsAskedForThenGivenUp) {
  ScopedFakeUi fake;
  std::string a = kContent.substr(0, 25);
  WriteTemp("missing.part1.quz", VolumeWith(kContent, a, true, false));
  // First answer: a name that does not exist either; then no answer (cancel).
  fake.ui.volumeAnswers.push_back({true, TempFolder() + "/nowhere.quz"});
  VolumeRead read = ReadAcross("missing.part1.quz", kContent.size());
  EXPECT_FALSE(read.ok);
  // The read that failed to cross gives -1: its bytes never reach the output.
  EXPECT_EQ(read.data, "");
  // The questions are recorded in order: first the computed part2 name, then the name the user
  // answered with.
  ASSERT_EQ(fake.ui.volumeQuestions.size(), 2u);
  EXPECT_EQ(fake.ui.volumeQuestions[0], TempFolder() + "/missing.part2.quz");
  EXPECT_EQ(fake.ui.volumeQuestions[1], TempFolder() + "/nowhere.quz");
  EXPECT_TRUE(HasLine(fake.ui, "The required volume is absent")) << fake.ui.Transcript();
}

TEST(ArchiveVolumeSwitchTest, GivingUpReopensThePreviousVolumeWhereItWas) {
  ScopedFakeUi fake;
  WriteTemp("giveup.part1.quz", VolumeWith(kContent, kContent.substr(0, 25), true, false));
  std::string path = TempFolder() + "/giveup.part1.quz";
  Archive archive(nullptr);
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr, false, false));
  ASSERT_TRUE(archive.OpenAsArchive(false));
  ASSERT_NE(archive.ReadNextHeader(), 0u);
  int64_t position = archive.Tell();
  // No next volume exists and no answer is queued, so the switch fails. The archive stays open on
  // the same file at the same offset.
  EXPECT_FALSE(SwitchToNextVolume(archive, nullptr, 'X'));
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_STREQ(archive.name, path.c_str());
  EXPECT_EQ(archive.Tell(), position);
}

TEST(ArchiveVolumeSwitchTest, UserSuppliedNameIsUsed) {
  ScopedFakeUi fake;
  std::string a = kContent.substr(0, 25), b = kContent.substr(25);
  WriteTemp("asked.part1.quz", VolumeWith(kContent, a, true, false));
  WriteTemp("elsewhere.bin", VolumeWith(kContent, b, false, true));
  fake.ui.volumeAnswers.push_back({true, TempFolder() + "/elsewhere.bin"});
  VolumeRead read = ReadAcross("asked.part1.quz", kContent.size());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.data, kContent);
}

TEST(ArchiveVolumeSwitchTest, EndBlockWithNextVolumeMovesToTheFirstHeader) {
  ScopedFakeUi fake;
  // The extraction loop changes volume at an end block without a pipeline.
  std::string a = kContent.substr(0, 25), b = kContent.substr(25);
  WriteTemp("walk.part1.quz", VolumeWith(kContent, a, true, false));
  WriteTemp("walk.part2.quz", VolumeWith(kContent, b, false, true));
  std::string path = TempFolder() + "/walk.part1.quz";
  Archive archive(nullptr);
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr, false, false));
  ASSERT_TRUE(archive.OpenAsArchive(false));
  // The search walks past the file header to the end block. That end block carries NextVolumeFlag
  // because this is not the last volume.
  ASSERT_NE(archive.FindBlockOfType(0x7B), 0u);
  ASSERT_TRUE(archive.endHeader.flags & NextVolumeFlag);
  ASSERT_TRUE(SwitchToNextVolume(archive, nullptr, 'X'));
  EXPECT_EQ(archive.lastBlockType, 0x74);
  EXPECT_EQ(archive.fileHeader.flags & (SplitBeforeFlag | SplitAfterFlag), SplitBeforeFlag);
  // After the switch, the header of the continuing piece has been read, and the position is at its
  // data: nextOffset minus the 31-byte piece.
  EXPECT_EQ(archive.Tell(), archive.nextOffset - static_cast<int64_t>(b.size()));
}

// The second volume is 64 'x' bytes, not an archive. Crossing into it ends the process with exit
// code 2.
TEST(ArchiveVolumeSwitchDeathTest, NextVolumeThatIsNoArchiveEndsTheRunWithCode2) {
  WriteTemp("bad.part1.quz", VolumeWith(kContent, kContent.substr(0, 25), true, false));
  WriteTemp("bad.part2.quz", Bytes(64, 'x'));
  EXPECT_EXIT(ReadAcross("bad.part1.quz", kContent.size()), ::testing::ExitedWithCode(2), "");
}

}  // namespace
