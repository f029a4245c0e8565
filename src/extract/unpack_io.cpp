#include "extract/unpack_io.h"

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "archive/archive.h"
#include "archive/volume.h"
#include "crypt/key_derivation.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "runtime/pump.h"
#include "platform/strings.h"

namespace {
// Stored entries are copied in blocks of this size; a multiple of 16, so that an
// encrypted block is never split between two reads. Every block costs a read, a
// write, a progress report and a pump check, so small blocks lose; a block that
// no longer fits the processor's second-level cache loses more, since the bytes
// are then fetched from memory again for the CRC and for the write. Measured
// with a 256 MiB stored entry (task-clock of quz x, least of 8 interleaved runs;
// cp 75 ms in the same runs): 64 KiB 80 ms, 128 KiB 69 ms, 256 KiB 65 ms,
// 512 KiB 66 ms, 1 MiB 74 ms (and the widest spread).
constexpr int kStoredBlockSize = 256 << 10;
}  // namespace

UnpackIO::UnpackIO() = default;
UnpackIO::~UnpackIO() { MemFree(storedBuffer); }

void UnpackIO::ResetCounters() {
  packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
}

void UnpackIO::SetTarget(Archive* archive, DiskFile* file) {
  if (archive != nullptr) source = archive;
  if (file != nullptr) destination = file;
}

void UnpackIO::SetMemoryTarget(uint8_t* buffer, size_t size) {
  memoryTargetOn = true;
  memoryArray = nullptr;
  memoryPosition = buffer;
  memoryRoom = buffer != nullptr ? size : 0;
}

void UnpackIO::SetGrowingMemoryTarget(ByteArray* array, uint64_t limit) {
  memoryTargetOn = true;
  memoryArray = array;
  memoryLimit = limit;
  memoryPosition = nullptr;
  memoryRoom = 0;
}

void UnpackIO::SetDecryption(int method, const WChar* password, const uint8_t* salt,
                             bool handsOff, bool oldOnly) {
  bool havePassword = password != nullptr && password[0] != 0;
  decryptionMethod = havePassword ? method : 0;
  // Keying an entry that is not decrypted would only cost a full key derivation
  // (262,144 SHA-1 rounds for every new salt) without any effect.
  if (decryptionMethod != 0) DeriveKeys(&decryptor, password, salt, handsOff, oldOnly, false);
}

int UnpackIO::ReadPacked(uint8_t* buffer, int count) {
  if (count <= 0) return 0;
  int total = 0;
  bool readFailed = false;
  for (;;) {
    int64_t chunk = count;
    int64_t left = packedLeft > 0 ? packedLeft : 0;
    if (left < chunk) chunk = left;
    if (source == nullptr || !source->IsOpen()) return -1;
    int32_t n = chunk > 0 ? source->Read(buffer + total, static_cast<uint32_t>(chunk)) : 0;
    if (n < 0) {
      readFailed = true;
      break;
    }
    const FileHeader* governing = serviceHeader != nullptr ? serviceHeader : &source->fileHeader;
    if ((governing->flags & SplitAfterFlag) != 0) packedCrc = Crc32Update(packedCrc, buffer + total, n);
    packedRead += n;
    total += n;
    count -= n;
    packedLeft -= n;
    if (packedLeft == 0 && continueInNextVolume) {
      if (!SwitchToNextVolume(*source, this, command)) {
        nextVolumeMissing = true;
        return -1;
      }
      if (count > 0) continue;
    }
    break;
  }
  if (source != nullptr) ReportProgress(archiveSize, source->headerOffset + packedRead);
  int result = -1;
  if (!readFailed) {
    result = total;
    // The caller's buffer has room for the rounding: an encrypted part is padded to
    // whole blocks, and a truncated one only decrypts to garbage (a CRC failure).
    if (decryptionMethod != 0) decryptor.DecryptCbc(buffer, (total + 15) & ~15, buffer);
  }
  PumpIfDue();
  return result;
}

void UnpackIO::WriteUnpacked(const uint8_t* data, size_t count) {
  if (memoryTargetOn && memoryArray != nullptr) {
    uint64_t used = memoryArray->Size();
    if (count <= memoryLimit - used) {
      memoryArray->Grow(count);
      if (count != 0) CopyBytes(memoryArray->Data() + used, data, count);
    }
  } else if (memoryTargetOn) {
    if (count <= memoryRoom) {
      if (count != 0) CopyBytes(memoryPosition, data, count);
      memoryPosition += count;
      memoryRoom -= count;
    }
  } else if (!testOnly && destination != nullptr) {
    // DiskFile writes take 32-bit sizes; decoder blocks are far smaller, but a
    // caller may hand over more.
    const uint8_t* p = data;
    size_t left = count;
    while (left > 0) {
      uint32_t piece = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
      WriteOrFail(*destination, p, piece);
      p += piece;
      left -= piece;
    }
  }
  unpackedWritten += static_cast<int64_t>(count);
  if (!skipUnpackedCrc) unpackedCrc = Crc32Update(unpackedCrc, data, count);
  PumpIfDue();
}

void UnpackIO::CopyStored(int64_t size) {
  // Allocated once and not zeroed: a fresh block per entry would cost page faults
  // for every stored entry of an archive of many small files.
  if (storedBuffer == nullptr) {
    storedBuffer = static_cast<uint8_t*>(MemAlloc(kStoredBlockSize));
    if (storedBuffer == nullptr) ReportNoMemory();
  }
  uint8_t* buffer = storedBuffer;
  for (;;) {
    int n = ReadPacked(buffer, kStoredBlockSize);
    if (n <= 0) break;
    int64_t take = n;
    if (size >= 0 && size < take) take = size;
    WriteUnpacked(buffer, static_cast<size_t>(take));
    if (size >= 0) size -= take;
  }
}

void UnpackIO::ReportProgress(int64_t total, int64_t position) {
  if (!showProgress || source == nullptr) return;
  ShowProgress(total, position, static_cast<int64_t>(source->fileHeader.fullUnpackedSize),
               unpackedWritten);
}
