// SHA-1 against Python's hashlib on random inputs: a second oracle that shares no
// code with the program or with OpenSSL. Skipped where python3 is not installed.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt/sha1.h"
#include "crypt_reference.h"

namespace {

using crypt_reference::Hex;

TEST(CryptOracle, Sha1MatchesPythonHashlib) {
  // The oracle is run by this fixed path, so without an executable python3 there nothing can be
  // compared and the test is skipped, not failed.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 0; i < 64; i++) {
    // The first 32 inputs have lengths 0, 5, …, 155, which covers the empty input and lengths
    // below, at and above one 64-byte block. The other 32 have random lengths under 5000. The
    // fixed seed gives the same inputs on every run.
    std::vector<uint8_t> v(i < 32 ? static_cast<size_t>(i * 5) : rng() % 5000);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    inputs.push_back(v);
  }
  // One file of (4-byte little-endian length, bytes) records; python prints one
  // digest per line.
  char path[] = "/tmp/quz_sha1_oracle_XXXXXX";
  // mkstemp creates the file under a unique name written into `path`. The descriptor is closed at
  // once because the file is reopened by that name through ofstream.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& v : inputs) {
      uint32_t n = static_cast<uint32_t>(v.size());
      // The 4-byte little-endian length matches `int.from_bytes(..., 'little')` in the script,
      // which uses it to find where each record ends.
      uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                        static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
      out.write(reinterpret_cast<const char*>(len), 4);
      out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    }
  }
  std::string command = std::string("/usr/bin/python3 -c \"import hashlib,sys\n"
                                    "d=open(sys.argv[1],'rb').read(); p=0\n"
                                    "while p<len(d):\n"
                                    " n=int.from_bytes(d[p:p+4],'little'); p+=4\n"
                                    " print(hashlib.sha1(d[p:p+n]).hexdigest()); p+=n\" ") +
                        path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> expected;
  char line[128];
  while (fgets(line, sizeof(line), pipe) != nullptr) expected.push_back(std::string(line, 40));
  pclose(pipe);
  unlink(path);
  // The loop below reads `expected[i]` for every input, so a short or empty python output must
  // stop the test here.
  ASSERT_EQ(expected.size(), inputs.size());

  for (bool portable : {true, false}) {
    // Both implementations are checked against the same expected digests: first forced portable,
    // then the default choice.
    ForcePortableCrypto(portable);
    for (size_t i = 0; i < inputs.size(); i++) {
      uint8_t got[20];
      Sha1Digest(inputs[i].data(), inputs[i].size(), got);
      EXPECT_EQ(Hex(got, 20), expected[i]) << "input " << i << " portable " << portable;
    }
  }
  // Restores the default so that tests run after this one are not left on the portable code.
  ForcePortableCrypto(false);
}

}  // namespace
