/*
 * Builds a small PE image in memory for tests and reads back the header fields those tests check.
 * MakePeFixture writes the headers, a section table of two or three entries and the raw sections
 * at fixed offsets, then appends the overlay and an optional certificate table. ViewPe follows the
 * same structure from the offset stored at 0x3C, so it also reads files the writer under test has
 * rewritten.
 */
#include "support/pe_fixture.h"

#include <string.h>

#include "platform/byte_order.h"

namespace {

// The PE signature follows the 64-byte DOS header, the 20-byte COFF header follows its 4 bytes,
// and the optional header follows the COFF header.
constexpr uint32_t kPeOffset = 0x40;
constexpr uint32_t kCoffOffset = kPeOffset + 4;
constexpr uint32_t kOptionalOffset = kCoffOffset + 20;

// Writes one 40-byte section table entry; the name is copied without its terminator, and the rest
// of the 8-byte field stays zero from the buffer's initial fill.
void PutSection(std::vector<uint8_t>& file, uint32_t at, const char* name, uint32_t virtualSize,
                uint32_t rva, uint32_t rawSize, uint32_t rawPointer, uint32_t characteristics) {
  memcpy(file.data() + at, name, strlen(name));
  StoreLe32(file.data() + at + 8, virtualSize);
  StoreLe32(file.data() + at + 12, rva);
  StoreLe32(file.data() + at + 16, rawSize);
  StoreLe32(file.data() + at + 20, rawPointer);
  StoreLe32(file.data() + at + 36, characteristics);
}

}  // namespace

std::vector<uint8_t> MakePeFixture(const PeFixtureOptions& options) {
  // With kNothing only .text and .rsrc exist; the file holds 0x400 header bytes plus 0x200 per
  // section, e.g. 0xA00 for three.
  const uint32_t sectionCount = options.after == AfterResources::kNothing ? 2 : 3;
  // The fixed part of the optional header (96 or 112 bytes) plus 16 data directories of 8 bytes
  // gives 224 for PE32 and 240 for PE32+.
  const uint16_t optionalSize = options.plus ? 240 : 224;
  const uint32_t directories = kOptionalOffset + (options.plus ? 112 : 96);
  std::vector<uint8_t> file(0x400 + 0x200 * sectionCount, 0);
  file[0] = 'M';
  file[1] = 'Z';
  StoreLe32(file.data() + 0x3C, kPeOffset);
  memcpy(file.data() + kPeOffset, "PE\0\0", 4);
  StoreLe16(file.data() + kCoffOffset, options.plus ? 0x8664 : 0x14C);
  StoreLe16(file.data() + kCoffOffset + 2, static_cast<uint16_t>(sectionCount));
  StoreLe16(file.data() + kCoffOffset + 16, optionalSize);
  StoreLe16(file.data() + kCoffOffset + 18, 0x0102);
  uint8_t* optional = file.data() + kOptionalOffset;
  StoreLe16(optional, options.plus ? 0x20B : 0x10B);
  StoreLe32(optional + 8, 0x200 * (sectionCount - 1));  // initialized data
  StoreLe32(optional + 16, 0x1000);                     // entry point
  StoreLe32(optional + 32, 0x1000);
  StoreLe32(optional + 36, 0x200);
  // One 0x1000 page for the headers and one per section, e.g. 0x4000 with three sections; offset
  // 60 then holds the 0x400 header size.
  StoreLe32(optional + 56, 0x1000 * (sectionCount + 1));
  StoreLe32(optional + 60, 0x400);
  StoreLe16(optional + 68, 2);  // GUI
  // The directory count occupies the 4 bytes just before the directory array; ViewPe always reads
  // 16 entries.
  StoreLe32(optional + (options.plus ? 108 : 92), 16);
  const uint32_t table = kOptionalOffset + optionalSize;
  PutSection(file, table, ".text", 0x10, 0x1000, 0x200, 0x400, 0x60000020);
  file[0x400] = 0xC3;
  PutSection(file, table + 40, ".rsrc", 16, 0x2000, 0x200, 0x600, 0x40000040);
  // Directory entry 2 points at the .rsrc RVA with 16 bytes, an empty resource directory left zero
  // by the fill.
  StoreLe32(file.data() + directories + 8 * 2, 0x2000);
  StoreLe32(file.data() + directories + 8 * 2 + 4, 16);
  if (options.after == AfterResources::kRelocations) {
    // One block: page 0x1000, two entries.
    PutSection(file, table + 80, ".reloc", 12, 0x3000, 0x200, 0x800, 0x42000040);
    // The block header is the page RVA and a block size of 12: 8 header bytes plus two 2-byte
    // entries, each with the type in its high four bits and the page offset (4 and 8) in the low
    // twelve.
    StoreLe32(file.data() + 0x800, 0x1000);
    StoreLe32(file.data() + 0x804, 12);
    StoreLe16(file.data() + 0x808, 0x3004);
    StoreLe16(file.data() + 0x80A, 0x3008);
    StoreLe32(file.data() + directories + 8 * 5, 0x3000);
    StoreLe32(file.data() + directories + 8 * 5 + 4, 12);
  } else if (options.after == AfterResources::kData) {
    PutSection(file, table + 80, ".tls", 0x18, 0x3000, 0x200, 0x800, 0xC0000040);
    memset(file.data() + 0x800, 0x5A, 0x18);
    StoreLe32(file.data() + directories + 8 * 9, 0x3000);
    StoreLe32(file.data() + directories + 8 * 9 + 4, 0x18);
  }
  file.insert(file.end(), options.overlay.begin(), options.overlay.end());
  if (!options.signature.empty()) {
    // Entry 4 holds a file offset rather than an RVA: the file size after the overlay, which is
    // where the signature starts.
    StoreLe32(file.data() + directories + 8 * 4, static_cast<uint32_t>(file.size()));
    StoreLe32(file.data() + directories + 8 * 4 + 4, static_cast<uint32_t>(options.signature.size()));
    file.insert(file.end(), options.signature.begin(), options.signature.end());
  }
  return file;
}

