// The PE resource writer: resources written are read back as they were, the
// sections after the resources move (or stop the growth) as the loader needs,
// appended data survive, a signature goes, the checksum is the PE image
// checksum, and damaged files are refused with a reason. The script test
// cli_branding.sh checks the same against an independent PE reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pack/pe_resources.h"
#include "platform/byte_order.h"
#include "support/pe_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Deterministic pseudo-random bytes, the low byte of each mt19937 draw: the same size and seed
// always give the same content, so the tests can compare data by value.
Bytes Pattern(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// A resource keyed by numbers only; the text parts of type and name stay empty and the code page
// keeps its default.
PeResource Resource(uint16_t type, uint16_t name, uint16_t language, Bytes data) {
  PeResource resource;
  resource.type.number = type;
  resource.name.number = name;
  resource.language = language;
  resource.data = std::move(data);
  return resource;
}

// A resource keyed by strings; the number parts of type and name keep their defaults.
PeResource Named(std::u16string type, std::u16string name, uint16_t language, Bytes data) {
  PeResource resource;
  resource.type.text = std::move(type);
  resource.name.text = std::move(name);
  resource.language = language;
  resource.data = std::move(data);
  return resource;
}

// Builds the key string the tests compare on, such as "16/1/1033 cp1252 372 bytes"; named parts
// are narrowed by cutting each UTF-16 unit to a char, so only ASCII names print as written.
std::string Describe(const PeResource& r) {
  std::string out;
  for (const ResourceName* n : {&r.type, &r.name}) {
    out += n->IsNamed() ? std::string(n->text.begin(), n->text.end()) : std::to_string(n->number);
    out += "/";
  }
  return out + std::to_string(r.language) + " cp" + std::to_string(r.codePage) + " " +
         std::to_string(r.data.size()) + " bytes";
}

// The image checksum as the field's reference describes it: 16-bit words
// summed, the carry folded after every addition, plus the length.
uint32_t ReferenceChecksum(Bytes file, uint64_t field) {
  // The file is taken by value, so the zeroing and padding below leave the caller's bytes alone;
  // the length is kept first because the unpadded length is what gets added at the end.
  const size_t length = file.size();
  // Only the field bytes that lie inside the file are zeroed, so a field partly or wholly past the
  // end (as field = size + 10 below) zeroes less or nothing.
  for (uint64_t i = field; i < field + 4 && i < length; i++) file[i] = 0;
  // An odd length gets a zero pad byte, so the last byte becomes the low half of a final word.
  if (length & 1) file.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    sum += file[i] | (file[i + 1] << 8);
    // Folding after every addition keeps the sum within 17 bits, so it cannot overflow: 0xFFFF +
    // 0x0002 = 0x10001 folds to 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<uint32_t>(length);
}

// Sections follow each other in memory without gaps, as the loader demands, and
// the image size ends with the last one.
void ExpectAdjacentSections(const PeView& view) {
  ASSERT_FALSE(view.sections.empty());
  for (size_t i = 1; i < view.sections.size(); i++) {
    const PeSectionView& before = view.sections[i - 1];
    // Rounds the previous section's size up to the alignment with a mask, which holds only for a
    // power of two: virtual address 0x2000, size 0x1234 and alignment 0x1000 give an end of
    // 0x4000.
    uint32_t end = before.virtualAddress + ((before.virtualSize + view.sectionAlignment - 1) &
                                            ~(view.sectionAlignment - 1));
    EXPECT_EQ(view.sections[i].virtualAddress, end) << view.sections[i].name;
  }
  const PeSectionView& last = view.sections.back();
  EXPECT_EQ(view.sizeOfImage,
            last.virtualAddress + ((last.virtualSize + view.sectionAlignment - 1) & ~(view.sectionAlignment - 1)));
}

// Six resources mixing named and numbered keys, two languages under one bitmap key, an empty and
// an odd-length block and a non-zero code page; bitmapSize sets the one resource large enough to
// grow the section.
std::vector<PeResource> SampleResources(size_t bitmapSize) {
  Bytes odd = Pattern(7, 3);
  std::vector<PeResource> resources = {
      Resource(kResourceVersion, 1, 0x0409, Pattern(372, 1)),
      Named(u"DIALOGS", u"ZED", 0x0407, Pattern(40, 4)),
      Resource(kResourceBitmap, 101, 0x0409, Pattern(bitmapSize, 2)),
      Named(u"DIALOGS", u"ALPHA", 0x0409, odd),
      Resource(kResourceBitmap, 101, 0x0407, Bytes()),
      Resource(kResourceIcon, 2, 0x0409, Pattern(33, 5)),
  };
  resources[1].type.text.clear();
  // The type becomes the number 5 while the name stays "ZED", giving the mixed key "5/ZED/1031"
  // expected below.
  resources[1].type.number = 5;  // a number type with a named resource
  resources[0].codePage = 1252;
  return resources;
}

TEST(PeResources, ResourcesWrittenAreReadBackInTheLoadersOrder) {
  // Runs once on a 32-bit fixture and once on a PE32+ one.
  for (bool plus : {false, true}) {
    PeFixtureOptions options;
    options.plus = plus;
    Bytes file = MakePeFixture(options);
    std::vector<PeResource> given = SampleResources(1000);
    // An empty string means success; any other return is the reason for refusal.
    ASSERT_EQ(WritePeResources(file, given), "");
    std::vector<PeResource> read;
    ASSERT_EQ(ReadPeResources(file, read), "");
    // Named before numbered, strings in order, then numbers ascending; languages ascending.
    std::vector<std::string> expected = {
        "DIALOGS/ALPHA/1033 cp0 7 bytes", "2/101/1031 cp0 0 bytes",  "2/101/1033 cp0 1000 bytes",
        "3/2/1033 cp0 33 bytes",          "5/ZED/1031 cp0 40 bytes", "16/1/1033 cp1252 372 bytes"};
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); i++) EXPECT_EQ(Describe(read[i]), expected[i]) << i;
    for (const PeResource& r : read) {
      // Read resources are matched to given ones by key, not by position, because the writer
      // reorders them; each match must carry the same data.
      auto same = std::find_if(given.begin(), given.end(), [&](const PeResource& g) {
        return Describe(g) == Describe(r);
      });
      ASSERT_NE(same, given.end()) << Describe(r);
      EXPECT_EQ(same->data, r.data) << Describe(r);
    }
  }
}

