/*
 * Builds archive bytes by hand for the reader tests. Little-endian appenders feed Block, which
 * writes the 7 common header bytes and patches in a CRC of the rest. MainBlock, EntryBlock and
 * EndBlock fill in each kind's body, and SimpleArchive chains the signature, main block, given
 * blocks and end block. EncryptBlock turns a finished block into its encrypted-header form.
 * WriteTemp and OpenArchiveFile put bytes into one per-process folder and open them with Archive.
 */
#include "support/archive_bytes.h"
#include "support/password.h"

#include <stdio.h>

#include <chrono>
#include <filesystem>

#include "archive/archive.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"

namespace archive_bytes {

void PutU8(Bytes& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }
// Low byte first, so 0x1234 appends 0x34 and then 0x12. PutU8's cast drops any bits above the
// field width.
void PutU16(Bytes& out, uint32_t value) {
  PutU8(out, value);
  PutU8(out, value >> 8);
}
void PutU32(Bytes& out, uint32_t value) {
  PutU16(out, value);
  PutU16(out, value >> 16);
}
void PutBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) PutBytes(out, part);
  return out;
}

// Bit by bit, independent of the product's table-driven routine.
uint32_t Crc32(const uint8_t* data, size_t size) {
  // A reflected CRC-32 with polynomial 0xEDB88320, inverted at the start and end. The expression
  // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies the
  // polynomial without a branch.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

Bytes Signature() { return {0x51, 0x75, 0x7A, 0x21, 0x1A, 0x07, 0x00}; }

Bytes Block(uint8_t type, uint16_t flags, const Bytes& body, int crcDelta, uint16_t sizeOverride,
            size_t crcLength) {
  Bytes header;
  // The CRC slot is written as zero and patched at the end, since the CRC covers the bytes from
  // offset 2 onward.
  PutU16(header, 0);
  PutU8(header, type);
  PutU16(header, flags);
  // The default size counts the 7 common bytes plus the body, for example 7 + 6 = 13 for
  // MainBlock's body.
  PutU16(header, sizeOverride != 0 ? sizeOverride : static_cast<uint32_t>(7 + body.size()));
  PutBytes(header, body);
  size_t length = crcLength != 0 ? crcLength : header.size() - 2;
  // Only the low 16 bits are stored, and crcDelta is added after masking. A delta of 1 on 0xFFFF
  // gives 0x10000, which is stored as 0x0000 and still mismatches.
  uint32_t crc = (Crc32(header.data() + 2, length) & 0xFFFF) + crcDelta;
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
  return header;
}

Bytes MainBlock(uint16_t flags, uint8_t encryptVersion, int crcDelta) {
  Bytes body;
  PutU16(body, 0);
  PutU32(body, 0);
  if (flags & 0x0200) PutU8(body, encryptVersion);
  return Block(0x73, flags, body, crcDelta);
}

Bytes EntryBlock(const Entry& entry) {
  // ~0ull in either size means that the size of data is used.
  uint64_t packed = entry.packedSize == ~0ull ? entry.data.size() : entry.packedSize;
  uint64_t unpacked = entry.unpackedSize == ~0ull ? entry.data.size() : entry.unpackedSize;
  Bytes body;
  // Only the low 32 bits go here. With flag 0x0100, the high halves follow the attributes.
  PutU32(body, static_cast<uint32_t>(packed));
  PutU32(body, static_cast<uint32_t>(unpacked));
  PutU8(body, entry.hostSystem);
  PutU32(body, entry.useDataCrc ? Crc32(entry.data.data(), entry.data.size()) : entry.dataCrc);
  PutU32(body, entry.dosTime);
  PutU8(body, entry.unpackVersion);
  PutU8(body, entry.method);
  // The name size field counts the name bytes only. Service data, salt, time and extra bytes are
  // not included.
  PutU16(body, static_cast<uint32_t>(entry.name.size()));
  PutU32(body, entry.attributes);
  if (entry.flags & 0x0100) {
    PutU32(body, static_cast<uint32_t>(packed >> 32));
    PutU32(body, static_cast<uint32_t>(unpacked >> 32));
  }
  PutBytes(body, entry.name);
  PutBytes(body, entry.serviceData);
  if (entry.flags & 0x0400) PutBytes(body, entry.salt);
  if (entry.flags & 0x1000) PutBytes(body, entry.extTime);
  PutBytes(body, entry.extra);
  // The data area is appended after Block returns, so it is outside the header CRC and the header
  // size.
  Bytes block = Block(entry.type, entry.flags, body, entry.crcDelta, 0, entry.crcLength);
  PutBytes(block, entry.data);
  return block;
}

Entry StoredFile(const std::string& name, const std::string& content, uint16_t flags) {
  Entry entry;
  entry.flags = flags;
  entry.name.assign(name.begin(), name.end());
  entry.data.assign(content.begin(), content.end());
  return entry;
}

Entry Service(const std::string& name, const std::string& content, uint16_t flags) {
  Entry entry = StoredFile(name, content, flags);
  entry.type = 0x7A;
  entry.hostSystem = 0;
  entry.attributes = 0;
  return entry;
}

Bytes EndBlock(uint16_t flags) {
  Bytes body;
  // The optional fields that these end flags call for, written as zeros.
  if (flags & 0x0002) PutU32(body, 0);
  if (flags & 0x0008) PutU16(body, 0);
  return Block(0x7B, flags, body);
}

Bytes EncryptBlock(const Bytes& block, size_t dataSize, const std::string& password,
                   const Bytes& salt, bool handsOff) {
  // Everything before the final dataSize bytes is the header that gets encrypted.
  size_t headerSize = block.size() - dataSize;
  Bytes header(block.begin(), block.begin() + headerSize);
  // Rounds up to a multiple of the 16-byte cipher block, so a 37-byte header becomes 48 bytes with
  // zero padding.
  header.resize((headerSize + 15) & ~size_t(15), 0);
  AesDecryptor aes;
  WChar wide[kPasswordSize];
  SetPassword(wide, kPasswordSize, password);
  DeriveKeys(&aes, wide, salt.data(), handsOff, false, true);
  aes.EncryptCbc(header.data(), static_cast<int>(header.size()), header.data());
  // The output starts with the salt, followed by the encrypted header and then the untouched data
  // area.
  Bytes out = salt;
  PutBytes(out, header);
  out.insert(out.end(), block.begin() + headerSize, block.end());
  return out;
}

namespace {

// Removes the folder when the test process ends normally (death-test children end
// with _exit and leave it to their parent).
struct TempFolderOwner {
  std::string path;
  ~TempFolderOwner() {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

std::string TempFolder() {
  // This function-local static is built on first use and destroyed at normal exit, and its
  // destructor removes the folder. The steady_clock stamp gives each run its own name.
  static TempFolderOwner owner;
  if (owner.path.empty()) {
    namespace fs = std::filesystem;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path path = fs::temp_directory_path() / ("quz_archive_test_" + std::to_string(stamp));
    std::error_code error;
    // Errors are ignored. If the folder cannot be made, WriteTemp's fopen fails and the path is
    // still returned with no file behind it.
    fs::create_directories(path, error);
    owner.path = path.string();
  }
  return owner.path;
}

std::string WriteTemp(const std::string& fileName, const Bytes& bytes) {
  std::string path = TempFolder() + "/" + fileName;
  FILE* file = fopen(path.c_str(), "wb");
  if (file != nullptr) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  return path;
}

Bytes SimpleArchive(const std::vector<Bytes>& blocks, uint16_t mainFlags, uint16_t endFlags) {
  Bytes out = Signature();
  PutBytes(out, MainBlock(mainFlags));
  for (const Bytes& block : blocks) PutBytes(out, block);
  PutBytes(out, EndBlock(endFlags));
  return out;
}

Bytes StoredPiece(const std::string& name, const std::string& piece, const std::string& whole,
                  uint16_t flags) {
  Entry entry = StoredFile(name, piece, flags);
  entry.unpackedSize = whole.size();
  entry.useDataCrc = false;
  // With flag 0x0002 the piece's own bytes are covered; otherwise the whole entry's bytes are.
  const std::string& covered = (flags & 0x0002) ? piece : whole;
  entry.dataCrc = Crc32(reinterpret_cast<const uint8_t*>(covered.data()), covered.size());
  return EntryBlock(entry);
}

std::unique_ptr<Archive> OpenArchiveFile(const Bytes& bytes, const std::string& fileName,
                                         ExtractOptions* options) {
  std::string path = WriteTemp(fileName, bytes);
  std::unique_ptr<Archive> archive(new Archive(options));
  // If Open fails, nullptr is returned and the unique_ptr deletes the Archive.
  if (!archive->Open(path.c_str(), nullptr, false, false)) return nullptr;
  return archive;
}

}  // namespace archive_bytes
