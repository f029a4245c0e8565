// A small builder for hand-made archives: every block is assembled field by field
// from the format's layout, with a correct header CRC unless a test asks for a
// broken one. Independent of the writer in pack/, so that reader and writer cannot
// agree on a misreading.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

class Archive;
struct ExtractOptions;

namespace archive_bytes {

typedef std::vector<uint8_t> Bytes;

// Little-endian appenders.
void PutU8(Bytes& out, uint32_t value);
void PutU16(Bytes& out, uint32_t value);
void PutU32(Bytes& out, uint32_t value);
void PutBytes(Bytes& out, const Bytes& bytes);
void PutText(Bytes& out, const std::string& text);  // without terminator
Bytes Join(const std::vector<Bytes>& parts);

uint32_t Crc32(const uint8_t* data, size_t size);

// "Quz!" 0x1A 0x07 0x00.
Bytes Signature();

// Any block: the 7 common bytes (CRC, type, flags, size) followed by `body`. The
// CRC covers bytes 2.. of the header (or the first `crcLength` bytes from offset 2
// when not 0); `crcDelta` is added to the stored CRC (1 breaks it). `sizeOverride`
// replaces the header size field when not 0.
Bytes Block(uint8_t type, uint16_t flags, const Bytes& body, int crcDelta = 0,
            uint16_t sizeOverride = 0, size_t crcLength = 0);

// The main header: 13 bytes, plus the encryptVersion byte when flag 0x0200 is set.
Bytes MainBlock(uint16_t flags = 0, uint8_t encryptVersion = 0, int crcDelta = 0);

// File (0x74) or service (0x7A) header and its data area.
struct Entry {
  uint8_t type = 0x74;
  uint16_t flags = 0;
  uint64_t packedSize = ~0ull;  // default: size of `data`
  uint64_t unpackedSize = ~0ull;  // default: size of `data`
  uint8_t hostSystem = 2;
  uint32_t dataCrc = 0;          // default: CRC of `data` (set useDataCrc false to keep)
  bool useDataCrc = true;
  uint32_t dosTime = 0x5A8E6C21;
  uint8_t unpackVersion = 29;
  uint8_t method = 0x30;
  uint32_t attributes = 0x20;
  Bytes name;                    // the whole name field
  Bytes serviceData;             // service headers only, after the name
  Bytes salt;                    // 8 bytes with SaltFlag
  Bytes extTime;                 // the whole extended time field with ExtTimeFlag
  Bytes extra;                   // bytes appended to the header (old entry comment)
  Bytes data;                    // the data area
  int crcDelta = 0;
  size_t crcLength = 0;          // see Block
};
Bytes EntryBlock(const Entry& entry);          // header and data area
Entry StoredFile(const std::string& name, const std::string& content, uint16_t flags = 0);
Entry Service(const std::string& name, const std::string& content, uint16_t flags = 0);

Bytes EndBlock(uint16_t flags = 0);

// Encrypted-header form of a block: 8 bytes of salt, the header encrypted with the
// key derived from password and salt, padded with zeros to 16, then the data area
// (the `dataSize` bytes at the end of `block`) unchanged.
Bytes EncryptBlock(const Bytes& block, size_t dataSize, const std::string& password,
                   const Bytes& salt, bool handsOff);

// Writes bytes to a fresh file in the test's temporary folder; returns its path.
std::string WriteTemp(const std::string& fileName, const Bytes& bytes);
// The temporary folder of this process (created on first use).
std::string TempFolder();

// Signature, main header, the given blocks and an end block.
Bytes SimpleArchive(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0,
                    uint16_t endFlags = 0);

// One piece of a stored entry split over volumes, `whole` being the entry's data:
// a piece that goes on (SplitAfterFlag) carries the CRC of its own bytes, the
// last one that of the whole entry.
Bytes StoredPiece(const std::string& name, const std::string& piece, const std::string& whole,
                  uint16_t flags);

// Writes `bytes` to `fileName` in the temporary folder and opens it as a file of a
// new Archive (OpenAsArchive is left to the caller); null when it cannot be opened.
std::unique_ptr<Archive> OpenArchiveFile(const Bytes& bytes, const std::string& fileName,
                                         ExtractOptions* options = nullptr);

}  // namespace archive_bytes
