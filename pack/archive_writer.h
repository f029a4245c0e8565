// Writes a Quz archive: an optional self-extractor module, the signature, the main
// header, the comment as a "CMT" service block, one file header plus data area per
// entry and the end block. With a volume size the archive becomes a set of volumes
// (new naming: name.part1.quz, name.part2.quz, ...) and an entry whose data does
// not fit is split: each piece repeats the header with SplitBeforeFlag/
// SplitAfterFlag, its own packed size and, until the last piece, the CRC of the
// piece's packed bytes; the last piece carries the CRC of the whole entry.
//
// Headers are written with their final layout before the data and rewritten in
// place once the sizes and CRCs are known, so entries of any size stream through
// a fixed buffer.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/block_writer.h"
#include "pack/entry_coder.h"
#include "pack/pack_file.h"

enum class PackStatus {
  kOk,
  kSkipped,        // the entry was left out (the message says why); the archive is fine
  kCreateFailed,   // an archive or volume file could not be created
  kWriteFailed,
  kReadFailed,     // an input failed after part of it went into a closed volume
  kVolumeTooSmall, // a header and one data byte do not fit in an empty volume
  kBadModule,      // the module would hide the archive from the signature search
  kBadComment,     // the comment is larger than readers take
};

// The writer's defaults match what `quz a` writes for stored data.
struct PackOptions {
  uint64_t volumeSize = 0;  // 0: a single file; otherwise the largest volume size
  bool hasComment = false;
  std::vector<uint8_t> comment;   // narrow text as it is, or UTF-16LE units
  bool commentUnicode = false;    // the comment bytes are UTF-16LE
  // Written before the first volume's signature. When it is a Windows program
  // with a checksum, the checksum is made to cover the whole first file.
  std::vector<uint8_t> sfxModule;
  bool solid = false;             // main header SolidFlag
  // Encrypts every header after the main header (HeadersEncryptedFlag); not owned.
  HeaderEncryptor* headerEncryptor = nullptr;
};

// Host systems of an entry: how its attributes are to be read.
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kHostUnix = 3;

struct EntryInfo {
  std::u16string name;  // inside the archive, '\' between folders
  bool folder = false;
  uint64_t size = 0;
  // DOS/Windows attribute bits for host kHostWindows; for kHostUnix the Unix
  // st_mode (file type and permission bits) as it is.
  uint32_t attributes = 0;
  uint8_t hostSystem = kHostWindows;
  PackTime modified;
  PackTime created;
  PackTime accessed;
};

// The entry's bytes as they are read.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // Bytes placed, 0 at the end, -1 on a read error.
  virtual int64_t Read(uint8_t* buffer, uint32_t size) = 0;
  // Starts again from the first byte; false when the source cannot.
  virtual bool Rewind() { return false; }
};

// The signature search of a reader looks at the first 524,288 - 16 bytes after
// the first 7 and takes the first complete signature it sees.
constexpr uint64_t kMaxSfxModuleSize = 524272;

// Empty when the module can carry an archive, otherwise why not.
std::string CheckSfxModule(const std::vector<uint8_t>& module);

// The name of volume `number` (1-based) of a set whose archive is `archivePath`:
// ".partN" goes before the extension; from the second volume on an "exe" or "sfx"
// extension becomes "quz", as a reader looks for it.
std::u16string VolumeFileName(const std::u16string& archivePath, unsigned number);

// An entry's data made ahead of their turn: compressed (or stored, when that did
// not shrink them) and encrypted, with what the header records about them.
struct PreparedEntry {
  PackedFormat format;
  // The header's layout (LargeFlag) comes from this bound, as for a streamed entry.
  uint64_t maxStoredSize = 0;
  bool encrypted = false;
  bool hasSalt = false;
  uint8_t salt[kSaltSize] = {};
  uint32_t crc = 0;  // of the unpacked bytes, complemented
  std::vector<uint8_t> data;  // as they go into the archive
};

