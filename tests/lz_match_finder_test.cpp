// The hash-chain match finder across a slide of the encoder's buffer: the chains
// must lead to the same earlier positions, moved down by the shift, whatever the
// shift is modulo the size of the link table.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pack/lz_match_finder.h"

namespace {

// Every distance a chain walk from `at` reports, near to far.
std::vector<uint32_t> ChainDistances(const LzMatchFinder& finder, uint32_t at) {
  std::vector<uint32_t> distances;
  LzMatchFinder::Walk walk{64, 0};
  finder.WalkChain(at, 8, 0, walk, [&](uint32_t length, uint32_t distance) {
    if (length >= 4) distances.push_back(distance);
    return false;
  });
  return distances;
}

TEST(LzMatchFinder, ChainsSurviveASlideOfAnyShift) {
  const LzMatchFinder::Config config{12, 10, true};  // 1,024 links
  const uint32_t places[] = {3000, 3500, 3900, 4100};        // the same word at each
  for (uint32_t shift : {1024u, 1000u, 1u, 2047u}) {
    SCOPED_TRACE(shift);
    std::vector<uint8_t> buffer(8192 + 8);
    for (size_t i = 0; i < buffer.size(); i++) buffer[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    for (uint32_t p : places) memcpy(&buffer[p], "QUZMATCH", 8);
    LzMatchFinder finder(config, buffer.data());
    finder.InsertUpTo(4100, 8192);
    const std::vector<uint32_t> expected = {200, 600, 1100};
    ASSERT_EQ(ChainDistances(finder, 4100), expected);

    // The buffer moves down as the encoder's does, and the finder with it.
    memmove(buffer.data(), buffer.data() + shift, buffer.size() - shift);
    finder.Slide(shift);
    EXPECT_EQ(ChainDistances(finder, 4100 - shift), expected);
  }
}

}  // namespace
