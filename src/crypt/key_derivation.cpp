#include "crypt/key_derivation.h"

#include <string.h>

#include "crypt/secure_wipe.h"
#include "platform/strings.h"

KeyCache keyCache;

namespace {

constexpr int kIvStep = kKeyDerivationRounds / kAesBlockSize;  // 16,384 rounds per IV byte
constexpr size_t kWideCapacity = kPasswordSize - 1;           // 127 units of password
constexpr size_t kMaxRaw = 2 * kWideCapacity + 8;             // UTF-16 bytes + salt
constexpr size_t kMaxRecord = kMaxRaw + 3;                    // + round counter

// Records per bulk update. 64 records of at most 265 bytes keep the batch under
// 17 KB of stack. Measured for "password" with a salt (SHA instructions, CPU
// time): 8 records 4.3 ms, 64 records 3.9 ms, 256 records 3.9 ms.
constexpr int kBatchRecords = 64;

inline void PutCounter(uint8_t* p, uint32_t i) {
  p[0] = static_cast<uint8_t>(i);
  p[1] = static_cast<uint8_t>(i >> 8);
  p[2] = static_cast<uint8_t>(i >> 16);
}

inline uint8_t IvByte(const Sha1& ctx) {
  Sha1 copy = ctx;
  uint32_t digest[5];
  Sha1Final(&copy, digest, true);
  uint8_t b = static_cast<uint8_t>(digest[4]);
  SecureWipe(digest, sizeof(digest));
  return b;
}

// Record by record, exactly as the scheme is defined: needed when the older SHA-1
// form may rewrite the password bytes between rounds (more than 64 raw bytes).
void DeriveByRecords(Sha1* ctx, uint8_t* raw, size_t rawLength, bool handsOff, uint8_t iv[16]) {
  uint8_t counter[3];
  for (uint32_t i = 0; i < static_cast<uint32_t>(kKeyDerivationRounds); i++) {
    Sha1Update(ctx, raw, rawLength, handsOff);
    PutCounter(counter, i);
    Sha1Update(ctx, counter, 3, handsOff);
    if (i % kIvStep == 0) iv[i / kIvStep] = IvByte(*ctx);
  }
}

// The same byte stream hashed in batches of whole records. Valid whenever no
// update of the per-record form would transform raw in place: with the hands-off
// form, and with the older form while raw is at most 64 bytes (an update only
// transforms caller data in place when it is longer than 64 bytes). Hashing the
// concatenation then equals hashing the pieces, and the per-update overhead of
// 524,288 small updates disappears: 3.9 ms instead of 6.1 ms per derivation for
// "password" with a salt, where OpenSSL hashes the same 7 MB in 3.9 ms.
void DeriveInBatches(Sha1* ctx, const uint8_t* raw, size_t rawLength, uint8_t iv[16]) {
  size_t record = rawLength + 3;
  uint8_t batch[kBatchRecords * kMaxRecord];
  for (int r = 0; r < kBatchRecords; r++) memcpy(batch + r * record, raw, rawLength);

  PutCounter(batch + rawLength, 0);
  Sha1UpdateConst(ctx, batch, record);
  iv[0] = IvByte(*ctx);
  // Rounds 1..262,143 in batches; batch ends fall on every multiple of 16,384
  // because 64 divides it.
  uint32_t i = 1;
  while (i < static_cast<uint32_t>(kKeyDerivationRounds)) {
    uint32_t n = static_cast<uint32_t>(kKeyDerivationRounds) - i;
    if (n > static_cast<uint32_t>(kBatchRecords)) n = kBatchRecords;
    for (uint32_t r = 0; r < n; r++) PutCounter(batch + r * record + rawLength, i + r);
    Sha1UpdateConst(ctx, batch, n * record);
    i += n;
    uint32_t last = i - 1;
    if (last % kIvStep == 0) iv[last / kIvStep] = IvByte(*ctx);
  }
  SecureWipe(batch, sizeof(batch));
}

bool SameSalt(const KeyCacheEntry& entry, const uint8_t* salt) {
  if (salt == nullptr) return entry.saltPresent == 0;
  return entry.saltPresent != 0 && memcmp(entry.salt, salt, 8) == 0;
}

}  // namespace