TEST(PeResources, TwoResourcesOfTheSameKeyAreRefused) {
  Bytes file = MakePeFixture(PeFixtureOptions());
  Bytes before = file;
  std::vector<PeResource> twice = {Resource(kResourceIcon, 1, 0x409, Bytes(4, 1)),
                                   Resource(kResourceIcon, 1, 0x409, Bytes(4, 2))};
  // Refusal returns a reason and leaves the file byte for byte as it was.
  EXPECT_NE(WritePeResources(file, twice).find("same type, name and language"), std::string::npos);
  EXPECT_EQ(file, before);
}

// Growing the resources past their page moves the base relocations after them
// (in memory and in the file) and the appended bytes; shrinking moves them back.
TEST(PeResources, RelocationsAfterTheResourcesMoveWithThem) {
  for (bool plus : {false, true}) {
    PeFixtureOptions options;
    options.plus = plus;
    options.overlay = Pattern(999, 9);
    Bytes file = MakePeFixture(options);
    // The twelve relocation bytes at file offset 0x800, expected afterwards at the relocation
    // section's new raw pointer.
    const Bytes relocations(file.begin() + 0x800, file.begin() + 0x80C);

    ASSERT_EQ(WritePeResources(file, SampleResources(9000)), "");
    PeView grown = ViewPe(file);
    ASSERT_EQ(grown.sections.size(), 3u);
    const PeSectionView& rsrc = grown.sections[1];
    const PeSectionView& reloc = grown.sections[2];
    // Data directory 2 is the resource table and 5 the base relocations, as the PE format numbers
    // them.
    EXPECT_EQ(grown.directoryRva[2], 0x2000u);
    EXPECT_EQ(grown.directorySize[2], rsrc.virtualSize);
    EXPECT_GT(rsrc.virtualSize, 9000u);
    EXPECT_EQ(rsrc.rawSize % 0x200, 0u);
    EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
    EXPECT_EQ(reloc.virtualAddress, 0x5000u);
    EXPECT_EQ(grown.directoryRva[5], 0x5000u);
    EXPECT_EQ(grown.directorySize[5], 12u);
    // The relocation data follow the resource data in the file with no gap.
    EXPECT_EQ(reloc.rawPointer, rsrc.rawPointer + rsrc.rawSize);
    EXPECT_EQ(Bytes(file.begin() + reloc.rawPointer, file.begin() + reloc.rawPointer + 12), relocations);
    ExpectAdjacentSections(grown);
    // The file ends with the relocation data followed by the unchanged 999-byte overlay.
    ASSERT_EQ(file.size(), reloc.rawPointer + reloc.rawSize + options.overlay.size());
    EXPECT_EQ(Bytes(file.end() - 999, file.end()), options.overlay);
    EXPECT_EQ(grown.checksum, ReferenceChecksum(file, grown.checksumOffset));

    // One 10-byte icon fits in a single page, so the relocations return to 0x3000 and the resource
    // data to one 0x200 file unit.
    ASSERT_EQ(WritePeResources(file, {Resource(kResourceIcon, 1, 0x409, Bytes(10, 1))}), "");
    PeView shrunk = ViewPe(file);
    EXPECT_EQ(shrunk.sections[2].virtualAddress, 0x3000u);
    EXPECT_EQ(shrunk.directoryRva[5], 0x3000u);
    EXPECT_EQ(shrunk.sections[1].rawSize, 0x200u);
    ExpectAdjacentSections(shrunk);
    EXPECT_EQ(Bytes(file.end() - 999, file.end()), options.overlay);
    EXPECT_EQ(shrunk.checksum, ReferenceChecksum(file, shrunk.checksumOffset));
  }
}

