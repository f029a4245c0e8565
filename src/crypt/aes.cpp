/*
 * Table-driven AES with 16-byte keys and ten rounds, in CBC mode, beside a processor-instruction
 * path. BuildTables fills the shared `aesTables` once: S-box, inverse S-box, round constants and
 * round tables that merge SubBytes with MixColumns. InitAes builds the tables if needed, expands
 * the key for one direction through either path and stores the IV as `chainingValue`. DecryptCbc
 * and EncryptCbc then process whole 16-byte blocks and carry `chainingValue` forward, so
 * consecutive calls continue one CBC stream. InitAes must come before either, and Wipe clears key
 * and chain.
 */
#include "crypt/aes.h"

#include <string.h>

#include "crypt/aes_internal.h"
#include "crypt/cpu_features.h"
#include "crypt/secure_wipe.h"
#include "platform/byte_order.h"

// All zeros until BuildTables runs; after it `sbox[0]` is 0x63, which EnsureAesTables uses as its
// built flag.
AesTables aesTables;

namespace {

// The masks keep both shifts below 32, so n = 0 returns x unchanged instead of shifting by 32.
inline uint32_t Rol32(uint32_t x, int n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }

void BuildTables() {
  AesTables& t = aesTables;
  // GF(2^8) modulo 0x11B with generator 3: a -> a XOR 2a. The exponential table is
  // kept twice so that exp[log a + log b] needs no reduction modulo 255.
  uint8_t expTable[510];
  uint8_t logTable[256];
  memset(logTable, 0, sizeof(logTable));
  uint8_t a = 1;
  for (int i = 0; i < 255; i++) {
    expTable[i] = a;
    expTable[i + 255] = a;
    logTable[a] = static_cast<uint8_t>(i);
    // One step of multiplying by 3: 1 becomes 3, then 3 XOR 6 = 5, and 255 steps visit every
    // nonzero byte once.
    uint8_t doubled = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    a ^= doubled;
  }
  auto mul = [&](int x, int y) -> uint8_t {
    // Zero has no logarithm, so it is special-cased; two logs sum to at most 508, inside the
    // doubled table.
    return (x == 0 || y == 0) ? 0 : expTable[logTable[x] + logTable[y]];
  };

  uint8_t rc = 1;
  // Doubles in the field: 1, 2, 4, ... 0x80, then 0x1B, 0x36; the key expansion reads only the
  // first ten.
  for (int i = 0; i < 30; i++) {
    t.roundConstants[i] = rc;
    rc = static_cast<uint8_t>((rc << 1) ^ ((rc & 0x80) ? 0x1B : 0));
  }

  for (int x = 0; x < 256; x++) {
    // Inverse of x is 3^(255 - log x); zero maps to zero by the AES convention.
    uint8_t inv = x == 0 ? 0 : expTable[255 - logTable[x]];
    // Affine transform: b XOR rotl(b,1..4) XOR 0x63.
    uint8_t s = inv;
    uint8_t r = inv;
    for (int k = 0; k < 4; k++) {
      r = static_cast<uint8_t>((r << 1) | (r >> 7));
      s ^= r;
    }
    // For x = 0 the inverse is 0 and the affine step gives 0x63.
    t.sbox[x] = static_cast<uint8_t>(s ^ 0x63);
  }
  for (int x = 0; x < 256; x++) {
    // Inverse affine transform: rotl(b,1) XOR rotl(b,3) XOR rotl(b,6) XOR 0x05,
    // then the multiplicative inverse.
    uint8_t b = static_cast<uint8_t>(x);
    uint8_t y = static_cast<uint8_t>(((b << 1) | (b >> 7)) ^ ((b << 3) | (b >> 5)) ^
                                     ((b << 6) | (b >> 2)) ^ 0x05);
    // Undoes the affine step first, then inverts, so `invSbox[sbox[x]]` equals x.
    t.invSbox[x] = y == 0 ? 0 : expTable[255 - logTable[y]];
  }

  for (int x = 0; x < 256; x++) {
    uint8_t s = t.sbox[x];
    // One MixColumns column (2s, s, s, 3s) packed little-endian; the four rotations below give the
    // tables for each input row, so a round costs four lookups per output column.
    uint32_t enc = static_cast<uint32_t>(mul(s, 2)) | (static_cast<uint32_t>(s) << 8) |
                   (static_cast<uint32_t>(s) << 16) | (static_cast<uint32_t>(mul(s, 3)) << 24);
    // InvMixColumns of the raw byte, with no S-box, used only to carry round keys into the
    // equivalent inverse cipher; `dec` is the same on the inverse S-box output.
    uint32_t mix = static_cast<uint32_t>(mul(x, 0x0E)) | (static_cast<uint32_t>(mul(x, 0x09)) << 8) |
                   (static_cast<uint32_t>(mul(x, 0x0D)) << 16) |
                   (static_cast<uint32_t>(mul(x, 0x0B)) << 24);
    uint8_t is = t.invSbox[x];
    uint32_t dec = static_cast<uint32_t>(mul(is, 0x0E)) | (static_cast<uint32_t>(mul(is, 0x09)) << 8) |
                   (static_cast<uint32_t>(mul(is, 0x0D)) << 16) |
                   (static_cast<uint32_t>(mul(is, 0x0B)) << 24);
    for (int r = 0; r < 4; r++) {
      t.encrypt[r][x] = Rol32(enc, 8 * r);
      t.decrypt[r][x] = Rol32(dec, 8 * r);
      t.keyMix[r][x] = Rol32(mix, 8 * r);
    }
  }
}

// Reads one word from every 64-byte line of the tables one call will use, so the
// secret-indexed lookups that follow all hit lines that are already cached: the
// per-call timing no longer depends on which lines earlier work evicted. This is
// the usual hardening of a T-table cipher, not full constant time (a co-resident
// attacker evicting lines mid-call can still observe accesses); the AES-instruction
// path, taken on every processor that has them, has no tables at all.
uint32_t PreloadTables(const uint32_t (*words)[256], const uint8_t* bytes) {
  uint32_t sum = 0;
  for (int r = 0; r < 4; r++) {
    // Every 16th word is every 64 bytes, one load per cache line of each 1 KiB table; the byte
    // table is touched every 64 entries.
    for (int i = 0; i < 256; i += 16) sum ^= words[r][i];
  }
  for (int i = 0; i < 256; i += 64) sum ^= bytes[i];
  return sum;
}

// Storing the XOR here keeps the compiler from dropping the preload loads as unused.
volatile uint32_t preloadSink;

void DecryptBlock(const uint8_t rk[11][kAesBlockSize], const uint8_t in[16], uint8_t out[16]) {
  const AesTables& t = aesTables;
  // Starts from round key 10; the keys must come from the decrypt expansion, whose keys 1..9 went
  // through InvMixColumns.
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk[10]);
  uint32_t s1 = LoadLe32(in + 4) ^ LoadLe32(rk[10] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk[10] + 8);
  uint32_t s3 = LoadLe32(in + 12) ^ LoadLe32(rk[10] + 12);
  // InvShiftRows: row r of column c comes from column c - r.
  for (int round = 9; round >= 1; round--) {
    const uint8_t* k = rk[round];
    uint32_t t0 = t.decrypt[0][s0 & 255] ^ t.decrypt[1][(s3 >> 8) & 255] ^
                  t.decrypt[2][(s2 >> 16) & 255] ^ t.decrypt[3][s1 >> 24] ^ LoadLe32(k);
    uint32_t t1 = t.decrypt[0][s1 & 255] ^ t.decrypt[1][(s0 >> 8) & 255] ^
                  t.decrypt[2][(s3 >> 16) & 255] ^ t.decrypt[3][s2 >> 24] ^ LoadLe32(k + 4);
    uint32_t t2 = t.decrypt[0][s2 & 255] ^ t.decrypt[1][(s1 >> 8) & 255] ^
                  t.decrypt[2][(s0 >> 16) & 255] ^ t.decrypt[3][s3 >> 24] ^ LoadLe32(k + 8);
    uint32_t t3 = t.decrypt[0][s3 & 255] ^ t.decrypt[1][(s2 >> 8) & 255] ^
                  t.decrypt[2][(s1 >> 16) & 255] ^ t.decrypt[3][s0 >> 24] ^ LoadLe32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* is = t.invSbox;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, const uint8_t* k) {
    return (static_cast<uint32_t>(is[a & 255]) | (static_cast<uint32_t>(is[(b >> 8) & 255]) << 8) |
            (static_cast<uint32_t>(is[(c >> 16) & 255]) << 16) |
            (static_cast<uint32_t>(is[d >> 24]) << 24)) ^
           LoadLe32(k);
  };
  // Final round: inverse S-box only, no mixing, keyed with the original key `rk[0]`.
  StoreLe32(out, last(s0, s3, s2, s1, rk[0]));
  StoreLe32(out + 4, last(s1, s0, s3, s2, rk[0] + 4));
  StoreLe32(out + 8, last(s2, s1, s0, s3, rk[0] + 8));
  StoreLe32(out + 12, last(s3, s2, s1, s0, rk[0] + 12));
}

