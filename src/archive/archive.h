// An open archive: a DiskFile plus the headers read so far, the signature search,
// the header reader and block navigation.
#pragma once
#include "archive/format.h"
#include "platform/disk_file.h"

class AesDecryptor;
struct ExtractOptions;

class Archive : public DiskFile {
 public:
  // `options` may be null: the archive then works with defaults of its own (empty
  // password). The options' password buffer (kPasswordSize units) is read by the
  // header reader and filled by the password prompt for encrypted headers.
  explicit Archive(ExtractOptions* options);
  ~Archive() override;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  static bool HasSignatureAt(const uint8_t* bytes);

  // Finds the signature from the current position (the start of the file; at most
  // 524,272 bytes of prefix are searched), reads and checks the main header and
  // scans the service blocks for a comment. Leaves the file after the main header.
  bool OpenAsArchive(bool tolerateBadMain);
  // OpenOrReport + OpenAsArchive(false); logs message 120 and closes on failure.
  bool OpenByName(const char* name, const WChar* wideName);
  // OpenAsArchive; on failure logs message 120 and ends the run with code 2.
  void CheckOrFail(bool tolerateBadMain);

  // Reads the block header at the current file position into the matching record.
  // Returns the header bytes read (without salt and padding), 0 when no valid
  // header could be read. `nextOffset` tells where the next block starts.
  uint32_t ReadNextHeader();
  void MoveToNextBlock();
  // Header size of the first block of `type` from the current position, or 0 (an
  // end block stops the search unless it is what was asked for).
  uint32_t FindBlockOfType(uint8_t type);
  // Header size of the first service block named exactly `name`, or 0.
  uint32_t FindServiceBlock(const char* name);

  // File header helpers.
  bool IsFolderEntry() const;
  bool IsVolumeLabel() const;
  void NormalizeAttributes();
  void ConvertFileHeader();

  // The options' password buffer (kPasswordSize UTF-16 units).
  WChar* Password() { return password; }
  ExtractOptions* Options() { return options; }

  // Set at opening.
  uint32_t archiveStart = 0;
  bool headersEncrypted = false;
  bool solid = false;
  bool hasComment = false;

  // Header reader state.
  uint8_t headerSalt[kSaltSize] = {};
  // Created on the first encrypted header; most archives never need it.
  AesDecryptor* headerDecryptor = nullptr;
  int64_t headerOffset = 0;   // where the current block starts
  int64_t nextOffset = 0;     // where the next block starts
  uint8_t lastBlockType = 0;
  uint16_t computedCrc = 0;   // low 16 bits of the complemented CRC of the last header
  bool headerDamaged = false;

  MainHeader mainHeader;
  FileHeader fileHeader;
  ServiceHeader serviceHeader;
  EndHeader endHeader;

 private:
  ExtractOptions* options;
  bool ownsOptions = false;  // defaults of the archive's own when none were given
  WChar* password;           // the options' buffer
};
