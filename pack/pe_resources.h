// The resources of a Windows program (PE) file, read into a list and written
// back as a new resource section: what `quz a -sfx` uses to give an installer
// its author's icon, picture and version information. Works on bytes in memory,
// on any system; every function reports bad input as a reason, never a crash.
//
// Rewriting the section moves what follows it: sections after the resources
// shift in the file (and, when only the base relocations follow, in memory
// too), data after the last section (an appended table or archive) is kept
// after the new end, a signature is dropped (it no longer matches), and the
// header's sizes and checksum are made to match the new file.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Resource types used here.
constexpr uint16_t kResourceBitmap = 2;
constexpr uint16_t kResourceIcon = 3;
constexpr uint16_t kResourceGroupIcon = 14;
constexpr uint16_t kResourceVersion = 16;

// English (United States), the language of the module's own resources.
constexpr uint16_t kResourceLanguageEnglishUs = 0x0409;

// A resource's type or name: a number, or (when `text` is not empty) a string.
struct ResourceName {
  uint16_t number = 0;
  std::u16string text;

  bool IsNamed() const { return !text.empty(); }
  bool Is(uint16_t id) const { return text.empty() && number == id; }
};

struct PeResource {
  ResourceName type;
  ResourceName name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Reads every resource of `file` (type, name and language order). Empty on
// success, otherwise why the file cannot be read as a program with resources.
std::string ReadPeResources(const std::vector<uint8_t>& file, std::vector<PeResource>& resources);

// Replaces the resource section of `file` with one holding `resources` and fixes
// the headers (section sizes and places, the image size, the resource directory,
// the checksum). `file` is changed only on success; empty on success, otherwise
// why not.
std::string WritePeResources(std::vector<uint8_t>& file, const std::vector<PeResource>& resources);

// Where the header's checksum field of a PE file lies; false when `file` is no
// PE file.
bool FindPeChecksumField(const std::vector<uint8_t>& file, uint64_t* offset);

// The PE image checksum of a file streamed through Add in order: 16-bit
// little-endian words summed with the carries folded back, the checksum field
// itself counted as zero, plus the file's length.
class PeChecksum {
 public:
  explicit PeChecksum(uint64_t fieldOffset) : fieldOffset(fieldOffset) {}
  void Add(const uint8_t* data, size_t size);
  uint32_t Finish() const;

 private:
  uint64_t fieldOffset;
  uint64_t position = 0;
  uint64_t sum = 0;
  uint16_t pendingLow = 0;  // the low byte of a word split between two Add calls
};

// The checksum of the whole of `file`, whose field is at `fieldOffset`.
uint32_t ComputePeChecksum(const std::vector<uint8_t>& file, uint64_t fieldOffset);
