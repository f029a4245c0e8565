// Cipher and key derivation speed against OpenSSL in the same run.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUZ_BENCH=ON
//   ninja -C build-bench crypt_bench && build-bench/bench/crypt_bench
//
// Targets: CBC decryption of 16 KiB blocks at 0.7x OpenSSL's EVP aes-128-cbc or
// better; one key derivation within 1.5x of OpenSSL hashing the same bytes, and
// under 40 ms. Built with -DQUZ_BENCH_STANDALONE (no Google Benchmark, no OpenSSL)
// the same measurements run from a plain timing loop, for the 32-bit Windows build
// under Wine:
//   i686-w64-mingw32-g++-posix -std=c++17 -O2 -DQUZ_BENCH_STANDALONE -Isrc \
//     bench/crypt_bench.cpp src/crypt/*.cpp (minus *_posix.cpp) <strings objects> -static
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {

constexpr size_t kAesBlockBytes = 16 * 1024;
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {};
const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// "password" as UTF-16, the typical short case: 16 bytes + 8 salt + 3 counter.
std::vector<uint8_t> PasswordBytes() {
  std::vector<uint8_t> raw;
  for (const char* p = "password"; *p; p++) {
    raw.push_back(static_cast<uint8_t>(*p));
    raw.push_back(0);
  }
  return raw;
}

// The byte stream the derivation hashes, laid out flat for a single bulk hash.
std::vector<uint8_t> DerivationStream(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> stream;
  stream.reserve((raw.size() + 11) * kKeyDerivationRounds);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kKeyDerivationRounds); i++) {
    stream.insert(stream.end(), raw.begin(), raw.end());
    stream.insert(stream.end(), kSalt, kSalt + 8);
    stream.push_back(static_cast<uint8_t>(i));
    stream.push_back(static_cast<uint8_t>(i >> 8));
    stream.push_back(static_cast<uint8_t>(i >> 16));
  }
  return stream;
}

void AesDecryptOnce(AesDecryptor& dec, std::vector<uint8_t>& buffer) {
  dec.DecryptCbc(buffer.data(), static_cast<int>(buffer.size()), buffer.data());
}

void DeriveOnce(const std::vector<uint8_t>& raw, bool handsOff) {
  uint8_t key[16], iv[16];
  ComputeKeyAndIv(raw.data(), raw.size(), kSalt, handsOff, key, iv);
}

}  // namespace

#if !defined(QUZ_BENCH_STANDALONE)
#include <benchmark/benchmark.h>
#if defined(QUZ_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

