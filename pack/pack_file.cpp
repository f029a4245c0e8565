/*
 * Wraps OS file handles for archive output and entry input. PackOutputFile keeps `position` as the
 * end of what Write appended, and WriteAt and ReadAt seek away and back to it, so sequential
 * writes carry on unaffected. TruncateAt moves that end back. CreateTemporary registers each file
 * it makes in trackSlots until Untrack releases them.
 */
#include "pack/pack_file.h"

#include "platform/unix_mode.h"

bool PackOutputFile::Create(const std::u16string& name) {
  Close();
  handle = OsCreateFileW(name.c_str(), kGenericRead | kGenericWrite, kFileShareRead, kCreateAlways, 0);
  position = 0;
  return handle != kInvalidHandle;
}

bool PackOutputFile::CreateTemporary(const std::u16string& target, std::u16string& temporary) {
  Close();
  // counter is shared by every instance and advances on each attempt, so two calls within the same
  // tick still try different names.
  static uint32_t counter = 0;
  uint32_t seed = OsGetTickCount() * 2654435761u;
  for (int attempt = 0; attempt < 100; attempt++) {
    uint32_t number = seed + counter++;
    std::u16string name = target + u".~";
    // Eight hex digits, most significant first: 0x1a2b3c4d gives target.~1a2b3c4d.tmp.
    for (int shift = 28; shift >= 0; shift -= 4) name += u"0123456789abcdef"[(number >> shift) & 15];
    name += u".tmp";
    // An interrupt between the create and the tracking would leave the file.
    OsDeferInterrupts();
    handle = OsCreateFileW(name.c_str(), kGenericRead | kGenericWrite, kFileShareRead, kCreateNew,
                           kFileFlagPrivate);
    if (handle != kInvalidHandle) {
      position = 0;
      temporary = name;
      trackSlots.push_back(OsTrackTemporary(handle, nullptr, name.c_str()));
      OsAllowInterrupts();
      return true;
    }
    uint32_t error = OsGetLastError();
    OsAllowInterrupts();
    // Only a name collision leads to another try; any other error ends the call at once.
    if (error != kErrorFileExists && error != kErrorAlreadyExists) return false;
  }
  return false;
}

void PackOutputFile::Untrack() {
  for (int slot : trackSlots) OsUntrackTemporary(slot);
  trackSlots.clear();
}

bool PackOutputFile::Write(const uint8_t* data, uint64_t size) {
  while (size > 0) {
    // The write call takes 32-bit sizes; 1 GiB steps keep well inside them.
    uint32_t step = size > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(size);
    uint32_t done = 0;
    // A short write fails the call, and position then counts only the whole steps written before
    // it.
    if (!OsWriteFile(handle, data, step, &done) || done != step) return false;
    data += step;
    size -= step;
    position += step;
  }
  return true;
}

bool PackOutputFile::SeekTo(uint64_t offset) {
  int32_t high = static_cast<int32_t>(offset >> 32);
  OsSetLastError(kErrorSuccess);
  uint32_t low = OsSetFilePointer(handle, static_cast<int32_t>(static_cast<uint32_t>(offset)),
                                  &high, kFileBegin);
  // A low half equal to kInvalidSetFilePointer can be a real offset, so only a changed last error
  // marks failure; this is why the error is cleared first.
  return !(low == kInvalidSetFilePointer && OsGetLastError() != kErrorSuccess);
}

bool PackOutputFile::WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
  uint64_t end = position;
  if (!SeekTo(offset)) return false;
  uint32_t done = 0;
  bool ok = OsWriteFile(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &done) &&
            done == bytes.size();
  // Seeks back to the saved end even after a failed write, so later Writes still append.
  return SeekTo(end) && ok;
}

bool PackOutputFile::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t size) {
  uint64_t end = position;
  if (!SeekTo(offset)) return false;
  bool ok = true;
  while (ok && size > 0) {
    uint32_t done = 0;
    // done == 0 means the file ended early; requiring bytes on each round makes that a failure
    // instead of an endless loop.
    ok = OsReadFile(handle, buffer, size, &done) && done > 0;
    buffer += done;
    size -= done;
  }
  return SeekTo(end) && ok;
}

bool PackOutputFile::TruncateAt(uint64_t offset) {
  if (!SeekTo(offset) || !OsSetEndOfFile(handle)) return false;
  // position follows the new end, so the next Write lands at `offset`.
  position = offset;
  return true;
}

void PackOutputFile::GiveNewFileMode() {
  if (handle != kInvalidHandle) SetFinalMode(handle, kAttrArchive, 0);
}

bool PackOutputFile::Close() {
  // Closing a file that is not open succeeds.
  if (handle == kInvalidHandle) return true;
  bool ok = OsCloseHandle(handle);
  handle = kInvalidHandle;
  return ok;
}

bool PackInputFile::Open(const std::u16string& name) {
  Close();
  handle = OsCreateFileW(name.c_str(), kGenericRead, kFileShareRead | kFileShareWrite,
                         kOpenExisting, kFileFlagSequentialScan);
  return handle != kInvalidHandle;
}

int64_t PackInputFile::Read(uint8_t* buffer, uint32_t size) {
  uint32_t done = 0;
  if (!OsReadFile(handle, buffer, size, &done)) return -1;
  return done;
}

bool PackInputFile::Rewind() {
  int32_t high = 0;
  OsSetLastError(kErrorSuccess);
  uint32_t low = OsSetFilePointer(handle, 0, &high, kFileBegin);
  return !(low == kInvalidSetFilePointer && OsGetLastError() != kErrorSuccess);
}

void PackInputFile::Close() {
  if (handle != kInvalidHandle) OsCloseHandle(handle);
  handle = kInvalidHandle;
}
