#include "pack/lz_bt_match_finder.h"

LzBtMatchFinder::LzBtMatchFinder(int hashBits, int windowBits, int cut, const uint8_t* buffer)
    : buffer_(buffer), hashBits_(hashBits), cut_(cut), windowMask_((1u << windowBits) - 1) {
  head_ = new uint32_t[size_t(1) << hashBits]();
  links_ = new uint32_t[size_t(2) << windowBits];
  near3_ = new uint32_t[size_t(1) << kNear3Bits]();
  near2_ = new uint32_t[size_t(1) << 16]();
}

LzBtMatchFinder::~LzBtMatchFinder() {
  delete[] head_;
  delete[] links_;
  delete[] near3_;
  delete[] near2_;
}

uint32_t LzBtMatchFinder::Search(uint32_t limit, uint32_t minPos, Match* out) {
  const uint32_t at = inserted_++;
  const uint32_t key = Load32(at);
  uint32_t count = 0;
  uint32_t best = 2;
  // Trees of four-byte hashes miss three-byte matches, which pay only when near.
  Match near{0, 0};
  uint32_t& n3 = near3_[((key & 0xFFFFFF) * 2654435761u) >> (32 - kNear3Bits)];
  if (n3 != 0 && n3 - 1 >= minPos && at - (n3 - 1) < 0x2000) {
    uint32_t len = MatchLength(at, n3 - 1, 0, limit);
    if (len >= 3) near = Match{len, at - (n3 - 1)};
  }
  n3 = at + 1;
  uint32_t& n2 = near2_[key & 0xFFFF];
  shortDistance_ = n2 != 0 && n2 - 1 >= minPos && at - (n2 - 1) <= kShortReach ? at - (n2 - 1) : 0;
  n2 = at + 1;

  uint32_t& root = head_[(key * 2654435761u) >> (32 - hashBits_)];
  uint32_t cur = root;
  root = at + 1;
  uint32_t* links = Links(at);
  uint32_t* smaller = links;     // where the next node below `at` is hung
  uint32_t* larger = links + 1;  // where the next node above `at` is hung
  uint32_t smallerLen = 0, largerLen = 0;
  const uint8_t* here = buffer_ + at;
  for (int steps = cut_;; steps--) {
    if (cur == 0 || cur - 1 < minPos || steps == 0) {
      *smaller = *larger = 0;
      break;
    }
    const uint32_t c = cur - 1;
    uint32_t* node = Links(c);
    // Everything below this node agrees with `at` on at least the shorter of the
    // lengths met on the two sides.
    uint32_t len = smallerLen < largerLen ? smallerLen : largerLen;
    if (buffer_[c + len] == here[len]) {
      len = MatchLength(at, c, len + 1, limit);
      if (len > best) {
        best = len;
        out[count++] = Match{len, at - c};
      } else if (len == best && count > 0 && at - c > 64 && ((at - c - 1) & 15) != ((out[count - 1].distance - 1) & 15)) {
        // As long, farther, but the low four bits of a far distance have a code
        // of their own, which may make this one cheaper.
        out[count++] = Match{len, at - c};
      }
      if (len == limit) {
        // As long as compared: `at` takes this node's place and its subtrees.
        *smaller = node[0];
        *larger = node[1];
        break;
      }
    }
    if (buffer_[c + len] < here[len]) {
      *smaller = cur;
      smaller = node + 1;
      cur = *smaller;
      smallerLen = len;
    } else {
      *larger = cur;
      larger = node;
      cur = *larger;
      largerLen = len;
    }
  }
  return count;
}

void LzBtMatchFinder::Slide(uint32_t shift) {
  inserted_ -= shift;
  rotation_ = (rotation_ + shift) & windowMask_;
  auto down = [shift](uint32_t* v, size_t n) {
    for (size_t i = 0; i < n; i++) v[i] = v[i] > shift ? v[i] - shift : 0;
  };
  down(head_, size_t(1) << hashBits_);
  down(near3_, size_t(1) << kNear3Bits);
  down(near2_, size_t(1) << 16);
  down(links_, size_t(2) * (windowMask_ + 1));
}

void LzBtMatchFinder::Reset() {
  memset(head_, 0, sizeof(uint32_t) << hashBits_);
  memset(near3_, 0, sizeof(uint32_t) << kNear3Bits);
  memset(near2_, 0, sizeof(uint32_t) << 16);
  inserted_ = 0;
  rotation_ = 0;
}
