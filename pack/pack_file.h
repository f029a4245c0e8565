// One archive or volume file being written: sequential writes with a tracked
// position, and rewrites of earlier bytes (headers whose sizes and CRCs are known
// only after their data).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/os.h"

class PackOutputFile {
 public:
  PackOutputFile() = default;
  ~PackOutputFile() { Close(); }
  PackOutputFile(const PackOutputFile&) = delete;
  PackOutputFile& operator=(const PackOutputFile&) = delete;

  bool Create(const std::u16string& name);
  // A new file beside `target` under a free name of its own (exclusive create);
  // the name chosen goes to `temporary`. The files made so are removed by an
  // interrupt until Untrack, and only their owner can open them until
  // GiveNewFileMode.
  bool CreateTemporary(const std::u16string& target, std::u16string& temporary);
  // The permissions of any new file of the user's (the umask's), for a file
  // that is complete: set on the open file, before it takes its name.
  void GiveNewFileMode();
  void Untrack();
  bool Write(const uint8_t* data, uint64_t size);
  bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
  // Overwrites bytes at `offset` (before the current end) and returns to the end.
  bool WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes);
  // Reads `size` bytes at `offset` back (the file is opened for reading too) and
  // returns to the end; false unless all of them were read.
  bool ReadAt(uint64_t offset, uint8_t* buffer, uint32_t size);
  // Drops everything from `offset` on (an entry given up before it left its volume).
  bool TruncateAt(uint64_t offset);
  bool Close();
  bool IsOpen() const { return handle != kInvalidHandle; }
  uint64_t Position() const { return position; }

 private:
  bool SeekTo(uint64_t offset);

  OsHandle handle = kInvalidHandle;
  uint64_t position = 0;
  std::vector<int> trackSlots;  // every temporary file created, until Untrack
};

// Reads an input file in blocks.
class PackInputFile {
 public:
  PackInputFile() = default;
  ~PackInputFile() { Close(); }
  PackInputFile(const PackInputFile&) = delete;
  PackInputFile& operator=(const PackInputFile&) = delete;

  bool Open(const std::u16string& name);
  // Bytes read, 0 at the end, -1 on a read error.
  int64_t Read(uint8_t* buffer, uint32_t size);
  // Back to the first byte.
  bool Rewind();
  void Close();

 private:
  OsHandle handle = kInvalidHandle;
};
