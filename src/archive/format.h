// The block layout of a Quz archive: block types, flag bits and the header records
// that the header reader fills. All integers in the file are little-endian.
#pragma once
#include "platform/base.h"
#include "platform/file_times.h"
#include "platform/memory.h"

// "Quz!" 0x1A 0x07 0x00: the first 7 bytes of every archive and of every volume.
constexpr size_t kSignatureSize = 7;

// Every block header starts with these 7 bytes.
constexpr uint32_t kBlockHeaderSize = 7;
// The main header without its optional `encryptVersion` byte. With encrypted
// headers, blocks from archiveStart + 7 + 13 on are stored encrypted.
constexpr uint32_t kMainHeaderSize = 13;
// Fixed part of a file or service header, without the two high size fields.
constexpr uint32_t kFileHeaderFixedSize = 32;
constexpr uint32_t kSaltSize = 8;

// Block types.
constexpr uint8_t kMainBlock = 0x73;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kOldCommentBlock = 0x75;  // only embedded in a main header
constexpr uint8_t kServiceBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;

// Unknown block types carry a 32-bit data size after the common part when this
// bit is set, and a data area of that size follows their header.
constexpr uint16_t LongBlockFlag = 0x8000;

// Main header flags.
enum MainHeaderFlags : uint16_t {
  VolumeFlag = 0x0001,
  OldCommentFlag = 0x0002,
  LockedFlag = 0x0004,
  SolidFlag = 0x0008,
  NewNamingFlag = 0x0010,
  ProtectedFlag = 0x0040,
  HeadersEncryptedFlag = 0x0080,
  FirstVolumeFlag = 0x0100,
  EncryptVersionFlag = 0x0200,
};

// File and service header flags.
enum FileHeaderFlags : uint16_t {
  SplitBeforeFlag = 0x0001,
  SplitAfterFlag = 0x0002,
  EncryptedFlag = 0x0004,
  OldEntryCommentFlag = 0x0008,
  SolidEntryFlag = 0x0010,
  DictionaryBitsMask = 0x00E0,  // all three set: a folder entry
  LargeFlag = 0x0100,
  UnicodeNameFlag = 0x0200,
  SaltFlag = 0x0400,
  VersionedFlag = 0x0800,
  ExtTimeFlag = 0x1000,
};

// End header flags.
enum EndHeaderFlags : uint16_t {
  NextVolumeFlag = 0x0001,
  EndDataCrcFlag = 0x0002,
  ZeroTailFlag = 0x0004,
  EndVolumeNumberFlag = 0x0008,
};

// Highest header/data encryption version this reader understands.
constexpr uint8_t kMaxEncryptVersion = 36;
// Highest unpack version whose data can be decoded.
constexpr uint8_t kMaxUnpackVersion = 36;
// Compression methods: 0x30 stored, 0x31..0x35 compressed.
constexpr uint8_t kMethodStored = 0x30;
// The full unpacked size of a header whose 32-bit size field holds 0xFFFFFFFF
// (without the large-size fields): the size is not known, and decoding runs
// until the data end.
constexpr uint64_t kUnknownUnpackedSize = 0x7FFFFFFFull << 32;
constexpr uint8_t kMethodBest = 0x35;
// With `ServiceHeader`, bit 0 of `attributes` marks comment text stored as UTF-16LE.
constexpr uint32_t kServiceUnicodeText = 0x01;

struct BlockHeader {
  uint16_t headerCrc = 0;
  uint8_t blockType = 0;
  uint16_t flags = 0;
  uint16_t headerSize = 0;
};

struct MainHeader : BlockHeader {
  uint16_t reservedWord = 0;
  uint32_t reservedDword = 0;
  uint8_t encryptVersion = 0;
};

// One archived file or folder. `ServiceHeader` shares the layout.
struct FileHeader : BlockHeader {
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint8_t hostSystem = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint16_t nameSize = 0;
  uint32_t attributes = 0;
  uint32_t packedSizeHigh = 0;
  uint32_t unpackedSizeHigh = 0;
  uint8_t salt[kSaltSize] = {};

  // Narrow name in the OEM code page as stored (at most 1023 characters).
  char name[kNameSize] = {};
  // Wide twin, empty when the header gave no Unicode name.
  WChar wideName[kWideNameSize] = {};
  // Service headers only: the bytes between the name and the salt.
  ByteArray serviceData;

  TimeStamp modified = {};
  TimeStamp created = {};
  TimeStamp accessed = {};
  TimeStamp archived = {};

  uint64_t fullPackedSize = 0;
  uint64_t fullUnpackedSize = 0;
};

// Named auxiliary data: "CMT" archive comment, "ACL", "STM", "RR".
struct ServiceHeader : FileHeader {};

struct EndHeader : BlockHeader {
  uint32_t archiveDataCrc = 0;
  uint16_t volumeNumber = 0;
};

// Decodes the compact wide-name encoding that follows the narrow name and its zero
// byte in a name field; always terminates `output` and writes at most `capacity`
// units. Copy runs index `narrowName` by output position, so `narrowName` must
// have at least `capacity` readable bytes (the reader passes its whole raw name
// buffer, which is larger).
void DecodeWideName(const char* narrowName, const uint8_t* encoded, size_t encodedSize,
                    WChar* output, size_t capacity);
