// Filter definitions as the writer puts them into an LZ block: the bytes that follow
// literal symbol 257 (first byte with flags and length code, the optional length
// bytes, the body), and a mirror of the reader's filter catalogue that decides
// which of the optional fields a definition needs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

// Every field of one definition, written as given.
struct FilterDefinitionFields {
  bool writeNumber = true;       // flag 0x80; without it the reader takes its last index
  uint32_t catalogueNumber = 1;  // 0 empties the reader's catalogue, k + 1 names entry k
  uint32_t blockStart = 0;       // from the decode position at which symbol 257 is read
  bool writeLength = true;       // flag 0x20; without it the entry's last length is used
  uint32_t blockLength = 0;
  uint8_t registerMask = 0;      // flag 0x10 when non-zero: bit i means Ri follows
  uint32_t registers[7] = {};
  const uint8_t* code = nullptr;  // bytecode, for a definition that adds a catalogue entry
  uint32_t codeSize = 0;
  bool writeGlobal = false;       // flag 0x08: bytes for the global area after its fixed part
  const uint8_t* globalData = nullptr;
  uint32_t globalSize = 0;
};

// The complete bytes after symbol 257, or an empty vector when the reader would
// refuse the definition (bytecode of 0 or 0x10000 bytes and more, global data over
// 0x1FC0 bytes, or a body that runs into the end of the reader's 32 KB buffer).
std::vector<uint8_t> FilterDefinitionBytes(const FilterDefinitionFields& d);

// What the reader knows about earlier definitions: one catalogue entry per distinct
// bytecode, the block length of each entry's last use, and the index of the last
// definition. The reader keeps all of it across the entries of a solid stream and
// drops it at every non-solid entry; call Reset there.
class FilterCatalogue {
 public:
  void Reset();

  // Definition of one application of `code` (a standard filter's bytecode) to
  // `blockLength` bytes starting `blockStart` bytes after the decode position. The
  // bytecode goes out once, when its entry is added; later uses name the entry, or
  // leave the number out when it is the last one used, and leave the length out
  // when it equals that entry's last one. Registers in `registerMask` are written
  // unless the reader sets the same value by itself (R0..R2 = 0, R3 = 0x3C000,
  // R4 = the block length); `registers` holds R0..R6 and is read only when the mask
  // is non-zero. Definitions must be made in the order they appear in the stream.
  // Updates the mirror; empty (mirror unchanged) when the definition cannot be made.
  std::vector<uint8_t> Define(const uint8_t* code, uint32_t codeSize, uint32_t blockStart,
                              uint32_t blockLength, uint8_t registerMask = 0,
                              const uint32_t* registers = nullptr);

  size_t EntryCount() const { return entries.size(); }

 private:
  std::vector<std::vector<uint8_t>> entries;  // bytecode of each catalogue entry
  std::vector<uint32_t> lastLengths;
  uint32_t lastIndex = 0;
};