// state.range(0): 0 = the processor's AES/SHA instructions where present, 1 = the
// portable code.
void BM_AesCbcDecrypt16K(benchmark::State& state) {
  ForcePortableCrypto(state.range(0) != 0);
  std::vector<uint8_t> buffer(kAesBlockBytes, 0x5A);
  AesDecryptor dec;
  dec.InitAes(AesDirection::kDecrypt, kKey, kIv);
  for (auto _ : state) {
    AesDecryptOnce(dec, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAesBlockBytes);
  ForcePortableCrypto(false);
}
BENCHMARK(BM_AesCbcDecrypt16K)->Arg(0)->Arg(1);

void BM_AesCbcEncrypt16K(benchmark::State& state) {
  ForcePortableCrypto(state.range(0) != 0);
  std::vector<uint8_t> buffer(kAesBlockBytes, 0x5A);
  AesDecryptor enc;
  enc.InitAes(AesDirection::kEncrypt, kKey, kIv);
  for (auto _ : state) {
    enc.EncryptCbc(buffer.data(), static_cast<int>(buffer.size()), buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAesBlockBytes);
  ForcePortableCrypto(false);
}
BENCHMARK(BM_AesCbcEncrypt16K)->Arg(0)->Arg(1);

void BM_KeyDerivation(benchmark::State& state) {
  ForcePortableCrypto(state.range(0) != 0);
  std::vector<uint8_t> raw = PasswordBytes();
  for (auto _ : state) DeriveOnce(raw, state.range(1) != 0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (raw.size() + 11) *
                          kKeyDerivationRounds);
  ForcePortableCrypto(false);
}
// (path, handsOff)
BENCHMARK(BM_KeyDerivation)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The older form with a password long enough for the in-place rewriting, which
// cannot take the batched path.
void BM_KeyDerivationLongOlderForm(benchmark::State& state) {
  std::vector<uint8_t> raw(2 * 40, 'x');
  for (size_t i = 1; i < raw.size(); i += 2) raw[i] = 0;
  for (auto _ : state) DeriveOnce(raw, false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (raw.size() + 11) *
                          kKeyDerivationRounds);
}
BENCHMARK(BM_KeyDerivationLongOlderForm)->Unit(benchmark::kMillisecond);

void BM_Sha1Bulk(benchmark::State& state) {
  ForcePortableCrypto(state.range(0) != 0);
  std::vector<uint8_t> data(1 << 20, 0x33);
  uint8_t digest[20];
  for (auto _ : state) {
    Sha1Digest(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  ForcePortableCrypto(false);
}
BENCHMARK(BM_Sha1Bulk)->Arg(0)->Arg(1);

#if defined(QUZ_HAVE_OPENSSL)
void BM_OpenSslAesCbcDecrypt16K(benchmark::State& state) {
  std::vector<uint8_t> buffer(kAesBlockBytes, 0x5A);
  std::vector<uint8_t> out(kAesBlockBytes + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int n = 0;
    EVP_DecryptUpdate(ctx, buffer.data(), &n, buffer.data(), static_cast<int>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAesBlockBytes);
}
BENCHMARK(BM_OpenSslAesCbcDecrypt16K);

// OpenSSL's SHA-1 over exactly the bytes one derivation hashes, in one bulk call
// (its best case: no per-record overhead).
void BM_OpenSslSha1DerivationBytes(benchmark::State& state) {
  std::vector<uint8_t> stream = DerivationStream(PasswordBytes());
  uint8_t digest[20];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(stream.data(), stream.size(), digest, &size, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(BM_OpenSslSha1DerivationBytes)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

#else  // QUZ_BENCH_STANDALONE

#include <stdio.h>

namespace {

// The fastest of several timed batches: on a shared machine the minimum is the
// figure least disturbed by other processes (wall time is all a portable program
// can measure).
template <typename Body>
double SecondsPerRun(Body body, int runsPerBatch, int batches) {
  body();  // warm up
  double best = 1e30;
  for (int b = 0; b < batches; b++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runsPerBatch; i++) body();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() / runsPerBatch < best) best = elapsed.count() / runsPerBatch;
  }
  return best;
}

}  // namespace

int main() {
  printf("AES instructions: %s, SHA instructions: %s\n", CpuHasAes() ? "yes" : "no",
         CpuHasSha() ? "yes" : "no");
  std::vector<uint8_t> raw = PasswordBytes();
  for (int portable = 0; portable <= 1; portable++) {
    ForcePortableCrypto(portable != 0);
    std::vector<uint8_t> buffer(kAesBlockBytes, 0x5A);
    AesDecryptor dec;
    dec.InitAes(AesDirection::kDecrypt, kKey, kIv);
    double aes = SecondsPerRun([&] { AesDecryptOnce(dec, buffer); }, 1, 20000);
    double derive = SecondsPerRun([&] { DeriveOnce(raw, true); }, 1, 100);
    printf("%s: aes-128-cbc decrypt 16 KiB: %.0f MB/s; key derivation: %.2f ms\n",
           portable ? "portable" : "fast path", kAesBlockBytes / aes / 1e6, derive * 1e3);
  }
  ForcePortableCrypto(false);
  std::vector<uint8_t> stream = DerivationStream(raw);
  double sha = SecondsPerRun(
      [&] {
        uint8_t digest[20];
        Sha1Digest(stream.data(), stream.size(), digest);
      },
      1, 100);
  printf("sha-1 over the derivation's %zu bytes, one call: %.2f ms\n", stream.size(), sha * 1e3);
  return 0;
}

#endif