void EncryptBlock(const uint8_t rk[11][kAesBlockSize], const uint8_t in[16], uint8_t out[16]) {
  const AesTables& t = aesTables;
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk[0]);
  uint32_t s1 = LoadLe32(in + 4) ^ LoadLe32(rk[0] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk[0] + 8);
  uint32_t s3 = LoadLe32(in + 12) ^ LoadLe32(rk[0] + 12);
  // ShiftRows: row r of column c comes from column c + r.
  for (int round = 1; round <= 9; round++) {
    const uint8_t* k = rk[round];
    uint32_t t0 = t.encrypt[0][s0 & 255] ^ t.encrypt[1][(s1 >> 8) & 255] ^
                  t.encrypt[2][(s2 >> 16) & 255] ^ t.encrypt[3][s3 >> 24] ^ LoadLe32(k);
    uint32_t t1 = t.encrypt[0][s1 & 255] ^ t.encrypt[1][(s2 >> 8) & 255] ^
                  t.encrypt[2][(s3 >> 16) & 255] ^ t.encrypt[3][s0 >> 24] ^ LoadLe32(k + 4);
    uint32_t t2 = t.encrypt[0][s2 & 255] ^ t.encrypt[1][(s3 >> 8) & 255] ^
                  t.encrypt[2][(s0 >> 16) & 255] ^ t.encrypt[3][s1 >> 24] ^ LoadLe32(k + 8);
    uint32_t t3 = t.encrypt[0][s3 & 255] ^ t.encrypt[1][(s0 >> 8) & 255] ^
                  t.encrypt[2][(s1 >> 16) & 255] ^ t.encrypt[3][s2 >> 24] ^ LoadLe32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* sb = t.sbox;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, const uint8_t* k) {
    return (static_cast<uint32_t>(sb[a & 255]) | (static_cast<uint32_t>(sb[(b >> 8) & 255]) << 8) |
            (static_cast<uint32_t>(sb[(c >> 16) & 255]) << 16) |
            (static_cast<uint32_t>(sb[d >> 24]) << 24)) ^
           LoadLe32(k);
  };
  // Final round: S-box only, no MixColumns, keyed with round key 10.
  StoreLe32(out, last(s0, s1, s2, s3, rk[10]));
  StoreLe32(out + 4, last(s1, s2, s3, s0, rk[10] + 4));
  StoreLe32(out + 8, last(s2, s3, s0, s1, rk[10] + 8));
  StoreLe32(out + 12, last(s3, s0, s1, s2, rk[10] + 12));
}

}  // namespace

