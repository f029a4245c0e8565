// Opening an archive (the signature search, the main header, the comment scan)
// and moving between its blocks.
#include "archive/archive.h"

#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "crypt/aes.h"
#include "extract/extract.h"
#include "platform/memory.h"
#include "runtime/pump.h"
#include "platform/strings.h"

// The module carries this reader and searches its own file for the signature, so
// the seven bytes must never stand together in the program: a copy in the code
// would be found before the archive. They are kept masked and compared masked.
constexpr uint8_t kSignatureMask = 0xA5;
const uint8_t kMaskedSignature[kSignatureSize] = {0x51 ^ kSignatureMask, 0x75 ^ kSignatureMask,
                                                  0x7A ^ kSignatureMask, 0x21 ^ kSignatureMask,
                                                  0x1A ^ kSignatureMask, 0x07 ^ kSignatureMask,
                                                  0x00 ^ kSignatureMask};

namespace {

// A self-extracting module is searched in one read of this size: the archive must
// start within the first 524,272 bytes of the file. The 16 spare bytes are never
// filled.
constexpr uint32_t kSearchBufferSize = 0x80000;
constexpr uint32_t kSearchReadSize = kSearchBufferSize - 16;
// The pump runs after every this many headers of a block search.
constexpr uint32_t kPumpInterval = 128;

}  // namespace

Archive::Archive(ExtractOptions* options) : options(options) {
  ownsOptions = options == nullptr;
  if (ownsOptions) this->options = NewObject<ExtractOptions>();
  password = this->options->password;
  shareWrite = this->options->shareWrite;
  // Headers are read a few bytes at a time, and a listing or an extraction of
  // many small entries reads little else.
  EnableReadBuffer();
  mainHeader.blockType = kMainBlock;
  mainHeader.headerSize = kMainHeaderSize;
}

Archive::~Archive() {
  DeleteObject(headerDecryptor);
  if (ownsOptions) DeleteObject(options);
}

bool Archive::HasSignatureAt(const uint8_t* bytes) {
  for (size_t i = 0; i < kSignatureSize; i++) {
    if (uint8_t(bytes[i] ^ kSignatureMask) != kMaskedSignature[i]) return false;
  }
  return true;
}

bool Archive::OpenAsArchive(bool tolerateBadMain) {
  headersEncrypted = false;
  uint8_t start[kSignatureSize];
  if (Read(start, kSignatureSize) != static_cast<int32_t>(kSignatureSize)) return false;
  archiveStart = 0;
  if (!HasSignatureAt(start)) {
    // The module's own code comes first: one read, scanned in memory. A signature
    // at offsets 1 to 6 lies inside the bytes just read and is not seen.
    uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(kSearchBufferSize));
    if (buffer == nullptr) ReportNoMemory();
    int64_t searchStart = Tell();
    int32_t got = Read(buffer, kSearchReadSize);
    bool found = false;
    for (int32_t i = 0; got >= static_cast<int32_t>(kSignatureSize) &&
                        i <= got - static_cast<int32_t>(kSignatureSize);
         i++) {
      if (uint8_t(buffer[i] ^ kSignatureMask) == kMaskedSignature[0] && HasSignatureAt(buffer + i)) {
        archiveStart = static_cast<uint32_t>(searchStart + i);
        found = true;
        break;
      }
    }
    MemFree(buffer);
    if (!found) return false;
    Seek(archiveStart, 0);
    Read(start, kSignatureSize);
  }

  // A file that ends inside its main header is no archive, whatever the stale
  // header record would say.
  if (ReadNextHeader() == 0) return false;
  MoveToNextBlock();
  if (computedCrc != mainHeader.headerCrc) {
    ReportError(name, "%s", LoadMessage(kMsgArchiveHeaderCorrupt));
    if (!tolerateBadMain) return false;
  }

  solid = (mainHeader.flags & SolidFlag) != 0;
  hasComment = (mainHeader.flags & OldCommentFlag) != 0;
  headersEncrypted = (mainHeader.flags & HeadersEncryptedFlag) != 0;
  if (mainHeader.encryptVersion > kMaxEncryptVersion) {
    errorState.SetCode(kExitWarning);
    return false;
  }

  {
    // Learn whether a comment exists without losing the place after the main
    // header. With encrypted headers this is where the password is asked for.
    PositionGuard guard(this);
    int64_t savedHeader = headerOffset;
    int64_t savedNext = nextOffset;
    while (ReadNextHeader() != 0 && lastBlockType == kServiceBlock) {
      if (strcmp(serviceHeader.name, "CMT") == 0) hasComment = true;
      MoveToNextBlock();
    }
    headerOffset = savedHeader;
    nextOffset = savedNext;
  }
  return true;
}

bool Archive::OpenByName(const char* archiveName, const WChar* wideArchiveName) {
  if (!OpenOrReport(archiveName, wideArchiveName)) return false;
  if (OpenAsArchive(false)) return true;
  ReportError(name, "%s", LoadMessage(kMsgBadArchive));
  Close();
  return false;
}

void Archive::CheckOrFail(bool tolerateBadMain) {
  if (OpenAsArchive(tolerateBadMain)) return;
  ReportError(name, "%s", LoadMessage(kMsgBadArchive));
  errorState.Fail(kExitFatal);
}

void Archive::MoveToNextBlock() { Seek(nextOffset, 0); }

uint32_t Archive::FindBlockOfType(uint8_t type) {
  for (uint32_t count = 1;; count++) {
    uint32_t size = ReadNextHeader();
    if (size == 0) return 0;
    if (lastBlockType == kEndBlock && type != kEndBlock) return 0;
    if (count % kPumpInterval == 0) PumpIfDue();
    if (lastBlockType == type) return size;
    MoveToNextBlock();
  }
}

uint32_t Archive::FindServiceBlock(const char* blockName) {
  for (;;) {
    uint32_t size = ReadNextHeader();
    if (size == 0 || lastBlockType == kEndBlock) return 0;
    if (lastBlockType == kServiceBlock && strcmp(serviceHeader.name, blockName) == 0)
      return size;
    MoveToNextBlock();
  }
}

bool Archive::IsFolderEntry() const {
  return (fileHeader.flags & DictionaryBitsMask) == DictionaryBitsMask;
}

bool Archive::IsVolumeLabel() const {
  return fileHeader.hostSystem <= 2 && (fileHeader.attributes & 0x08) != 0;
}

void Archive::NormalizeAttributes() {
  if (fileHeader.hostSystem >= 3) fileHeader.attributes = IsFolderEntry() ? 0x10 : 0x20;
}

void Archive::ConvertFileHeader() {
  FileHeader& header = fileHeader;
  // Very old entries mark folders by attribute only.
  if (header.unpackVersion < 20 && (header.attributes & 0x10))
    header.flags |= DictionaryBitsMask;
  if (header.hostSystem >= 6) header.attributes = IsFolderEntry() ? 0x10 : 0x20;
  // Trail bytes of double-byte characters may equal '/': step over them.
  for (char* p = header.name; *p != 0; p = NextCharPos(p))
    if (*p == '/') *p = '\\';
  for (WChar* p = header.wideName; *p != 0; p++)
    if (*p == u'/') *p = u'\\';
}
