#include "pack/block_writer.h"

#include "platform/crc32.h"

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t PackDosTime(const PackTime& time) {
  if (time.year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (time.year > 1980 + 127) {
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  }
  return (static_cast<uint32_t>(time.year - 1980) << 25) |
         (static_cast<uint32_t>(time.month) << 21) | (static_cast<uint32_t>(time.day) << 16) |
         (static_cast<uint32_t>(time.hour) << 11) | (static_cast<uint32_t>(time.minute) << 5) |
         static_cast<uint32_t>(time.second / 2);
}

namespace {

// Years outside the DOS range lose their seconds and fraction too: the clamped
// DOS time is not the file's time, so an odd-second bit on top would mislead.
bool HasExactDosForm(const PackTime& time) {
  return time.year >= 1980 && time.year <= 1980 + 127;
}

}  // namespace

std::vector<uint8_t> EncodeExtTime(const PackTime times[4]) {
  std::vector<uint8_t> body;
  uint16_t timeFlags = 0;
  for (int i = 0; i < 4; i++) {
    const PackTime& time = times[i];
    if (time.year == 0) continue;
    uint32_t mode = 8;
    if (i > 0) PutU32(body, PackDosTime(time));
    uint32_t fraction = 0;
    if (HasExactDosForm(time)) {
      if (time.second & 1) mode |= 4;
      fraction = static_cast<uint32_t>(time.fraction) & 0xFFFFFF;
    }
    // The reader places stored byte j at bit (j + 3 - count) * 8: the stored bytes
    // are the high-order end of the 24-bit fraction, low byte first.
    uint32_t count = 3;
    while (count > 0 && ((fraction >> ((3 - count) * 8)) & 0xFF) == 0) count--;
    for (uint32_t j = 0; j < count; j++) {
      body.push_back(static_cast<uint8_t>(fraction >> ((j + 3 - count) * 8)));
    }
    mode |= count;
    timeFlags |= static_cast<uint16_t>(mode << ((3 - i) * 4));
  }
  if (timeFlags == 0) return {};
  std::vector<uint8_t> out;
  PutU16(out, timeFlags);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void SealHeader(std::vector<uint8_t>& header) {
  uint32_t crc = ~Crc32Update(0xFFFFFFFFu, header.data() + 2, header.size() - 2);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
}

namespace {

void StoreSize(std::vector<uint8_t>& header) {
  uint16_t size = static_cast<uint16_t>(header.size());
  header[5] = static_cast<uint8_t>(size);
  header[6] = static_cast<uint8_t>(size >> 8);
}

void PutCommon(std::vector<uint8_t>& out, uint8_t type, uint16_t flags) {
  PutU16(out, 0);  // CRC, sealed last
  out.push_back(type);
  PutU16(out, flags);
  PutU16(out, 0);  // size, stored last
}

}  // namespace

std::vector<uint8_t> BuildEntryHeader(const EntryFields& fields) {
  const bool service = fields.blockType == kServiceBlock;
  // The reader sizes service data as headerSize - nameSize - 32 (- 8 with a salt):
  // it does not subtract the high size fields or the extended time, so a service
  // header with either would have them read back as service data.
  if (service && (fields.large || !fields.extTime.empty())) return {};
  if (!fields.large && (fields.packedSize > 0xFFFFFFFFu || fields.unpackedSize > 0xFFFFFFFFu)) {
    return {};
  }
  if (fields.nameField.size() > 0xFFFF) return {};

  uint16_t flags = fields.flags & ~(LargeFlag | SaltFlag | ExtTimeFlag);
  if (fields.large) flags |= LargeFlag;
  if (fields.hasSalt) flags |= SaltFlag;
  if (!fields.extTime.empty()) flags |= ExtTimeFlag;

  std::vector<uint8_t> out;
  out.reserve(kFileHeaderFixedSize + 8 + fields.nameField.size() + fields.extTime.size() + 16);
  PutCommon(out, fields.blockType, flags);
  PutU32(out, static_cast<uint32_t>(fields.packedSize));
  PutU32(out, static_cast<uint32_t>(fields.unpackedSize));
  out.push_back(fields.hostSystem);
  PutU32(out, fields.dataCrc);
  PutU32(out, fields.dosTime);
  out.push_back(fields.unpackVersion);
  out.push_back(fields.method);
  PutU16(out, static_cast<uint16_t>(fields.nameField.size()));
  PutU32(out, fields.attributes);
  if (fields.large) {
    PutU32(out, static_cast<uint32_t>(fields.packedSize >> 32));
    PutU32(out, static_cast<uint32_t>(fields.unpackedSize >> 32));
  }
  out.insert(out.end(), fields.nameField.begin(), fields.nameField.end());
  if (service) out.insert(out.end(), fields.serviceData.begin(), fields.serviceData.end());
  if (fields.hasSalt) out.insert(out.end(), fields.salt, fields.salt + kSaltSize);
  out.insert(out.end(), fields.extTime.begin(), fields.extTime.end());
  if (out.size() > kMaxHeaderSize) return {};
  StoreSize(out);
  SealHeader(out);
  return out;
}

std::vector<uint8_t> BuildMainHeader(uint16_t flags, uint8_t encryptVersion) {
  std::vector<uint8_t> out;
  // No embedded old-style comment: the comment goes into a "CMT" service block.
  PutCommon(out, kMainBlock, flags & ~OldCommentFlag);
  PutU16(out, 0);  // reservedWord
  PutU32(out, 0);  // reservedDword
  if (flags & EncryptVersionFlag) out.push_back(encryptVersion);
  StoreSize(out);
  SealHeader(out);
  return out;
}

std::vector<uint8_t> BuildEndHeader(uint16_t flags, uint16_t volumeNumber) {
  std::vector<uint8_t> out;
  // No archive data CRC: nothing reads it, and it would need every volume's data.
  flags &= ~EndDataCrcFlag;
  PutCommon(out, kEndBlock, flags);
  if (flags & EndVolumeNumberFlag) PutU16(out, volumeNumber);
  StoreSize(out);
  SealHeader(out);
  return out;
}