TEST(PeResources, LastSectionGrowsTheImage) {
  PeFixtureOptions options;
  // With nothing after the resources, growth extends the image and the file ends exactly with the
  // resource data.
  options.after = AfterResources::kNothing;
  Bytes file = MakePeFixture(options);
  ASSERT_EQ(WritePeResources(file, SampleResources(20000)), "");
  PeView view = ViewPe(file);
  ExpectAdjacentSections(view);
  EXPECT_EQ(file.size(), view.sections[1].rawPointer + view.sections[1].rawSize);
  std::vector<PeResource> read;
  ASSERT_EQ(ReadPeResources(file, read), "");
  EXPECT_EQ(read.size(), 6u);
}

// Data that code may address cannot move: the resources may grow only into the
// room before it, and a smaller section still reaches up to it.
TEST(PeResources, SectionThatCannotMoveBoundsTheResources) {
  PeFixtureOptions options;
  options.after = AfterResources::kData;
  Bytes file = MakePeFixture(options);
  const Bytes before = file;
  // The 0x18 bytes of the unmovable section, looked for again at its raw pointer after a write.
  const Bytes tls(file.begin() + 0x800, file.begin() + 0x818);
  // A 5000-byte bitmap needs more than the page before .tls, so the write is refused with that
  // section named and the file is left untouched.
  std::string problem = WritePeResources(file, SampleResources(5000));
  EXPECT_NE(problem.find("section .tls, which cannot be moved"), std::string::npos) << problem;
  EXPECT_EQ(file, before);

  ASSERT_EQ(WritePeResources(file, SampleResources(2000)), "");
  PeView view = ViewPe(file);
  EXPECT_EQ(view.sections[2].virtualAddress, 0x3000u);
  // The smaller resources still span the whole page up to .tls, keeping the sections adjacent
  // while .tls keeps its address.
  EXPECT_EQ(view.sections[1].virtualSize, 0x1000u);
  EXPECT_GT(view.sections[1].rawSize, 0x200u);
  EXPECT_EQ(view.sections[2].rawPointer, 0x600u + view.sections[1].rawSize);
  EXPECT_EQ(Bytes(file.begin() + view.sections[2].rawPointer, file.begin() + view.sections[2].rawPointer + 0x18), tls);
  // Data directory 9 (TLS) still points at the unmoved section.
  EXPECT_EQ(view.directoryRva[9], 0x3000u);
  ExpectAdjacentSections(view);
}

// A signature signs the old bytes: it is dropped, with its table at the end.
TEST(PeResources, SignatureOfTheOldFileIsDropped) {
  PeFixtureOptions options;
  options.overlay = Pattern(64, 1);
  options.signature = Pattern(600, 2);
  Bytes file = MakePeFixture(options);
  ASSERT_EQ(WritePeResources(file, SampleResources(100)), "");
  PeView view = ViewPe(file);
  // Directory 4, the certificate table, is cleared; the overlay stays the last 64 bytes, so the
  // signature bytes that followed it are gone.
  EXPECT_EQ(view.directoryRva[4], 0u);
  EXPECT_EQ(view.directorySize[4], 0u);
  EXPECT_EQ(Bytes(file.end() - 64, file.end()), options.overlay);
}