class ArchiveWriter {
 public:
  ArchiveWriter(const std::u16string& archivePath, const PackOptions& options);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Creates the first file and writes everything up to the first entry.
  PackStatus Create();
  PackStatus AddFolder(const EntryInfo& info);
  // Streams `source` through the compressor (and encryptor, when given). Data
  // that does not compress is stored instead (method 0x30): judged on the entry's
  // start, and, outside solid archives, checked again on the whole result. An entry
  // whose source fails or ends early while it is still in its first volume is
  // taken out again (kSkipped). Once pieces of it sit in closed volumes it cannot
  // be taken back, and the result is kReadFailed: the set is unusable.
  PackStatus AddFile(const EntryInfo& info, EntrySource& source, EntryCompressor& compressor,
                     EntryEncryptor* encryptor);
  // Writes an entry whose data were made beforehand (on another thread): the
  // header as AddFile would write it, then `entry.data` as they are.
  PackStatus AddPrepared(const EntryInfo& info, const PreparedEntry& entry);
  // Writes the end block and closes the last file. Every file is written under
  // a temporary name beside its own, so that an existing archive of that name
  // survives a failed or interrupted run and no unfinished archive ever stands
  // under the final name; `commit` then gives the files their names at once,
  // otherwise Commit does it (or Abandon removes them).
  PackStatus Finish(bool commit = true);
  PackStatus Commit();
  // Closes and deletes every file written so far (after a fatal status).
  void Abandon();

  // The message for the last status other than kOk.
  const std::string& Message() const { return message; }
  // Every file written, in order.
  const std::vector<std::u16string>& Files() const { return files; }
  // True when `path` names a file this writer has created (so it is not archived).
  bool IsOwnFile(const std::u16string& fullPath) const;

 private:
  class DataSink;
  friend class DataSink;
  friend class PackPipeline;  // reports the failures of entries made ahead

  // Where an entry went and what its compressor made of it.
  struct EntryResult {
    uint64_t offset = 0;   // its header in the volume it began in
    unsigned volume = 0;
    uint64_t packed = 0;   // compressor output, before encryption
    bool solidEntry = false;
  };
  PackStatus StartEntry(const EntryInfo& info, const PackedFormat& format, uint64_t maxStoredSize,
                        bool encrypted, bool hasSalt, const uint8_t* salt, EntryResult& result);
  PackStatus PackEntry(const EntryInfo& info, EntrySource& source, EntryCompressor& compressor,
                       EntryEncryptor* encryptor, std::vector<uint8_t>& buffer, uint32_t held,
                       EntryResult& result);
  PackStatus OpenVolume();
  PackStatus CloseVolume(bool last);
  PackStatus EnsureRoom(uint64_t size);
  uint64_t Room() const;
  PackStatus WriteHeader(const EntryFields& fields);
  // A header as it goes into the file: sealed when headers are encrypted.
  std::vector<uint8_t> Stored(const std::vector<uint8_t>& header);
  uint64_t StoredSize(size_t headerSize) const;
  PackStatus PatchPiece(bool splitAfter, uint32_t dataCrc);
  bool WriteModuleChecksum();
  PackStatus Fail(PackStatus status, const std::string& text);

  std::u16string archivePath;
  PackOptions options;
  PackOutputFile out;
  std::vector<std::u16string> files;
  std::vector<std::u16string> temporaries;  // where each of `files` is written
  std::vector<std::u16string> fullPaths;
  unsigned volumeNumber = 0;  // 1-based once the first file is open
  uint64_t moduleChecksumAt = 0;  // the module's PE checksum field; 0: none to keep

  // The piece of the current entry in the current volume.
  EntryFields piece;
  uint64_t pieceHeaderOffset = 0;
  uint64_t piecePacked = 0;
  uint32_t pieceCrc = 0xFFFFFFFFu;
  bool pieceSplitBefore = false;
  std::string message;
};
