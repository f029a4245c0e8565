// Masked coding in a full (256-state) context sums by the masked symbols and a cache
// of their places instead of state by state, and takes the total of all its states
// from the context's sum; the total it codes with must be the state-by-state one
// whatever the cache holds: after states moved, after the model raised some of
// them, after masking many symbols, and in a context that holds a symbol twice.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "unpack/ppm_symbol_decoder.h"

namespace {

// A coder that only records the total of the next count and reports damage, so
// that masked coding stops before it changes the model.
struct ScaleProbe {
  uint32_t scale = 0;
  bool SetScale(uint32_t total) {
    scale = total;
    return false;
  }
  bool IsBelow(uint32_t) const { return false; }
  uint32_t Count() const { return scale; }
  bool DecodeBinary(uint32_t) { return false; }
  void Decode(uint32_t, uint32_t) {}
  void Normalize() {}
};

struct FullContextCase {
  const char* name;
  std::vector<int> masked;                     // symbols masked before the second call
  std::vector<std::pair<int, int>> swaps;      // places swapped between the calls
  std::vector<std::pair<int, int>> duplicates; // place a takes the symbol at place b first
  std::vector<int> hits;                       // places coded between the calls (raised by
                                               // the model's own update, which may swap)
};

// The total masked coding must use, found state by state: the escape frequency of a
// full context (1) and the frequencies of the states whose symbol is not masked. If
// the model counts more such states than there are, the data is damaged and no
// total is taken (0); if fewer, only the first that many take part.
uint32_t ExpectedScale(PpmContextModel& m, const PpmState* stats) {
  int unmasked = 256 - m.numMasked, seen = 0;
  uint32_t total = 1;
  for (int i = 0; i < 256 && seen < unmasked; i++) {
    if (m.keepMask[stats[i].symbol] == 0) continue;
    total += stats[i].freq;
    seen++;
  }
  return seen < unmasked ? 0 : total;
}

class PpmFullContextTest : public ::testing::TestWithParam<FullContextCase> {};

TEST_P(PpmFullContextTest, TotalMatchesTheStateByStateSum) {
  const FullContextCase& c = GetParam();
  PpmContextModel m;
  m.alloc.StartAllocator(1);
  m.StartModel(2);
  PpmContext* root = m.Ctx(m.minContext);
  PpmState* stats = m.State(root->Stats());
  for (int i = 0; i < 256; i++) stats[i].freq = static_cast<uint8_t>(1 + (i * 37) % 120);
  // A symbol held twice comes from the model's own growth, before masked coding
  // first sees the context.
  for (auto [a, b] : c.duplicates) stats[a].symbol = stats[b].symbol;

  // A first call caches the places (symbol 0x41 masked, as after a binary escape).
  m.MaskSymbol(0x41);
  m.numMasked = 1;
  ScaleProbe probe;
  EXPECT_FALSE(ppm_detail::DecodeMasked(m, root, probe));
  EXPECT_EQ(probe.scale, ExpectedScale(m, stats));

  for (auto [a, b] : c.swaps) std::swap(stats[a], stats[b]);
  for (int place : c.hits) {
    if (place == 0) {
      m.FirstStateHit(root, &stats[0]);
    } else {
      m.Update1(root, &stats[place]);
    }
  }
  for (int symbol : c.masked) m.MaskSymbol(static_cast<uint8_t>(symbol));
  // The model counts the masked symbols (the states of the context it escaped
  // from); a symbol held twice here makes that one less than the masked states.
  m.numMasked = static_cast<int>(m.maskedCount);
  probe.scale = 0;
  EXPECT_FALSE(ppm_detail::DecodeMasked(m, root, probe));
  EXPECT_EQ(probe.scale, ExpectedScale(m, stats));
}

const FullContextCase kFullContextCases[] = {
    {"few_masked", {0, 0x20, 0xFF}, {}, {}, {}},
    {"masked_states_moved", {0x10, 0x80}, {{0x10, 0x80}, {3, 200}, {0x41, 0}}, {}, {}},
    {"states_raised_and_moved", {0x22, 0x90}, {}, {}, {0, 1, 1, 1, 27, 27, 200, 0x90}},
    {"most_masked", [] {
       std::vector<int> all;
       for (int s = 0; s < 250; s++) all.push_back(s);
       return all;
     }(), {{5, 6}}, {}, {}},
    {"symbol_held_twice", {0x30}, {}, {{10, 0x30}}, {}},
    {"symbol_held_twice_unmasked", {0x31}, {}, {{12, 0x30}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PpmFullContextTest, ::testing::ValuesIn(kFullContextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