TEST(PeResources, ChecksumIsTheSameInAnyPieces) {
  std::mt19937 random(7);
  // Sizes 1 and 301 exercise the odd-length pad; fields at 0, at the odd offset 1, in the middle
  // and past the end exercise the zeroing limits.
  for (size_t size : {size_t(1), size_t(2), size_t(301), size_t(4096), size_t(70001)}) {
    Bytes file = Pattern(size, static_cast<uint32_t>(size));
    for (uint64_t field : {uint64_t(0), uint64_t(1), uint64_t(size / 2), uint64_t(size + 10)}) {
      Bytes zeroed = file;
      for (uint64_t i = field; i < field + 4 && i < size; i++) zeroed[i] = 0;
      uint32_t whole = ComputePeChecksum(file, field);
      EXPECT_EQ(whole, ReferenceChecksum(file, field)) << size << " " << field;
      // The field's bytes do not count.
      EXPECT_EQ(ComputePeChecksum(zeroed, field), whole);
      PeChecksum pieces(field);
      for (size_t at = 0; at < size;) {
        // Pieces of 0 to 8 bytes, zero and odd lengths included, split words across Add calls; the
        // total must still equal the one-pass result.
        size_t step = std::min<size_t>(size - at, random() % 9);
        pieces.Add(file.data() + at, step);
        at += step;
      }
      EXPECT_EQ(pieces.Finish(), whole) << size << " " << field;
    }
  }
}

// Byte edits of a fixture with resources, each of which must be refused with
// its reason (and no crash or hang).
TEST(PeResources, DamagedFilesAreRefused) {
  Bytes good = MakePeFixture(PeFixtureOptions());
  ASSERT_EQ(WritePeResources(good, SampleResources(100)), "");
  const PeView view = ViewPe(good);
  // The PE header offset is the 32-bit value at 0x3C of the MZ header.
  const size_t pe = LoadLe32(good.data() + 0x3C);
  // The section table follows the 4-byte signature, the 20-byte file header and the 224-byte PE32
  // optional header; each section header is 40 bytes, so table + 40 is .rsrc and table + 80 is
  // .reloc.
  const size_t table = pe + 24 + 224;
  const size_t rsrc = view.sections[1].rawPointer;
  struct Case {
    const char* what;
    size_t at;      // where to store `value` (32 bits), or the new size with `cut`
    uint32_t value;
    bool cut;
    const char* reason;
  } cases[] = {
      {"empty", 0, 0, true, "no MZ header"},
      {"not MZ", 0, 0x00005A4E, false, "no MZ header"},
      {"PE header beyond the file", 0x3C, 0x7FFFFFF0, false, "no PE header"},
      {"no PE signature", pe, 0x00004551, false, "no PE header"},
      {"unknown optional header", pe + 24, 0x0107, false, "unknown optional header"},
      {"odd section alignment", pe + 24 + 32, 0x1001, false, "alignment"},
      {"too many sections", pe + 6, 0x00020050, false, "section table"},
      {"section over the headers", table + 40 + 20, 0x200, false, "section .rsrc overlaps its headers"},
      {"section between pages", table + 80 + 12, 0x3500, false, "section .reloc is not aligned"},
      {"section beyond the file", table + 40 + 16, 0x10000, false, "ends after the file"},
      {"cut inside a section", rsrc + 0x100, 0, true, "ends after the file"},
      {"no resource directory", pe + 24 + 96 + 16, 0, false, "no resources"},
      {"resources inside a section", pe + 24 + 96 + 16, 0x2010, false, "share section"},
      {"directory entry beyond the section", rsrc + 16 + 4, 0x80007000, false, "outside the file"},
      {"data where a directory belongs", rsrc + 16 + 4, 0x00000018, false, "types, names and languages"},
      {"root as its own child", rsrc + 16 + 4, 0x80000000, false, "types, names and languages"},
      {"name string beyond the section", rsrc + 16, 0x80007000, false, "name lies outside"},
      {"more entries than the section holds", rsrc + 12, 0xFFFF0000, false, "outside the file"},
  };
  // Each case edits one 32-bit little-endian value or cuts the file, then reads and writes a fresh
  // copy.
  for (const Case& c : cases) {
    Bytes file = good;
    if (c.cut) {
      file.resize(c.at);
    } else {
      StoreLe32(file.data() + c.at, c.value);
    }
    std::vector<PeResource> read;
    std::string problem = ReadPeResources(file, read);
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    Bytes written = file;
    problem = WritePeResources(written, SampleResources(10));
    // A write may still succeed on some edits; only when it is refused must the buffer be left
    // unchanged.
    if (!problem.empty()) {
      EXPECT_EQ(written, file) << c.what;
    }
  }
}

}  // namespace
