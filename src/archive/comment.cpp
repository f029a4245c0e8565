// The archive comment ("CMT" service block) and service data in general.
#include "archive/comment.h"

#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "archive/archive.h"
#include "extract/unpack_io.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "unpack/unpacker.h"

namespace {

void ReportTooLarge(Archive& archive) {
  const char* blockName = archive.serviceHeader.name;
  if (strcmp(blockName, "CMT") == 0)
    ReportError(archive.name, "%s", LoadMessage(kMsgCommentTooLarge));
  else
    ReportError(archive.name, LoadMessage(kMsgServiceTooLarge), blockName);
  errorState.SetCode(kExitWarning);
}

}  // namespace

bool LoadComment(Archive& archive, ByteArray& commentText) {
  if (!archive.hasComment) return false;
  BuildCrcTable();
  PositionGuard guard(&archive);
  if (archive.mainHeader.flags & OldCommentFlag) {
    // The old embedded comment block is recognised but its text is not read.
    archive.Seek(static_cast<int64_t>(archive.archiveStart) + kSignatureSize + kMainHeaderSize, 0);
    archive.ReadNextHeader();
    return false;
  }
  archive.Seek(static_cast<int64_t>(archive.archiveStart) + kSignatureSize +
                   archive.mainHeader.headerSize,
               0);
  if (archive.FindServiceBlock("CMT") == 0) return false;
  return TakeCommentText(archive, commentText) != 0;
}

uint32_t TakeCommentText(Archive& archive, ByteArray& commentText) {
  const bool unicode = (archive.serviceHeader.attributes & kServiceUnicodeText) != 0;
  if (!ReadServiceData(archive, &commentText, nullptr)) return 0;
  if (!unicode) return static_cast<uint32_t>(commentText.Size());
  return static_cast<uint32_t>(UnicodeCommentToAnsi(commentText));
}

size_t UnicodeCommentToAnsi(ByteArray& commentText) {
  // UTF-16LE text: an odd last byte is dropped, the rest becomes ANSI.
  size_t units = commentText.Size() / 2;
  // Four ANSI bytes per unit at most; keeps units * 4 + 1 inside size_t on 32 bits.
  if (units > (SIZE_MAX - 1) / 4) units = (SIZE_MAX - 1) / 4;
  WideArray wide;
  wide.Create(units + 1);
  BytePairsToWide(commentText.Data(), wide.Data(), units);
  wide[units] = 0;
  commentText.Resize(units * 4 + 1);
  commentText[0] = 0;
  WideToAnsi(wide.Data(), reinterpret_cast<char*>(commentText.Data()), units * 4 + 1);
  commentText[units * 4] = 0;
  size_t length = strlen(reinterpret_cast<char*>(commentText.Data()));
  commentText.Resize(length);
  return length;
}

bool ReadServiceData(Archive& archive, ByteArray* target, DiskFile* file) {
  ServiceHeader& header = archive.serviceHeader;
  if (archive.computedCrc != header.headerCrc) {
    ReportError(archive.name, LoadMessage(kMsgServiceCrc), header.name);
    errorState.SetCode(kExitBadCrc);
    return false;
  }
  if (header.method < kMethodStored || header.method > kMethodBest ||
      header.unpackVersion > kMaxUnpackVersion) {
    ReportError(archive.name, LoadMessage(kMsgServiceData1), header.name);
    return false;
  }
  if (header.packedSize == 0 && (header.flags & SplitAfterFlag) == 0) return true;

  // The archive's private pipeline: no progress display, memory or file target.
  // Comments are read before any password is asked for: encrypted ones are
  // skipped silently (checked before the target is touched).
  if ((header.flags & EncryptedFlag) && archive.Password()[0] == 0) return false;

  UnpackIO io;
  io.showProgress = false;
  io.ResetCounters();
  uint64_t expected = header.fullUnpackedSize;
  const bool toMemory = target != nullptr;
  const bool sizeKnown = expected != kUnknownUnpackedSize;
  if (toMemory && sizeKnown && expected > kServiceMemoryLimit) {
    ReportTooLarge(archive);
    target->Clear();
    return false;
  }
  if (toMemory) {
    // Filled as the data arrive: the size in the header is only a claim. Data
    // of unknown size are decoded one byte past the limit, no further, to tell
    // a block that fits from one that does not.
    if (!sizeKnown) expected = kServiceMemoryLimit + 1ull;
    target->Resize(0);
    io.SetGrowingMemoryTarget(target, kServiceMemoryLimit);
  } else if (file == nullptr) {
    io.testOnly = true;
  }
  if (header.flags & EncryptedFlag) {
    io.SetDecryption(header.unpackVersion, archive.Password(),
                     (header.flags & SaltFlag) ? header.salt : nullptr,
                     header.unpackVersion >= 36, false);
  }
  io.packedLeft = header.packedSize;
  io.SetTarget(&archive, file);
  io.continueInNextVolume = (header.flags & SplitAfterFlag) != 0;
  io.serviceHeader = &header;

  if (header.method == kMethodStored) {
    io.CopyStored(static_cast<int64_t>(expected));
  } else {
    Unpacker* decoder = NewObject<Unpacker>(&io);
    decoder->PrepareWindow(nullptr);
    decoder->SetExpectedSize(static_cast<int64_t>(expected));
    decoder->DecodeEntry(header.unpackVersion, false);
    DeleteObject(decoder);
  }

  if (toMemory && static_cast<uint64_t>(io.unpackedWritten) > kServiceMemoryLimit) {
    ReportTooLarge(archive);
    target->Clear();
    return false;
  }
  // Data that end before the announced size are damaged even when their CRC
  // matches (a header of unknown size announces none).
  bool shortData = sizeKnown && static_cast<uint64_t>(io.unpackedWritten) != expected;
  if (~io.unpackedCrc != header.dataCrc || shortData) {
    ReportError(archive.name, LoadMessage(kMsgServiceData2), header.name);
    errorState.SetCode(kExitBadCrc);
    if (target != nullptr) target->Clear();
    return false;
  }
  return true;
}