void EnsureAesTables() {
  if (aesTables.sbox[0] == 0) BuildTables();
}

void AesExpandKeyPortable(const uint8_t key[kAesKeySize], uint8_t roundKeys[11][kAesBlockSize],
                          bool decrypt) {
  const AesTables& t = aesTables;
  memcpy(roundKeys[0], key, kAesKeySize);
  for (int i = 1; i <= 10; i++) {
    const uint8_t* prev = roundKeys[i - 1];
    uint8_t* next = roundKeys[i];
    // RotWord, SubWord and the round constant on the last word of the previous key.
    next[0] = static_cast<uint8_t>(prev[0] ^ t.sbox[prev[13]] ^ t.roundConstants[i - 1]);
    next[1] = static_cast<uint8_t>(prev[1] ^ t.sbox[prev[14]]);
    next[2] = static_cast<uint8_t>(prev[2] ^ t.sbox[prev[15]]);
    next[3] = static_cast<uint8_t>(prev[3] ^ t.sbox[prev[12]]);
    // Each later byte XORs the same byte of the previous key with the byte four positions back in
    // the new key.
    for (int k = 4; k < 16; k++) next[k] = static_cast<uint8_t>(prev[k] ^ next[k - 4]);
  }
  if (!decrypt) return;
  // Equivalent inverse cipher: round keys 1..9 through InvMixColumns.
  for (int i = 1; i <= 9; i++) {
    for (int c = 0; c < 4; c++) {
      // Each column of keys 1..9 is rewritten in place through the `keyMix` tables; keys 0 and 10
      // stay untouched.
      uint8_t* col = roundKeys[i] + 4 * c;
      StoreLe32(col, t.keyMix[0][col[0]] ^ t.keyMix[1][col[1]] ^ t.keyMix[2][col[2]] ^
                         t.keyMix[3][col[3]]);
    }
  }
}

