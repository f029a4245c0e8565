#include "pack/archive_writer.h"

#include <string.h>

#include <ctime>

#include "archive/comment.h"
#include "pack/compressibility.h"
#include "pack/key_lock.h"
#include "pack/input_scan.h"
#include "pack/name_field.h"
#include "pack/pe_resources.h"
#include "platform/byte_order.h"
#include "platform/crc32.h"

namespace {

constexpr uint8_t kSignature[kSignatureSize] = {0x51, 0x75, 0x7A, 0x21, 0x1A, 0x07, 0x00};
// End block of a volume: 7 common bytes and the 16-bit volume number.
constexpr uint64_t kVolumeEndSize = kBlockHeaderSize + 2;
constexpr uint64_t kVolumeStartSize = kSignatureSize + kMainHeaderSize;
constexpr uint32_t kCopyBlock = 1u << 20;
// How much of an entry's start is looked at to decide whether to compress it.
// The estimate runs at several hundred MB/s, so 256 KiB cost well under a
// millisecond, and it is enough to see past a file's own header.
constexpr uint32_t kProbeSize = 256u << 10;

bool IsSignatureAt(const uint8_t* p) { return memcmp(p, kSignature, kSignatureSize) == 0; }

uint32_t DosTimeNow() {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local) return 0;
  PackTime time;
  time.year = local->tm_year + 1900;
  time.month = local->tm_mon + 1;
  time.day = local->tm_mday;
  time.hour = local->tm_hour;
  time.minute = local->tm_min;
  time.second = local->tm_sec > 59 ? 59 : local->tm_sec;
  return PackDosTime(time);
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool EqualsNoCaseAscii(const std::u16string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string CheckSfxModule(const std::vector<uint8_t>& module) {
  if (module.empty()) return "the module is empty";
  // A reader sees a signature at offset 0 directly and otherwise searches from
  // offset 7, so an archive at offsets 1 to 6 is never found.
  if (module.size() < kSignatureSize) return "the module is shorter than 7 bytes";
  if (module.size() > kMaxSfxModuleSize) {
    return "the module is larger than 524272 bytes, beyond the signature search";
  }
  if (IsSignatureAt(module.data())) return "the module itself starts with an archive signature";
  for (size_t i = kSignatureSize; i + kSignatureSize <= module.size(); i++) {
    if (module[i] == kSignature[0] && IsSignatureAt(module.data() + i)) {
      return "the module contains an archive signature that a reader would take first";
    }
  }
  return std::string();
}

std::u16string VolumeFileName(const std::u16string& archivePath, unsigned number) {
  size_t nameStart = 0;
  for (size_t i = 0; i < archivePath.size(); i++) {
    if (IsSeparator(archivePath[i])) nameStart = i + 1;
  }
  size_t dot = archivePath.rfind(u'.');
  std::u16string base = archivePath;
  std::u16string extension;
  if (dot != std::u16string::npos && dot >= nameStart) {
    base = archivePath.substr(0, dot);
    extension = archivePath.substr(dot + 1);
  }
  if (number > 1 && (extension.empty() || EqualsNoCaseAscii(extension, "exe") ||
                     EqualsNoCaseAscii(extension, "sfx"))) {
    extension = u"quz";
  }
  std::string digits = std::to_string(number);
  std::u16string result = base + u".part";
  result.append(digits.begin(), digits.end());
  if (!extension.empty()) result += u"." + extension;
  return result;
}

// Receives the entry's final bytes and places them into the current piece,
// starting a new volume (and piece) whenever the current one is full.
class ArchiveWriter::DataSink : public ByteSink {
 public:
  explicit DataSink(ArchiveWriter& writer) : writer(writer) {}

  bool Put(const uint8_t* data, size_t size) override {
    while (size > 0) {
      uint64_t room = writer.Room();
      if (room == 0) {
        status = writer.PatchPiece(true, ~writer.pieceCrc);
        if (status == PackStatus::kOk) status = writer.CloseVolume(false);
        if (status == PackStatus::kOk) status = writer.OpenVolume();
        if (status != PackStatus::kOk) return false;
        writer.piece.flags = (writer.piece.flags | SplitBeforeFlag) & ~SplitAfterFlag;
        writer.pieceSplitBefore = true;
        status = writer.WriteHeader(writer.piece);
        if (status != PackStatus::kOk) return false;
        room = writer.Room();
        if (room == 0) {
          status = writer.Fail(PackStatus::kVolumeTooSmall, "the volume size is too small");
          return false;
        }
      }
      size_t take = room < size ? static_cast<size_t>(room) : size;
      if (!writer.out.Write(data, take)) {
        status = writer.Fail(PackStatus::kWriteFailed, "cannot write the archive");
        return false;
      }
      writer.pieceCrc = Crc32Update(writer.pieceCrc, data, take);
      writer.piecePacked += take;
      data += take;
      size -= take;
    }
    return true;
  }

  PackStatus status = PackStatus::kOk;

 private:
  ArchiveWriter& writer;
};

namespace {

class EncryptingSink : public ByteSink {
 public:
  EncryptingSink(EntryEncryptor* encryptor, ByteSink& next) : encryptor(encryptor), next(next) {}
  bool Put(const uint8_t* data, size_t size) override { return encryptor->Write(data, size, next); }

 private:
  EntryEncryptor* encryptor;
  ByteSink& next;
};

}  // namespace

ArchiveWriter::ArchiveWriter(const std::u16string& archivePath, const PackOptions& options)
    : archivePath(archivePath), options(options) {}

// A writer given up without Commit leaves nothing behind.
ArchiveWriter::~ArchiveWriter() { Abandon(); }

PackStatus ArchiveWriter::Fail(PackStatus status, const std::string& text) {
  message = text;
  return status;
}

uint64_t ArchiveWriter::Room() const {
  if (options.volumeSize == 0) return UINT64_MAX;
  uint64_t used = out.Position() + StoredSize(kVolumeEndSize);
  return used >= options.volumeSize ? 0 : options.volumeSize - used;
}

PackStatus ArchiveWriter::OpenVolume() {
  volumeNumber++;
  std::u16string name =
      options.volumeSize ? VolumeFileName(archivePath, volumeNumber) : archivePath;
  // A link under the archive's name stays a link: the file it names is the one
  // replaced, by a temporary file written beside it. What is replaced must be a
  // plain file or nothing yet, never a folder, device or pipe.
  std::u16string target = name;
  if (OsIsLinkW(name.c_str())) {
    WChar resolved[kLongWideNameSize];
    if (!OsResolveLinkW(name.c_str(), resolved, kLongWideNameSize)) {
      return Fail(PackStatus::kCreateFailed,
                  "the archive's name is a link that cannot be followed to a file");
    }
    target = resolved;
  }
  uint32_t attributes = OsGetFileAttributesW(target.c_str());
  if (OsIsLinkW(target.c_str()) || OsIsDeviceOrPipeW(target.c_str()) ||
      (attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0)) {
    return Fail(PackStatus::kCreateFailed, "not a regular file; an archive replaces only a file");
  }
  std::u16string temporary;
  if (!out.CreateTemporary(target, temporary)) {
    return Fail(PackStatus::kCreateFailed, "cannot create the archive file");
  }
  files.push_back(target);
  temporaries.push_back(temporary);
  if (target != name) fullPaths.push_back(FullPathOf(name));
  fullPaths.push_back(FullPathOf(target));
  fullPaths.push_back(FullPathOf(temporary));
  if (volumeNumber == 1 && !options.sfxModule.empty() && !out.Write(options.sfxModule)) {
    return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  }
  uint16_t flags = options.solid ? SolidFlag : 0;
  if (options.volumeSize) {
    flags |= VolumeFlag | NewNamingFlag;
    if (volumeNumber == 1) flags |= FirstVolumeFlag;
  }
  uint8_t encryptVersion = 0;
  if (options.headerEncryptor) {
    flags |= HeadersEncryptedFlag;
    encryptVersion = options.headerEncryptor->EncryptVersion();
    if (encryptVersion) flags |= EncryptVersionFlag;
  }
  if (!out.Write(kSignature, kSignatureSize) || !out.Write(BuildMainHeader(flags, encryptVersion))) {
    return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  }
  if (options.volumeSize && Room() == 0) {
    return Fail(PackStatus::kVolumeTooSmall, "the volume size is too small");
  }
  return PackStatus::kOk;
}

PackStatus ArchiveWriter::CloseVolume(bool last) {
  uint16_t flags = 0;
  if (options.volumeSize) {
    flags = EndVolumeNumberFlag;
    if (!last) flags |= NextVolumeFlag;
  }
  bool ok = out.Write(Stored(BuildEndHeader(flags, static_cast<uint16_t>(volumeNumber - 1))));
  if (ok && volumeNumber == 1 && moduleChecksumAt != 0) ok = WriteModuleChecksum();
  // Written while only its owner could read it; complete now, it may be read
  // as any file the user makes.
  if (ok) out.GiveNewFileMode();
  ok = out.Close() && ok;
  return ok ? PackStatus::kOk : Fail(PackStatus::kWriteFailed, "cannot write the archive");
}

// The first file's bytes are all written: its module's checksum now covers them,
// archive included, as a reader of the PE checksum computes it over the file.
bool ArchiveWriter::WriteModuleChecksum() {
  PeChecksum checksum(moduleChecksumAt);
  std::vector<uint8_t> buffer(kCopyBlock);
  const uint64_t end = out.Position();
  for (uint64_t at = 0; at < end;) {
    uint32_t step = end - at < kCopyBlock ? static_cast<uint32_t>(end - at) : kCopyBlock;
    if (!out.ReadAt(at, buffer.data(), step)) return false;
    checksum.Add(buffer.data(), step);
    at += step;
  }
  std::vector<uint8_t> field(4);
  StoreLe32(field.data(), checksum.Finish());
  return out.WriteAt(moduleChecksumAt, field);
}

// Makes room for `size` bytes in the current volume, moving to a new one when
// needed. A block that would not fit even at the start of a fresh volume is an
// error rather than an endless chain of empty volumes.
PackStatus ArchiveWriter::EnsureRoom(uint64_t size) {
  if (Room() >= size) return PackStatus::kOk;
  uint64_t startSize = kVolumeStartSize + (options.headerEncryptor ? 1 : 0);
  if (options.volumeSize < startSize + StoredSize(kVolumeEndSize) + size) {
    return Fail(PackStatus::kVolumeTooSmall, "the volume size is too small");
  }
  PackStatus status = CloseVolume(false);
  if (status == PackStatus::kOk) status = OpenVolume();
  return status;
}

PackStatus ArchiveWriter::WriteHeader(const EntryFields& fields) {
  std::vector<uint8_t> header = BuildEntryHeader(fields);
  if (header.empty()) return Fail(PackStatus::kWriteFailed, "the entry header cannot be built");
  pieceHeaderOffset = out.Position();
  piecePacked = 0;
  pieceCrc = 0xFFFFFFFFu;
  if (!out.Write(Stored(header))) return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  return PackStatus::kOk;
}

std::vector<uint8_t> ArchiveWriter::Stored(const std::vector<uint8_t>& header) {
  if (!options.headerEncryptor) return header;
  // Sealing keys a cipher, which may not run beside a worker keying another.
  OsLock lock(KeyDerivationLock());
  return options.headerEncryptor->Seal(header);
}

uint64_t ArchiveWriter::StoredSize(size_t headerSize) const {
  return options.headerEncryptor ? options.headerEncryptor->SealedSize(headerSize) : headerSize;
}

PackStatus ArchiveWriter::PatchPiece(bool splitAfter, uint32_t dataCrc) {
  piece.packedSize = piecePacked;
  // Every piece is written first without SplitAfterFlag; only a piece that the
  // volume end cut short gets it.
  piece.flags = splitAfter ? (piece.flags | SplitAfterFlag) : (piece.flags & ~SplitAfterFlag);
  piece.dataCrc = dataCrc;
  std::vector<uint8_t> header = BuildEntryHeader(piece);
  if (header.empty()) return Fail(PackStatus::kWriteFailed, "the entry is too large");
  if (!out.WriteAt(pieceHeaderOffset, Stored(header))) {
    return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  }
  return PackStatus::kOk;
}

PackStatus ArchiveWriter::Create() {
  if (!options.sfxModule.empty()) {
    std::string problem = CheckSfxModule(options.sfxModule);
    if (!problem.empty()) return Fail(PackStatus::kBadModule, problem);
    // A checksum of zero means none; a module that has one keeps it right.
    uint64_t field = 0;
    if (FindPeChecksumField(options.sfxModule, &field) && LoadLe32(options.sfxModule.data() + field) != 0) {
      moduleChecksumAt = field;
    }
  }
  // The installer would run without its script, and quz l would not show it.
  if (options.hasComment && options.comment.size() > kServiceMemoryLimit)
    return Fail(PackStatus::kBadComment, "the comment is larger than 1 MiB, more than is read back");
  PackStatus status = OpenVolume();
  if (status != PackStatus::kOk) return status;
  if (!options.hasComment) return PackStatus::kOk;

  EntryFields fields;
  fields.blockType = kServiceBlock;
  fields.packedSize = options.comment.size();
  fields.unpackedSize = options.comment.size();
  fields.dataCrc = ~Crc32Update(0xFFFFFFFFu, options.comment.data(), options.comment.size());
  fields.dosTime = DosTimeNow();
  fields.attributes = options.commentUnicode ? kServiceUnicodeText : 0;
  fields.nameField = {'C', 'M', 'T'};
  std::vector<uint8_t> header = BuildEntryHeader(fields);
  if (header.empty()) return Fail(PackStatus::kWriteFailed, "the comment is too large");
  // The comment is read from the first volume only, so it is never split.
  if (Room() < StoredSize(header.size()) + options.comment.size()) {
    return Fail(PackStatus::kVolumeTooSmall, "the comment does not fit in the first volume");
  }
  if (!out.Write(Stored(header)) || !out.Write(options.comment)) {
    return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  }
  return PackStatus::kOk;
}

namespace {

bool FillCommonFields(const EntryInfo& info, EntryFields& fields, std::string& problem) {
  NameField name;
  if (!BuildNameField(info.name, name)) {
    problem = "the name is empty or longer than 1023 characters";
    return false;
  }
  fields.nameField = std::move(name.bytes);
  if (name.unicode) fields.flags |= UnicodeNameFlag;
  fields.hostSystem = info.hostSystem;
  fields.dosTime = PackDosTime(info.modified);
  PackTime times[4] = {info.modified, info.created, info.accessed, PackTime()};
  fields.extTime = EncodeExtTime(times);
  return true;
}

}  // namespace

PackStatus ArchiveWriter::AddFolder(const EntryInfo& info) {
  EntryFields fields;
  std::string problem;
  if (!FillCommonFields(info, fields, problem)) return Fail(PackStatus::kSkipped, problem);
  fields.flags |= DictionaryBitsMask;
  fields.attributes =
      info.hostSystem == kHostUnix ? info.attributes : info.attributes | kAttrDirectory;
  std::vector<uint8_t> header = BuildEntryHeader(fields);
  if (header.empty()) return Fail(PackStatus::kSkipped, "the entry header cannot be built");
  PackStatus status = EnsureRoom(StoredSize(header.size()));
  if (status != PackStatus::kOk) return status;
  if (!out.Write(Stored(header))) return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  return PackStatus::kOk;
}

namespace {

// Counts what the compressor hands on, before encryption pads it.
class CountingSink : public ByteSink {
 public:
  explicit CountingSink(ByteSink& next) : next(next) {}
  bool Put(const uint8_t* data, size_t size) override {
    count += size;
    return next.Put(data, size);
  }
  uint64_t count = 0;

 private:
  ByteSink& next;
};

// Fills `buffer` from `source` up to `want` bytes; false on a read error or an
// early end.
bool ReadFully(EntrySource& source, uint8_t* buffer, uint32_t want, uint32_t& got) {
  got = 0;
  while (got < want) {
    int64_t n = source.Read(buffer + got, want - got);
    if (n <= 0) return false;
    got += static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

PackStatus ArchiveWriter::AddFile(const EntryInfo& info, EntrySource& source,
                                  EntryCompressor& compressor, EntryEncryptor* encryptor) {
  std::vector<uint8_t> buffer(kCopyBlock);
  uint32_t held = 0;
  StoredCompressor stored;
  EntryCompressor* chosen = &compressor;
  if (info.size == 0) {
    // Nothing to code: stored, an empty file costs no packed byte and, in a solid
    // archive, no block of code tables in the shared stream.
    chosen = &stored;
  } else if (compressor.Format().method != kMethodStored) {
    // The entry's start decides before any of it reaches the compressor, so a
    // stored entry leaves a solid stream untouched: the decoder copies it without
    // its window, and the next compressed entry continues where the last one ended.
    uint32_t want = info.size < kProbeSize ? static_cast<uint32_t>(info.size) : kProbeSize;
    if (!ReadFully(source, buffer.data(), want, held)) {
      return Fail(PackStatus::kSkipped, "the file could not be read to its end");
    }
    if (!LooksCompressible(buffer.data(), held)) chosen = &stored;
  }
  EntryResult result;
  PackStatus status = PackEntry(info, source, *chosen, encryptor, buffer, held, result);
  if (status != PackStatus::kOk || chosen == &stored || result.packed < info.size) return status;
  // The sample looked compressible but the whole entry did not shrink. Without a
  // shared state that has taken it in, the entry is written again stored, as
  // long as it still sits wholly in the open volume and can be read again.
  if (options.solid || result.solidEntry || volumeNumber != result.volume || !source.Rewind()) {
    return status;
  }
  if (!out.TruncateAt(result.offset)) return Fail(PackStatus::kWriteFailed, "cannot write the archive");
  return PackEntry(info, source, stored, encryptor, buffer, 0, result);
}

// Writes the first header of an entry; its data follow.
PackStatus ArchiveWriter::StartEntry(const EntryInfo& info, const PackedFormat& format,
                                     uint64_t maxStoredSize, bool encrypted, bool hasSalt,
                                     const uint8_t* salt, EntryResult& result) {
  piece = EntryFields();
  std::string problem;
  if (!FillCommonFields(info, piece, problem)) return Fail(PackStatus::kSkipped, problem);
  piece.large = maxStoredSize > 0xFFFFFFFFu || info.size > 0xFFFFFFFFu;
  piece.flags |= format.dictionaryFlags & DictionaryBitsMask;
  if ((piece.flags & DictionaryBitsMask) == DictionaryBitsMask) {
    piece.flags &= ~0x0020;  // all three bits would mark a folder
  }
  if (format.solidEntry) piece.flags |= SolidEntryFlag;
  if (encrypted) {
    piece.flags |= EncryptedFlag;
    piece.hasSalt = hasSalt;
    if (hasSalt) memcpy(piece.salt, salt, kSaltSize);
  }
  piece.unpackedSize = info.size;
  piece.unpackVersion = format.unpackVersion;
  piece.method = format.method;
  piece.attributes =
      info.hostSystem == kHostUnix ? info.attributes : info.attributes & ~kAttrDirectory;
  pieceSplitBefore = false;

  std::vector<uint8_t> header = BuildEntryHeader(piece);
  if (header.empty()) return Fail(PackStatus::kSkipped, "the entry header cannot be built");
  PackStatus status = EnsureRoom(StoredSize(header.size()) + (info.size > 0 ? 1 : 0));
  if (status != PackStatus::kOk) return status;
  result.offset = out.Position();
  result.volume = volumeNumber;
  result.solidEntry = format.solidEntry;
  return WriteHeader(piece);
}

PackStatus ArchiveWriter::AddPrepared(const EntryInfo& info, const PreparedEntry& entry) {
  EntryResult result;
  PackStatus status = StartEntry(info, entry.format, entry.maxStoredSize, entry.encrypted,
                                 entry.hasSalt, entry.salt, result);
  if (status != PackStatus::kOk) return status;
  DataSink dataSink(*this);
  if (!entry.data.empty() && !dataSink.Put(entry.data.data(), entry.data.size())) {
    return dataSink.status;
  }
  return PatchPiece(false, entry.crc);
}

// Writes one entry whose first `held` bytes are already in `buffer`.
PackStatus ArchiveWriter::PackEntry(const EntryInfo& info, EntrySource& source,
                                    EntryCompressor& compressor, EntryEncryptor* encryptor,
                                    std::vector<uint8_t>& buffer, uint32_t held,
                                    EntryResult& result) {
  PackedFormat format = compressor.Format();
  uint64_t maxPacked = compressor.MaxPackedSize(info.size);
  if (encryptor) maxPacked = encryptor->MaxEncryptedSize(maxPacked);
  uint8_t salt[kSaltSize] = {};
  bool hasSalt = encryptor && encryptor->NextSalt(salt);
  PackStatus status =
      StartEntry(info, format, maxPacked, encryptor != nullptr, hasSalt, salt, result);
  if (status != PackStatus::kOk) return status;

  DataSink dataSink(*this);
  EncryptingSink encryptingSink(encryptor, dataSink);
  CountingSink packedSink(encryptor ? static_cast<ByteSink&>(encryptingSink) : dataSink);
  bool sinkOk = true;
  if (encryptor) {
    OsLock lock(KeyDerivationLock());
    sinkOk = encryptor->Begin(piece.hasSalt ? piece.salt : nullptr, dataSink);
  }
  sinkOk = sinkOk && compressor.Begin(info.size, packedSink);

  uint32_t crc = 0xFFFFFFFFu;
  uint64_t left = info.size;
  bool readFailed = false;
  while (sinkOk && left > 0) {
    int64_t got = held;
    held = 0;
    if (got == 0) {
      uint32_t want = left < kCopyBlock ? static_cast<uint32_t>(left) : kCopyBlock;
      got = source.Read(buffer.data(), want);
    }
    if (got <= 0) {
      readFailed = true;
      break;
    }
    crc = Crc32Update(crc, buffer.data(), static_cast<size_t>(got));
    sinkOk = compressor.Write(buffer.data(), static_cast<size_t>(got), packedSink);
    left -= static_cast<uint64_t>(got);
  }
  if (sinkOk && !readFailed) {
    sinkOk = compressor.End(packedSink) && (!encryptor || encryptor->End(dataSink));
  }
  result.packed = packedSink.count;
  if (!sinkOk) {
    if (dataSink.status != PackStatus::kOk) return dataSink.status;
    return Fail(PackStatus::kWriteFailed, "the entry could not be packed");
  }
  if (readFailed) {
    // A solid stream has already taken the bytes into its state, and pieces in
    // closed volumes cannot be taken back: only an entry still wholly in the open
    // volume of a non-solid archive can be dropped.
    if (volumeNumber == result.volume && !options.solid && !format.solidEntry &&
        out.TruncateAt(result.offset)) {
      return Fail(PackStatus::kSkipped, "the file could not be read to its end");
    }
    return Fail(PackStatus::kReadFailed, "the file could not be read to its end");
  }
  return PatchPiece(false, ~crc);
}

PackStatus ArchiveWriter::Finish(bool commit) {
  PackStatus status = CloseVolume(true);
  if (status != PackStatus::kOk || !commit) return status;
  return Commit();
}

PackStatus ArchiveWriter::Commit() {
  // The volumes get their names together: an interrupt half-way would leave
  // the first ones named and the rest removed.
  OsDeferInterrupts();
  for (size_t i = 0; i < files.size(); i++) {
    if (temporaries[i].empty()) continue;
    // A link put in the file's place meanwhile is not replaced by it.
    if (OsIsLinkW(files[i].c_str())) {
      OsAllowInterrupts();
      return Fail(PackStatus::kCreateFailed, "the archive's place was taken by a link");
    }
    if (!OsMoveFileExW(temporaries[i].c_str(), files[i].c_str(), kMoveFileReplaceExisting)) {
      OsAllowInterrupts();
      return Fail(PackStatus::kCreateFailed, "cannot give the archive its name");
    }
    temporaries[i].clear();
  }
  out.Untrack();
  OsAllowInterrupts();
  return PackStatus::kOk;
}

void ArchiveWriter::Abandon() {
  out.Close();
  // Only what this run wrote goes; a file that had the archive's name stays.
  for (const std::u16string& name : temporaries) {
    if (!name.empty()) OsDeleteFileW(name.c_str());
  }
  out.Untrack();
}

bool ArchiveWriter::IsOwnFile(const std::u16string& fullPath) const {
  for (const std::u16string& own : fullPaths) {
    if (own == fullPath) return true;
  }
  return false;
}
