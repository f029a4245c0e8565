// The header reader: one block header at the archive's current position, checked
// and decoded into the matching record, with the start of the next block.
#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/prompts.h"
#include "archive/archive.h"
#include "archive/header_reader.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "platform/file_times.h"
#include "platform/strings.h"

namespace {

// Bytes of the name field that are looked at; longer fields are cut.
constexpr uint32_t kRawNameLimit = 4095;

void ReadExtendedTime(HeaderReader& reader, FileHeader& header) {
  TimeStamp* times[4] = {&header.modified, &header.created, &header.accessed,
                         &header.archived};
  uint16_t timeFlags = reader.TakeU16();
  for (int i = 0; i < 4; i++) {
    unsigned mode = (timeFlags >> ((3 - i) * 4)) & 0xF;
    if ((mode & 8) == 0) continue;
    TimeStamp& stamp = *times[i];
    if (i > 0) stamp.SetFromDos(reader.TakeU32());
    // DOS times hold even seconds only; the odd second is a separate bit. No carry
    // into the minute is made: the stamp may read second 60.
    if (mode & 4) stamp.second++;
    stamp.fraction = 0;
    unsigned count = mode & 3;
    for (unsigned j = 0; j < count; j++) {
      uint32_t byte = reader.TakeU8();
      stamp.fraction |= static_cast<int32_t>(byte << ((j + 3 - count) * 8));
    }
  }
}

void ReportCorruptHeader(Archive& archive, const char* name) {
  ReportError(archive.name, LoadMessage(kMsgFileHeaderCorrupt), name);
}

}  // namespace

