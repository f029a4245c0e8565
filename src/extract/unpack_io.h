// The data pipeline of one entry: packed bytes come out of the archive (crossing
// into the next volume where an entry is split), are decrypted when the entry is
// encrypted, and go to a decoder or a stored copy; unpacked bytes go to the output
// file, to a memory buffer (comments, service data), or nowhere (testing, and
// entries of a solid archive decoded only to keep the stream in step).
#pragma once
#include "crypt/aes.h"
#include "platform/base.h"
#include "platform/memory.h"
#include "unpack/unpack_stream.h"

class Archive;
class DiskFile;
struct FileHeader;

class UnpackIO : public UnpackStream {
 public:
  UnpackIO();
  ~UnpackIO() override;
  UnpackIO(const UnpackIO&) = delete;
  UnpackIO& operator=(const UnpackIO&) = delete;

  // Reads at most `count` packed bytes of the current entry, never past its packed
  // data in the current volume; changes volume when the entry goes on in the next
  // one. `buffer` must have room for `count` rounded up to a multiple of 16 because
  // the last encrypted block is decrypted whole. 0 at the end of the data, -1 when
  // the source is closed or the next volume is missing.
  int ReadPacked(uint8_t* buffer, int count) override;
  // Takes one block of unpacked bytes: into memory, the output file, or (test only)
  // nowhere; always into the byte count and, unless skipped, the CRC.
  void WriteUnpacked(const uint8_t* data, size_t count) override;

  // Sets the source and/or the destination; a null argument keeps the current one.
  void SetTarget(Archive* archive, DiskFile* file);
  // Unpacked bytes go to `buffer`, at most `size` of them in all; a block that would
  // overflow is dropped whole (the caller's CRC check then fails).
  void SetMemoryTarget(uint8_t* buffer, size_t size);
  // Unpacked bytes are appended to `array`, at most `limit` in all (a block that
  // would pass it is dropped whole). The array grows with the data that actually
  // arrive, so a header that announces gigabytes over a few packed bytes costs
  // nothing.
  void SetGrowingMemoryTarget(ByteArray* array, uint64_t limit);
  // method: the entry's unpack version when it is encrypted, else 0. password: the
  // run's 128-unit UTF-16 password. salt: 8 bytes or null. Decryption is on only
  // when method is not 0 and the password is not empty.
  void SetDecryption(int method, const WChar* password, const uint8_t* salt, bool handsOff,
                     bool oldOnly);
  // Copies a stored entry; a negative size copies until the packed data ends.
  void CopyStored(int64_t size);
  // Moves the progress display (only with showProgress and a source).
  void ReportProgress(int64_t total, int64_t position);
  // Per-entry reset: counters to 0 and both CRC registers to 0xFFFFFFFF.
  void ResetCounters();

  // The fields below are shared with the volume change, the service data reader and
  // the extraction loop, which set them directly.
  bool memoryTargetOn = false;
  size_t memoryRoom = 0;
  uint8_t* memoryPosition = nullptr;
  ByteArray* memoryArray = nullptr;
  uint64_t memoryLimit = 0;
  int64_t packedLeft = 0;        // packed bytes of this entry left in this volume
  bool showProgress = true;
  bool testOnly = false;
  bool skipUnpackedCrc = false;
  Archive* source = nullptr;
  DiskFile* destination = nullptr;
  // While service data is read, the header whose split flag governs the packed
  // CRC; null while entries are extracted (the archive's file header is used then).
  const FileHeader* serviceHeader = nullptr;
  char command = 0;              // the run's command character, for the volume change
  bool continueInNextVolume = false;
  bool nextVolumeMissing = false;
  int64_t archiveSize = 0;       // size of the current volume, the progress total
  int64_t packedRead = 0;        // of this entry in this volume
  int64_t unpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t packedCrc = 0xFFFFFFFFu;
  int decryptionMethod = 0;

 private:
  AesDecryptor decryptor;
  // The stored-copy block, kept from entry to entry (allocated on first use).
  uint8_t* storedBuffer = nullptr;
};
