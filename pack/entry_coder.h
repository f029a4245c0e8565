// The two stages an entry's bytes pass on their way into the archive: a compressor
// (unpacked bytes in, packed bytes out) and an optional encryptor (packed bytes in,
// encrypted bytes out). The writer streams through them and never sees how they
// work; it only needs the header fields they decide and an upper bound on the
// packed size, because the header's layout (LargeFlag) is fixed before the data.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "archive/format.h"

// Where a stage puts its output. False when the bytes could not be written; a
// stage then stops and returns false itself.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Put(const uint8_t* data, size_t size) = 0;
};

// Collects everything put into it; for entries held whole in memory.
class VectorSink : public ByteSink {
 public:
  bool Put(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// What a compressor records in the file header.
struct PackedFormat {
  uint8_t method = kMethodStored;
  uint8_t unpackVersion = 29;
  // Dictionary bits of the header flags (0x00..0xC0); 0x00E0 is reserved for folders.
  uint16_t dictionaryFlags = 0;
  // The entry continues the previous entry's decoder state (SolidEntryFlag).
  bool solidEntry = false;
};

class EntryCompressor {
 public:
  virtual ~EntryCompressor() = default;
  // Known before any data: the writer places these in every piece's header.
  virtual PackedFormat Format() const = 0;
  // The most packed bytes `unpackedSize` input bytes can become.
  virtual uint64_t MaxPackedSize(uint64_t unpackedSize) const = 0;
  // One entry: Begin, any number of Write calls, End. A solid compressor keeps its
  // state from one entry's End to the next entry's Begin.
  virtual bool Begin(uint64_t unpackedSize, ByteSink& out) = 0;
  virtual bool Write(const uint8_t* data, size_t size, ByteSink& out) = 0;
  virtual bool End(ByteSink& out) = 0;
  // Lets the compressor keep one more thread busy with its own work, where it
  // has any that can run beside it; the output stays the same.
  virtual void UseSecondThread(bool) {}
};

class EntryEncryptor {
 public:
  virtual ~EntryEncryptor() = default;
  // Fills the salt stored in the header (SaltFlag) for the next entry; false when
  // this scheme stores none.
  virtual bool NextSalt(uint8_t salt[kSaltSize]) = 0;
  virtual uint64_t MaxEncryptedSize(uint64_t packedSize) const = 0;
  virtual bool Begin(const uint8_t* salt, ByteSink& out) = 0;
  virtual bool Write(const uint8_t* data, size_t size, ByteSink& out) = 0;
  // Pads and flushes the last block.
  virtual bool End(ByteSink& out) = 0;
  // A fresh encryptor with the same key material and form, to encrypt entries on
  // another thread (with salts drawn here, in entry order); null when this one
  // cannot be copied, and the writer then encrypts on its own thread.
  virtual std::unique_ptr<EntryEncryptor> Clone() const { return nullptr; }
};

// Method 0x30: the packed bytes are the entry's bytes.
class StoredCompressor : public EntryCompressor {
 public:
  PackedFormat Format() const override { return PackedFormat(); }
  uint64_t MaxPackedSize(uint64_t unpackedSize) const override { return unpackedSize; }
  bool Begin(uint64_t, ByteSink&) override { return true; }
  bool Write(const uint8_t* data, size_t size, ByteSink& out) override {
    return size == 0 || out.Put(data, size);
  }
  bool End(ByteSink&) override { return true; }
};

// Header encryption: every block after a volume's main header is stored as the
// sealed form of its header (for the AES scheme: 8 bytes of salt, then the header
// encrypted and padded to 16 bytes). The writer rewrites headers once their sizes
// and CRCs are known, so the sealed size must depend on the header size alone.
class HeaderEncryptor {
 public:
  virtual ~HeaderEncryptor() = default;
  // The main header's encryption version byte (EncryptVersionFlag), 0 for none.
  virtual uint8_t EncryptVersion() const = 0;
  virtual size_t SealedSize(size_t headerSize) const = 0;
  virtual std::vector<uint8_t> Seal(const std::vector<uint8_t>& header) = 0;
};