PeView ViewPe(const std::vector<uint8_t>& file) {
  PeView view;
  uint32_t pe = LoadLe32(file.data() + 0x3C);
  // The section table is located from the optional header size stored in the file, not from the
  // PE32 or PE32+ magic.
  uint32_t optional = pe + 24;
  bool plus = LoadLe16(file.data() + optional) == 0x20B;
  uint16_t count = LoadLe16(file.data() + pe + 6);
  uint16_t optionalSize = LoadLe16(file.data() + pe + 20);
  view.sectionAlignment = LoadLe32(file.data() + optional + 32);
  view.fileAlignment = LoadLe32(file.data() + optional + 36);
  view.sizeOfImage = LoadLe32(file.data() + optional + 56);
  view.checksumOffset = optional + 64;
  view.checksum = LoadLe32(file.data() + optional + 64);
  uint32_t directories = optional + (plus ? 112 : 96);
  for (int i = 0; i < 16; i++) {
    view.directoryRva[i] = LoadLe32(file.data() + directories + 8 * i);
    view.directorySize[i] = LoadLe32(file.data() + directories + 8 * i + 4);
  }
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* p = file.data() + optional + optionalSize + 40 * i;
    PeSectionView section = {};
    // name has 9 bytes and section is zero-initialised, so a full 8-character name still ends in a
    // terminator.
    memcpy(section.name, p, 8);
    section.virtualSize = LoadLe32(p + 8);
    section.virtualAddress = LoadLe32(p + 12);
    section.rawSize = LoadLe32(p + 16);
    section.rawPointer = LoadLe32(p + 20);
    view.sections.push_back(section);
  }
  return view;
}
