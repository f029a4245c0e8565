// Wildcard matching of names and entry paths.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/wildcard.h"

namespace {

TEST(PlatformWildcard, MatchMaskTable) {
  struct Case {
    const char* mask;
    const char* name;
    bool caseSensitive;
    bool expected;
  };
  const Case cases[] = {
      {"*.*", "README", true, true},        // *.* takes names without a dot too
      {"*.*", "a.b", true, true},
      {"*.", "README", true, true},         // *. selects names without an extension
      {"*.", "a.b", true, false},
      {"*.", "a.", true, true},             // a trailing dot is no extension
      {"*.", "a.b.", true, false},          // the first dot is not the last character
      {"*.txt", "a.b.txt", true, true},     // several dots: back to the general walk
      {"*.txt", "a.b.txu", true, false},
      {"a?c", "ac", true, false},
      {"a?c", "abc", true, true},
      {"?", "", true, false},
      {"*.TXT", "a.txt", false, true},      // direct comparison after the single dot
      {"*.TXT", "a.txt", true, false},
      {"ABC", "abc", false, true},
      {"ABC", "abc", true, false},
      {"abc.", "abc", true, true},          // a mask dot meets the end of the name
      {"abc.*", "abc", true, true},
      {"abc.?", "abc", true, false},
      {"*", "", true, true},
      {"", "", true, true},
      {"", "a", true, false},
      {"a*", "a", true, true},
      {"*a", "a", true, true},
      {"*b", "", true, false},              // the rest is never tried against the end
      {"*x*y", "axbxcy", true, true},
      {"*x*y", "axbxcz", true, false},
      {"*.t?t", "a.tut", true, true},
      {"*.t?t", "a.b.tut", true, true},
      {"d*\\*.c", "dir\\x.c", true, true},
      {"\xE9*", "\xC9t\xC9", false, true},   // ANSI letters fold with the code page
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchMask(c.mask, c.name, c.caseSensitive), c.expected)
        << "mask '" << c.mask << "' name '" << c.name << "' case " << c.caseSensitive;
}

TEST(PlatformWildcard, MatchEntryNameModes) {
  struct Case {
    const char* mask;
    const char* name;
    int mode;
    bool expected;
  };
  const Case cases[] = {
      {"*", "dir\\__QUZ_x", 4, false},    // reserved names are never selected
      {"*", "dir\\x", 4, true},
      {"dir", "dir\\sub\\file", 4, true},  // the mask names a folder holding the entry
      {"dir", "dir\\sub\\file", 2, false},  // mode 2 does not select by folder prefix
      {"dir", "dirx\\file", 4, false},
      {"dir\\", "dir\\file", 1, true},     // the whole mask equals the entry's folder
      {"dir\\*.c", "dir\\a.c", 1, true},
      {"dir\\*.c", "dir\\sub\\a.c", 1, false},
      {"dir\\*.c", "dir\\sub\\a.c", 3, true},   // folder part is a prefix in mode 3
      {"dir\\*.c", "dir\\sub\\a.c", 4, true},   // and in mode 4 with a wildcard
      {"dir\\a.c", "dir\\sub\\a.c", 4, false},  // no wildcard in mode 4: same folder
      {"dir\\a.c", "dir\\sub\\a.c", 3, true},
      {"d*\\a.c", "dir\\a.c", 4, true},         // wildcard folder: whole-path match
      {"d*\\a.c", "dir\\b.c", 4, false},
      {"*.c", "any\\deep\\x.c", 0, true},       // mode 0: name parts only
      {"DIR\\A.C", "dir\\a.c", 4, true},        // case ignored
      {"x\\*.c", "dir\\a.c", 4, false},
      {"*.c", "dir\\a.c", 4, true},             // a mask without a folder part
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchEntryName(c.mask, c.name, c.mode, false), c.expected)
        << "mask '" << c.mask << "' name '" << c.name << "' mode " << c.mode;
  EXPECT_FALSE(MatchEntryName("DIR\\A.C", "dir\\a.c", 4, true));
}

TEST(PlatformWildcard, ManyStarsAgainstALongNameFinishQuickly) {
  // Plain backtracking would take exponential time here.
  std::string mask;
  for (int i = 0; i < 40; i++) mask += "*a";
  mask += "*b";
  std::string name(1000, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchMask(mask.c_str(), name.c_str(), false));
  EXPECT_TRUE(MatchMask(mask.c_str(), (name + "b").c_str(), false));
  // Runs of stars between literals (a fuzzer's find): 200 stars, 600 characters.
  std::string starMask = std::string(8, '*') + "&" + std::string(190, '*') + "]";
  std::string starName = "**&" + std::string(600, '*') + "zzzz";
  EXPECT_FALSE(MatchMask(starMask.c_str(), starName.c_str(), false));
  EXPECT_TRUE(MatchMask(starMask.c_str(), (starName + "]").c_str(), false));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 10);
}

}  // namespace
