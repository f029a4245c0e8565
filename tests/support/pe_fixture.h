// Small Windows program files (PE) built in memory for the resource writer's
// tests: a code section, the resource section and, after it, a section of base
// relocations or one of data, optionally followed by appended bytes.
#pragma once
#include <stdint.h>

#include <vector>

enum class AfterResources {
  kNothing,      // the resources are the last section
  kRelocations,  // base relocations, which may move
  kData,         // data the TLS directory points into, which may not move
};

struct PeFixtureOptions {
  bool plus = false;  // PE32+ (64-bit) rather than PE32
  AfterResources after = AfterResources::kRelocations;
  std::vector<uint8_t> overlay;     // bytes after the last section
  std::vector<uint8_t> signature;   // a certificate table after the overlay
};

// The layout: headers 0x400 bytes, .text at RVA 0x1000 (file 0x400), .rsrc at
// RVA 0x2000 (file 0x600, an empty resource directory), then the section of
// `after` at RVA 0x3000 (file 0x800), each 0x200 bytes in the file.
std::vector<uint8_t> MakePeFixture(const PeFixtureOptions& options);

// Fields of a PE file for the checks.
struct PeSectionView {
  char name[9];
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};
struct PeView {
  uint32_t sizeOfImage = 0;
  uint32_t checksum = 0;
  uint32_t checksumOffset = 0;
  uint32_t sectionAlignment = 0, fileAlignment = 0;
  uint32_t directoryRva[16] = {}, directorySize[16] = {};
  std::vector<PeSectionView> sections;
};
PeView ViewPe(const std::vector<uint8_t>& file);
