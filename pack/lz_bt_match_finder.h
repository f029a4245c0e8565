// Binary-tree match finder for the smallest level.
//
// Every position is a node of a search tree ordered by the bytes that follow it;
// the trees are rooted by a hash of four bytes, and the newest position always
// becomes the root, so that a walk from the root meets earlier positions from near
// to far. Inserting a position and finding its matches are one walk: each node on
// the way is compared with the new position, and the matched length only grows on
// the way down, so the walk yields for every length the nearest distance. Unlike
// a hash chain, the walk skips the positions that cannot be longer than what the
// tree already showed, which makes deep searches affordable.
//
// Every position must go through Search exactly once and in order (also those the
// parser jumps over), or the tree loses the positions between.
#pragma once
#include <stdint.h>
#include <string.h>

#include "pack/lz_match_finder.h"

class LzBtMatchFinder {
 public:
  struct Match {
    uint32_t length;
    uint32_t distance;
  };
  // `buffer` is the encoder's buffer, readable 4 bytes past every position searched.
  // `cut` bounds the nodes visited per position. The tree links cover the last
  // 2^windowBits positions, at least the reach of a match.
  LzBtMatchFinder(int hashBits, int windowBits, int cut, const uint8_t* buffer);
  ~LzBtMatchFinder();
  LzBtMatchFinder(const LzBtMatchFinder&) = delete;
  LzBtMatchFinder& operator=(const LzBtMatchFinder&) = delete;

  // The next position to search; those below are in the trees.
  uint32_t Inserted() const { return inserted_; }
  // Whether position Inserted() has the four bytes below `end` that its hash needs.
  bool CanSearch(uint32_t end) const { return end >= 4 && inserted_ <= end - 4; }

  // Adds position Inserted() to its tree and writes to `out` its matches reaching
  // no further back than `minPos` and no longer than `limit`, in increasing length
  // and distance, each length with the nearest distance the walk met. A near
  // three-byte match comes first when there is one. Returns the count, at most
  // MaxMatches(). Requires CanSearch.
  uint32_t Search(uint32_t limit, uint32_t minPos, Match* out);
  uint32_t MaxMatches() const { return uint32_t(cut_) + 1; }
  // For the position searched last: the distance of the nearest earlier position
  // with the same two bytes when within kShortReach, else 0.
  uint32_t ShortDistance() const { return shortDistance_; }
  static constexpr uint32_t kShortReach = 256;

  // The buffer moved `shift` bytes towards its start.
  void Slide(uint32_t shift);
  // No position inserted, as in a new finder. The links need no clearing: a link
  // is only followed from a node inserted after this.
  void Reset();

 private:
  static constexpr int kNear3Bits = 16;

  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    memcpy(&v, buffer_ + at, 4);
    return v;
  }
  uint32_t MatchLength(uint32_t a, uint32_t b, uint32_t n, uint32_t limit) const {
    return CommonLength(buffer_ + a, buffer_ + b, n, limit);
  }
  // The two links of a position. The slots stay with their positions when the
  // buffer slides, so a slide only has to rewrite the values.
  uint32_t* Links(uint32_t at) { return links_ + 2 * ((at + rotation_) & windowMask_); }

  const uint8_t* buffer_;
  int hashBits_;
  int cut_;
  uint32_t windowMask_;
  uint32_t rotation_ = 0;
  uint32_t* head_;    // root of each tree: index + 1, 0 = empty
  uint32_t* links_;   // per position: smaller, larger subtree (index + 1, 0 = none)
  uint32_t* near3_;   // newest position of each three-byte hash (index + 1)
  uint32_t* near2_;   // newest position of each two bytes (index + 1)
  uint32_t shortDistance_ = 0;
  uint32_t inserted_ = 0;
};
