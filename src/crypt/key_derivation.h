// Password + salt -> AES key and IV: 262,144 SHA-1 rounds over the password's
// UTF-16 bytes, the salt and a 3-byte round counter, with the last four results
// kept in a process-wide KeyCache.
#pragma once
#include "crypt/aes.h"
#include "crypt/sha1.h"

constexpr int kKeyDerivationRounds = 0x40000;
constexpr int kKeyCacheEntries = 4;

struct KeyCacheEntry {
  uint8_t key[kAesKeySize];
  uint8_t iv[kAesBlockSize];
  WChar password[kPasswordSize];  // UTF-16 as given, zero-terminated
  uint8_t saltPresent;
  uint8_t salt[8];
  uint8_t handsOff;              // SHA-1 form used (1 = caller's data left alone)
};

struct KeyCache {
  KeyCacheEntry entries[kKeyCacheEntries];
  int nextIndex;                 // round-robin 0, 1, 2, 3, 0, ...
};

// The process-wide cache (all zero at start; only DeriveKeys fills it).
extern KeyCache keyCache;

// Sets up `aes` with the key and IV for this password (UTF-16 as the user gave it,
// at most 127 units; longer input is cut) and optional 8-byte salt. Every front end
// hands over the password's real characters: a password typed in the ANSI code
// page reaches here as the same units the code-page conversion gives, so archives
// keyed from ANSI passwords open with the same word typed anywhere. handsOff selects
// the SHA-1 form (unpack version >= 36); oldOnly (unpack version < 29) and an empty
// password do nothing at all. encrypt keys `aes` for the writer's direction.
void DeriveKeys(AesDecryptor* aes, const WChar* password, const uint8_t* salt, bool handsOff,
                bool oldOnly, bool encrypt);

// The derivation without the cache and without an AES object: key and IV for a
// password already converted to UTF-16 byte pairs (rawLength bytes, not
// terminated). Exposed for tests and benchmarks.
void ComputeKeyAndIv(const uint8_t* passwordBytes, size_t passwordLength, const uint8_t* salt,
                     bool handsOff, uint8_t key[kAesKeySize], uint8_t iv[kAesBlockSize]);

// Zeroes the whole cache (passwords, keys) without moving the next index. Called at
// the end of a run; the cache is otherwise never cleared.
void WipeKeyCache();
