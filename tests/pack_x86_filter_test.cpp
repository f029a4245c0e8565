// The per-block choice of the x86 CALL filter: blocks whose call targets repeat
// are filtered, blocks where the filter would scatter repeated words are not.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "pack/x86_filter.h"

namespace {

struct PayCase {
  const char* name;
  bool callsToFewTargets;  // else the same E8 word again and again, as in data
  bool pays;
};

TEST(X86BlockChoice, FiltersOnlyWhereCallTargetsRepeat) {
  const PayCase cases[] = {
      {"calls from many places to a few functions", true, true},
      {"one repeated E8 record (a table, not code)", false, false},
  };
  for (const PayCase& c : cases) {
    std::vector<uint8_t> raw(0x8000, 0x90);
    for (uint32_t i = 0, k = 0; i + 5 <= raw.size(); i += 37, k++) {
      raw[i] = 0xE8;
      int32_t word = c.callsToFewTargets ? int32_t(0x4000 + 0x100 * (k % 4)) - int32_t(i + 5) : 0x1234;
      memcpy(raw.data() + i + 1, &word, 4);
    }
    std::vector<uint8_t> filtered = raw;
    ASSERT_TRUE(EncodeX86Block(filtered.data(), uint32_t(filtered.size()), 0)) << c.name;
    EXPECT_EQ(X86BlockPays(raw.data(), filtered.data(), uint32_t(raw.size())), c.pays) << c.name;
  }
  // Nothing to filter, nothing gained.
  std::vector<uint8_t> plain(100, 0x90);
  EXPECT_FALSE(X86BlockPays(plain.data(), plain.data(), uint32_t(plain.size())));
}

}  // namespace