void AesDecryptCbcPortable(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                           const uint8_t* input, uint8_t* output, size_t blocks) {
  preloadSink = PreloadTables(aesTables.decrypt, aesTables.invSbox);
  uint8_t cipher[16];
  uint8_t plain[16];
  for (size_t n = 0; n < blocks; n++) {
    memcpy(cipher, input + 16 * n, 16);  // before the output may overwrite it
    DecryptBlock(roundKeys, cipher, plain);
    for (int k = 0; k < 16; k++) output[16 * n + k] = static_cast<uint8_t>(plain[k] ^ chain[k]);
    // The chain becomes this ciphertext block, so a following call continues the same CBC stream.
    memcpy(chain, cipher, 16);
  }
  // The last plaintext block in the local copy is cleared before returning.
  SecureWipe(plain, sizeof(plain));
}

void AesEncryptCbcPortable(const uint8_t roundKeys[11][kAesBlockSize], uint8_t chain[kAesBlockSize],
                           const uint8_t* input, uint8_t* output, size_t blocks) {
  preloadSink = PreloadTables(aesTables.encrypt, aesTables.sbox);
  uint8_t block[16];
  for (size_t n = 0; n < blocks; n++) {
    for (int k = 0; k < 16; k++) block[k] = static_cast<uint8_t>(input[16 * n + k] ^ chain[k]);
    // The ciphertext goes straight into `chain`, serving both as output and as the next chaining
    // value.
    EncryptBlock(roundKeys, block, chain);
    memcpy(output + 16 * n, chain, 16);
  }
  SecureWipe(block, sizeof(block));
}

AesDecryptor::AesDecryptor() {
  memset(chainingValue, 0, sizeof(chainingValue));
  memset(roundKeys, 0, sizeof(roundKeys));
}

AesDecryptor::~AesDecryptor() { Wipe(); }

void AesDecryptor::Wipe() {
  SecureWipe(chainingValue, sizeof(chainingValue));
  SecureWipe(roundKeys, sizeof(roundKeys));
  // Clearing `keyed` marks the object as needing InitAes again.
  keyed = false;
}

void AesDecryptor::InitAes(AesDirection newDirection, const uint8_t key[kAesKeySize],
                           const uint8_t iv[kAesBlockSize]) {
  EnsureAesTables();
  direction = newDirection;
  // The IV is copied and then advanced by every CBC call.
  memcpy(chainingValue, iv, kAesBlockSize);
  bool decrypt = newDirection == AesDirection::kDecrypt;
  // The same check picks the CBC routine in DecryptCbc and EncryptCbc, so each path reads round
  // keys laid out by its own expansion.
  if (UseAesInstructions()) {
    AesExpandKeyNi(key, roundKeys, decrypt);
  } else {
    AesExpandKeyPortable(key, roundKeys, decrypt);
  }
  keyed = true;
}

int AesDecryptor::DecryptCbc(const uint8_t* input, int count, uint8_t* output) {
  if (input == nullptr || output == nullptr || count <= 0) return 0;
  // Trailing bytes under 16 are left untouched: `count` 40 gives 2 blocks, returns 32 and skips
  // the last 8.
  size_t blocks = static_cast<size_t>(count) / kAesBlockSize;
  if (blocks == 0) return 0;
  if (UseAesInstructions()) {
    AesDecryptCbcNi(roundKeys, chainingValue, input, output, blocks);
  } else {
    AesDecryptCbcPortable(roundKeys, chainingValue, input, output, blocks);
  }
  return static_cast<int>(blocks * kAesBlockSize);
}

int AesDecryptor::EncryptCbc(const uint8_t* input, int count, uint8_t* output) {
  if (input == nullptr || output == nullptr || count <= 0) return 0;
  // The round keys are used as InitAes left them; keys expanded for decryption differ in rounds
  // 1..9, so encryption needs InitAes with the encrypt direction.
  size_t blocks = static_cast<size_t>(count) / kAesBlockSize;
  if (blocks == 0) return 0;
  if (UseAesInstructions()) {
    AesEncryptCbcNi(roundKeys, chainingValue, input, output, blocks);
  } else {
    AesEncryptCbcPortable(roundKeys, chainingValue, input, output, blocks);
  }
  return static_cast<int>(blocks * kAesBlockSize);
}