uint32_t Archive::ReadNextHeader() {
  // A wrong password for encrypted headers closes the archive; a caller that reads
  // on gets "no header" instead of a failed position query.
  if (!IsOpen()) return 0;
  const int64_t previousNext = nextOffset;
  headerOffset = Tell();
  const bool decrypt =
      headersEncrypted && headerOffset >= static_cast<int64_t>(archiveStart) + 20;

  AesDecryptor* decryptor = nullptr;
  if (decrypt) {
    if (Read(headerSalt, kSaltSize) < static_cast<int32_t>(kSaltSize)) return 0;
    if (password[0] == 0 && !AskPassword(2, name, password, kPasswordSize)) {
      Close();
      errorState.Fail(kExitCancelled);
    }
    if (headerDecryptor == nullptr) headerDecryptor = NewObject<AesDecryptor>();
    DeriveKeys(headerDecryptor, password, headerSalt, mainHeader.encryptVersion >= 36,
               false, false);
    decryptor = headerDecryptor;
  }

  HeaderReader reader(*this, decryptor);
  if (reader.Fill(kBlockHeaderSize) == 0) {
    int64_t length = Length();
    if (headerOffset > length || previousNext > length) {
      ReportError(name, "%s", LoadMessage(kMsgUnexpectedEnd));
      errorState.SetCode(kExitWarning);
    }
    return 0;
  }

  BlockHeader common;
  common.headerCrc = reader.TakeU16();
  common.blockType = reader.TakeU8();
  common.flags = reader.TakeU16();
  common.headerSize = reader.TakeU16();
  if (common.headerSize < kBlockHeaderSize) {
    ReportCorruptHeader(*this, "???");
    headerDamaged = true;
    errorState.SetCode(kExitBadCrc);
    return 0;
  }

  if (common.blockType == kOldCommentBlock ||
      (common.blockType == kMainBlock && (common.flags & OldCommentFlag)))
    reader.Fill(kMainHeaderSize - kBlockHeaderSize);
  else
    reader.Fill(common.headerSize - kBlockHeaderSize);

  // Kept as unsigned 64-bit so that hostile sizes wrap instead of overflowing a
  // signed value; anything that does not land after this block is rejected below.
  uint64_t next = static_cast<uint64_t>(headerOffset) + common.headerSize;

  switch (common.blockType) {
    case kMainBlock: {
      MainHeader& main = mainHeader;
      static_cast<BlockHeader&>(main) = common;
      main.reservedWord = reader.TakeU16();
      main.reservedDword = reader.TakeU32();
      if (main.flags & EncryptVersionFlag) main.encryptVersion = reader.TakeU8();
      break;
    }
    case kEndBlock: {
      static_cast<BlockHeader&>(endHeader) = common;
      if (common.flags & EndDataCrcFlag) endHeader.archiveDataCrc = reader.TakeU32();
      if (common.flags & EndVolumeNumberFlag) endHeader.volumeNumber = reader.TakeU16();
      break;
    }
    case kFileBlock:
    case kServiceBlock: {
      const bool isFile = common.blockType == kFileBlock;
      FileHeader& header = isFile ? fileHeader : static_cast<FileHeader&>(serviceHeader);
      static_cast<BlockHeader&>(header) = common;
      header.packedSize = reader.TakeU32();
      header.unpackedSize = reader.TakeU32();
      header.hostSystem = reader.TakeU8();
      header.dataCrc = reader.TakeU32();
      header.dosTime = reader.TakeU32();
      header.unpackVersion = reader.TakeU8();
      header.method = reader.TakeU8();
      header.nameSize = reader.TakeU16();
      header.attributes = reader.TakeU32();
      if (header.flags & LargeFlag) {
        header.packedSizeHigh = reader.TakeU32();
        header.unpackedSizeHigh = reader.TakeU32();
      } else {
        header.packedSizeHigh = 0;
        header.unpackedSizeHigh = 0;
        // Unknown size: a value so large that decoding runs until the data ends.
        if (header.unpackedSize == 0xFFFFFFFFu) {
          header.unpackedSize = static_cast<uint32_t>(kUnknownUnpackedSize);
          header.unpackedSizeHigh = static_cast<uint32_t>(kUnknownUnpackedSize >> 32);
        }
      }
      header.fullPackedSize =
          (static_cast<uint64_t>(header.packedSizeHigh) << 32) | header.packedSize;
      header.fullUnpackedSize =
          (static_cast<uint64_t>(header.unpackedSizeHigh) << 32) | header.unpackedSize;

      // The raw field keeps narrow name, zero and encoded wide name together; it is
      // zero-filled so that the wide-name decoder's copy runs, which index it by
      // output position, read defined bytes up to the wide capacity.
      static_assert(kRawNameLimit + 1 >= kWideNameSize, "copy runs index the raw name");
      uint8_t rawName[kRawNameLimit + 1];
      memset(rawName, 0, sizeof(rawName));
      const uint32_t rawSize = header.nameSize < kRawNameLimit ? header.nameSize : kRawNameLimit;
      reader.TakeBytes(rawName, rawSize);
      size_t narrowLength = strnlen(reinterpret_cast<char*>(rawName), kNameSize - 1);
      memcpy(header.name, rawName, narrowLength);
      header.name[narrowLength] = 0;

      if (!isFile) {
        int32_t dataSize = static_cast<int32_t>(header.headerSize) -
                           static_cast<int32_t>(header.nameSize) -
                           static_cast<int32_t>(kFileHeaderFixedSize);
        if (header.flags & SaltFlag) dataSize -= kSaltSize;
        // A header without service data must not leave the previous block's
        // bytes behind (a stream name would otherwise apply to the wrong block).
        header.serviceData.Resize(0);
        if (dataSize > 0) {
          header.serviceData.Resize(static_cast<size_t>(dataSize));
          reader.TakeBytes(header.serviceData.Data(), static_cast<size_t>(dataSize));
        }
      } else {
        header.wideName[0] = 0;
        if (header.flags & UnicodeNameFlag) {
          size_t length = strnlen(reinterpret_cast<char*>(rawName), rawSize);
          if (length == header.nameSize) {
            Utf8NameToWide(reinterpret_cast<char*>(rawName), header.wideName, kWideNameSize - 1);
            WideToAnsi(header.wideName, header.name, kNameSize - 1);
            header.name[kNameSize - 1] = 0;
            AnsiToOem(header.name, header.name);
          } else {
            // Only the bytes actually taken are decoded, however large nameSize is.
            size_t encodedSize = length < rawSize ? rawSize - (length + 1) : 0;
            DecodeWideName(reinterpret_cast<char*>(rawName), rawName + length + 1,
                           encodedSize, header.wideName, kWideNameSize);
          }
          if (header.wideName[0] == 0) header.flags &= ~UnicodeNameFlag;
        }
        ConvertFileHeader();
      }

      if (header.flags & SaltFlag) reader.TakeBytes(header.salt, kSaltSize);
      header.modified.SetFromDos(header.dosTime);
      header.created.year = 0;
      header.accessed.year = 0;
      header.archived.year = 0;
      if (header.flags & ExtTimeFlag) ReadExtendedTime(reader, header);

      next += header.fullPackedSize;
      if (next < header.fullPackedSize) next = 0;  // wrapped: caught below

      uint16_t crc = static_cast<uint16_t>(
          ~reader.HeaderChecksum((header.flags & OldEntryCommentFlag) != 0));
      if (crc != header.headerCrc) {
        if (!isFile) {
          size_t used = strlen(header.name);
          strncat(header.name, "- ???", kNameSize - 1 - used);
        }
        headerDamaged = true;
        errorState.SetCode(kExitWarning);
        ReportCorruptHeader(*this, OemToAnsiShared(header.name));
      }
      break;
    }
    default:
      if (common.flags & LongBlockFlag) next += reader.TakeU32();
      break;
  }

  computedCrc = static_cast<uint16_t>(~reader.HeaderChecksum(false));
  lastBlockType = common.blockType;
  if (next <= static_cast<uint64_t>(INT64_MAX)) nextOffset = static_cast<int64_t>(next);

  if (decrypt) {
    next += reader.Padding() + kSaltSize;
    if (next <= static_cast<uint64_t>(INT64_MAX)) nextOffset = static_cast<int64_t>(next);
    if (common.headerCrc != computedCrc) {
      bool forgiven = false;
      if (common.blockType == kEndBlock && (common.flags & ZeroTailFlag)) {
        // The last 7 bytes of such a volume may be zero instead of a valid end block.
        PositionGuard guard(this);
        int64_t here = Tell();
        if (here >= 7) {
          Seek(here - 7, 0);
          forgiven = true;
          for (int i = 0; i < 7; i++)
            if (ReadByte() != 0) forgiven = false;
        }
      }
      if (!forgiven) {
        ReportError(name, LoadMessage(kMsgEncryptedCrcFailed), name);
        Close();
        headerDamaged = true;
        errorState.SetCode(kExitBadCrc);
        return 0;
      }
    }
  }

  // A block must end after it starts, or a damaged size would loop forever; a
  // position beyond the signed range cannot be sought to either.
  if (next <= static_cast<uint64_t>(headerOffset) || next > static_cast<uint64_t>(INT64_MAX)) {
    ReportCorruptHeader(*this, "???");
    headerDamaged = true;
    errorState.SetCode(kExitBadCrc);
    return 0;
  }
  return reader.DataSize();
}
