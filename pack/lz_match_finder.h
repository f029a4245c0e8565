// Hash-chain match finder over the encoder's sliding buffer.
//
// A head table holds the newest position of each hash and a link table the
// previous position of the same hash. Levels 1..3 keep the links of the most
// recent positions only (prevBits): a chain step then stays in a table of
// 256 KiB..1 MiB instead of one of 16 MiB, and the head table still finds the
// newest match however far back it lies. (Level 5 searches binary trees instead:
// LzBtMatchFinder.)
#pragma once
#include <stdint.h>
#include <string.h>

// How many bytes of `x` and `y` agree, counting on from `n` bytes known to agree,
// up to `limit`: eight at a time.
inline uint32_t CommonLength(const uint8_t* x, const uint8_t* y, uint32_t n, uint32_t limit) {
  while (n + 8 <= limit) {
    uint64_t u, v;
    memcpy(&u, x + n, 8);
    memcpy(&v, y + n, 8);
    uint64_t diff = u ^ v;
    if (diff) return n + uint32_t(__builtin_ctzll(diff) >> 3);
    n += 8;
  }
  while (n < limit && x[n] == y[n]) n++;
  return n;
}

class LzMatchFinder {
 public:
  struct Config {
    int hashBits;
    int prevBits;
    bool hash4;  // hash four bytes (else three)
  };
  // `buffer` is the encoder's buffer; it must stay valid and readable 4 bytes past
  // every position handed in.
  LzMatchFinder(const Config& config, const uint8_t* buffer);
  ~LzMatchFinder();
  LzMatchFinder(const LzMatchFinder&) = delete;
  LzMatchFinder& operator=(const LzMatchFinder&) = delete;

  // Adds the positions from Inserted() up to `limit` (those with four bytes of data
  // below `end`) to the chains.
  void InsertUpTo(uint32_t limit, uint32_t end);
  // Positions below `position` count as inserted without being added (the inside
  // of long matches in the fast levels).
  void SkipTo(uint32_t position) { inserted_ = position; }
  uint32_t Inserted() const { return inserted_; }
  // The buffer moved `shift` bytes towards its start.
  void Slide(uint32_t shift);
  // Back to the state of a new finder: no position inserted. The link table needs
  // no clearing, as a link is only read for a position inserted after this.
  void Reset();

  // Starts loading the chain head of `at`, a likely cache miss needed soon.
  void PrefetchHead(uint32_t at) const { __builtin_prefetch(head_ + Hash(at)); }

  uint32_t MatchLength(uint32_t a, uint32_t b, uint32_t limit) const {
    return CommonLength(buffer_ + a, buffer_ + b, 0, limit);
  }

  // The state of one chain walk, which the caller's callback may change: steps
  // left, and the length a candidate must reach to be compared in full.
  struct Walk {
    int depth;
    uint32_t best;
  };
  // Walks the chain of `at` from near to far, down to `minPos`, for at most
  // walk.depth steps. Candidates whose hashed bytes and whose byte at walk.best
  // agree with `at` are measured (up to `limit`) and handed to
  // found(length, distance), which returns true to stop. Positions at or after
  // `at` (in the chains when a block is parsed a second time) are skipped.
  template <typename Found>
  void WalkChain(uint32_t at, uint32_t limit, uint32_t minPos, Walk& walk, Found&& found) const {
    uint32_t cand = head_[Hash(at)];
    const uint32_t key = Load32(at) & hashMask_;
    while (cand != 0 && walk.depth-- > 0) {
      uint32_t c = cand - 1;
      if (c < minPos) break;
      // Reject hash collisions and candidates that cannot beat the best so far
      // before paying for a full comparison.
      if (c < at && (Load32(c) & hashMask_) == key && buffer_[c + walk.best] == buffer_[at + walk.best]) {
        if (found(MatchLength(at, c, limit), at - c)) break;
      }
      cand = NextInChain(c);
    }
  }

 private:
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    memcpy(&v, buffer_ + at, 4);
    return v;
  }
  uint32_t Hash(uint32_t at) const {
    return ((Load32(at) & hashMask_) * 2654435761u) >> (32 - hashBits_);
  }
  // The chain link of position `c` (index + 1, 0 for none), or 0 when a later
  // position has taken its slot.
  uint32_t NextInChain(uint32_t c) const {
    if (inserted_ - c > prevSize_) return 0;
    return prev_[c & (prevSize_ - 1)];
  }

  const uint8_t* buffer_;
  int hashBits_;
  uint32_t hashMask_;  // the bytes a hash covers: three, or four for speed
  uint32_t hashSize_;
  uint32_t prevSize_;
  uint32_t* head_;            // index + 1 of the newest position with a hash, 0 = none
  uint32_t* prev_;            // chain, indexed by position modulo prevSize_
  uint32_t inserted_ = 0;     // positions below this are in the chains
};