void ComputeKeyAndIv(const uint8_t* passwordBytes, size_t passwordLength, const uint8_t* salt,
                     bool handsOff, uint8_t key[kAesKeySize], uint8_t iv[kAesBlockSize]) {
  if (passwordLength > 2 * kWideCapacity) passwordLength = 2 * kWideCapacity;
  uint8_t raw[kMaxRaw];
  memcpy(raw, passwordBytes, passwordLength);
  size_t rawLength = passwordLength;
  if (salt != nullptr) {
    memcpy(raw + rawLength, salt, 8);
    rawLength += 8;
  }

  Sha1 ctx;
  Sha1Init(&ctx);
  if (handsOff || rawLength <= kSha1BlockSize) {
    DeriveInBatches(&ctx, raw, rawLength, iv);
  } else {
    DeriveByRecords(&ctx, raw, rawLength, handsOff, iv);
  }
  uint32_t digest[5];
  Sha1Final(&ctx, digest, handsOff);
  for (int w = 0; w < 4; w++) {
    for (int b = 0; b < 4; b++) key[4 * w + b] = static_cast<uint8_t>(digest[w] >> (8 * b));
  }
  SecureWipe(digest, sizeof(digest));
  SecureWipe(raw, sizeof(raw));
  SecureWipe(&ctx, sizeof(ctx));
}

void DeriveKeys(AesDecryptor* aes, const WChar* password, const uint8_t* salt, bool handsOff,
                bool oldOnly, bool encrypt) {
  if (password == nullptr || password[0] == 0 || oldOnly) return;
  // The password goes into a 128-unit buffer whose last unit is forced to zero:
  // at most 127 UTF-16 units are hashed, and the cache keeps exactly those.
  size_t units = 0;
  while (units < kPasswordSize - 1 && password[units] != 0) units++;

  uint8_t key[kAesKeySize];
  uint8_t iv[kAesBlockSize];
  bool found = false;
  for (int e = 0; e < kKeyCacheEntries && !found; e++) {
    const KeyCacheEntry& entry = keyCache.entries[e];
    if (memcmp(entry.password, password, units * sizeof(WChar)) == 0 &&
        entry.password[units] == 0 && SameSalt(entry, salt) &&
        entry.handsOff == (handsOff ? 1 : 0)) {
      memcpy(key, entry.key, sizeof(key));
      memcpy(iv, entry.iv, sizeof(iv));
      found = true;
    }
  }

  if (!found) {
    WChar wide[kPasswordSize];
    memset(wide, 0, sizeof(wide));
    memcpy(wide, password, units * sizeof(WChar));
    uint8_t bytes[2 * kPasswordSize];
    WideToBytePairs(wide, bytes, kPasswordSize);
    ComputeKeyAndIv(bytes, 2 * units, salt, handsOff, key, iv);

    KeyCacheEntry& entry = keyCache.entries[keyCache.nextIndex];
    memcpy(entry.password, wide, sizeof(entry.password));
    entry.saltPresent = salt != nullptr ? 1 : 0;
    if (salt != nullptr) memcpy(entry.salt, salt, 8);
    else memset(entry.salt, 0, 8);
    entry.handsOff = handsOff ? 1 : 0;
    memcpy(entry.key, key, sizeof(key));
    memcpy(entry.iv, iv, sizeof(iv));
    keyCache.nextIndex = (keyCache.nextIndex + 1) % kKeyCacheEntries;

    SecureWipe(wide, sizeof(wide));
    SecureWipe(bytes, sizeof(bytes));
  }

  aes->InitAes(encrypt ? AesDirection::kEncrypt : AesDirection::kDecrypt, key, iv);
  SecureWipe(key, sizeof(key));
  SecureWipe(iv, sizeof(iv));
}

void WipeKeyCache() { SecureWipe(keyCache.entries, sizeof(keyCache.entries)); }
