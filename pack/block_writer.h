// Serialises the block headers of a Quz archive: the main header, file and service
// headers with their name field, salt and extended time, and the end header. Each
// builder returns the finished bytes with `headerSize` and the header CRC filled,
// so a caller that patches a field rebuilds the header rather than editing bytes.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "archive/format.h"

// A local broken-down time as the writer takes it from the file system. `year` 0
// means "no time"; `fraction` is in 100 ns units past the second.
struct PackTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t fraction = 0;
};

// DOS date-time of `time`. Years the 7-bit field cannot hold are clamped to its
// range (1980-01-01 00:00:00 and 2107-12-31 23:59:58), so old files stay readable
// instead of wrapping into a nonsense date.
uint32_t PackDosTime(const PackTime& time);

// The extended-time field for the four times (modified, created, accessed,
// archived; an unset time is left out). The modification time's whole seconds
// come from the header's `dosTime`, so only its odd-second bit and fraction are
// stored here; the others carry a DOS time of their own. Fractions keep only as
// many high-order bytes as are non-zero.
std::vector<uint8_t> EncodeExtTime(const PackTime times[4]);

// The fields of a file or service header before serialising. `flags` is written
// as given except that LargeFlag, SaltFlag and ExtTimeFlag follow `large`,
// `hasSalt` and a non-empty `extTime`, and UnicodeNameFlag is left to the caller
// (it must agree with how `nameField` was built).
struct EntryFields {
  uint8_t blockType = kFileBlock;
  uint16_t flags = 0;
  bool large = false;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = 2;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 29;
  uint8_t method = kMethodStored;
  uint32_t attributes = 0;
  std::vector<uint8_t> nameField;
  std::vector<uint8_t> serviceData;  // service headers only
  bool hasSalt = false;
  uint8_t salt[kSaltSize] = {};
  std::vector<uint8_t> extTime;
};

// Largest header the 16-bit `headerSize` can describe.
constexpr size_t kMaxHeaderSize = 0xFFFF;

// Empty when the header would not fit in 65,535 bytes or a size needs the high
// fields while `large` is false.
std::vector<uint8_t> BuildEntryHeader(const EntryFields& fields);
// With EncryptVersionFlag in `flags` the header is 14 bytes and ends with
// `encryptVersion`.
std::vector<uint8_t> BuildMainHeader(uint16_t flags, uint8_t encryptVersion = 0);
// `volumeNumber` is written only with EndVolumeNumberFlag.
std::vector<uint8_t> BuildEndHeader(uint16_t flags, uint16_t volumeNumber);

// Writes the low 16 bits of the complemented CRC-32 of bytes 2.. into bytes 0-1.
void SealHeader(std::vector<uint8_t>& header);

// Little-endian stores.
void PutU16(std::vector<uint8_t>& out, uint16_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);
