// Greedy and lazy parsing for the fast levels: at each position the best of the
// recent-distance matches and of a short chain walk, scored by a rough estimate of
// the bits it saves against literals.
#include <algorithm>

#include "pack/lz_encoder_state.h"

namespace {

struct Candidate {
  int length = 0;
  uint32_t distance = 0;
  int rep = -1;   // index of a recent distance, or -1
  int score = 0;  // estimated bits saved against literals
};

// Rough bit costs; good enough to choose between candidates of one position.
int GeneralCost(uint32_t distance) { return 10 + (32 - __builtin_clz(distance)); }

int MinGeneralLength(uint32_t distance) { return int(kMatchMinLength + LengthBonus(distance)); }

Candidate FindBest(const LzEncoder::State& s, uint32_t at) {
  const LzLevel& t = s.tuning;
  const LzMatchFinder& finder = s.finder;
  Candidate best;
  int limit = int(std::min<uint32_t>(kMaxMatch, s.end - at));
  if (limit < 2) return best;
  // The next position's chain head is needed soon (by the lazy step or the next
  // search) and is a likely cache miss: start loading it now.
  if (limit > 4) finder.PrefetchHead(at + 1);
  // The recent distances are the cheapest matches of all.
  for (int k = 0; k < 4; k++) {
    uint32_t d = s.recent[k];
    if (d == 0 || d > at - s.historyStart) continue;
    int len = int(finder.MatchLength(at, at - d, uint32_t(limit)));
    if (len < 2) continue;
    int score = len * 9 - (k == 0 ? 6 : 8);
    if (score > best.score) best = Candidate{len, d, k, score};
  }
  if (best.length >= t.nice || limit < 3) return best;
  LzMatchFinder::Walk walk{t.chain, 2};
  finder.WalkChain(at, uint32_t(limit), s.MinMatchPosition(at), walk, [&](uint32_t length, uint32_t d) {
    int len = int(length);
    if (len < MinGeneralLength(d) || len < int(walk.best)) return false;
    int score = len * 9 - GeneralCost(d);
    if (score > best.score) best = Candidate{len, d, -1, score};
    if (len > int(walk.best)) {
      if (int(walk.best) < t.good && len >= t.good) walk.depth >>= 2;
      walk.best = uint32_t(len);
    }
    return len >= t.nice;
  });
  return best;
}

// Turns a chosen match into its cheapest symbol and updates the mirrored state.
void EmitMatch(LzEncoder::State& s, const Candidate& c) {
  if (c.rep >= 0) {
    int k = c.rep;
    if (k == 0 && uint32_t(c.length) == s.lastLength) {
      s.tokens.push_back(Token{kRepeatLast, 0, uint16_t(c.length), c.distance});
      return;
    }
    uint32_t d = UseRecentDistance(uint32_t(k), s.recent[0], s.recent[1], s.recent[2], s.recent[3]);
    s.lastLength = uint32_t(c.length);
    s.tokens.push_back(Token{kRep, uint8_t(k), uint16_t(c.length), d});
    return;
  }
  PushRecentDistance(s.recent[0], s.recent[1], s.recent[2], s.recent[3], c.distance);
  s.lastLength = uint32_t(c.length);
  s.tokens.push_back(Token{c.length == 2 ? kShort : kMatch, 0, uint16_t(c.length), c.distance});
}

}  // namespace

void ParseLazy(LzEncoder::State& s, uint32_t limit) {
  const LzLevel& t = s.tuning;
  const int lazyLength = t.strategy == LzStrategy::kLazy ? t.lazy : 0;
  while (s.pos < limit) {
    // A filter is defined before any token reaches its block; tokens are at most
    // kMaxMatch long, so the block start is still ahead (0..kMaxMatch bytes).
    s.DefineFiltersUpTo(s.pos + kMaxMatch);
    // Every position before the one searched is in the chains; the searched one
    // joins them afterwards, so a chain never leads to the position itself.
    s.InsertUpTo(s.pos);
    Candidate c = FindBest(s, s.pos);
    if (c.length < 2 || c.score <= 0) {
      s.tokens.push_back(Token{kLiteral, 0, s.buffer[s.pos], 0});
      s.pos++;
    } else {
      if (c.length < lazyLength && s.pos + 1 < s.end) {
        s.InsertUpTo(s.pos + 1);
        Candidate next = FindBest(s, s.pos + 1);
        if (next.score > c.score + 9) {
          s.tokens.push_back(Token{kLiteral, 0, s.buffer[s.pos], 0});
          s.pos++;
          continue;
        }
      }
      EmitMatch(s, c);
      if (c.length > t.skip) {
        // Long matches in fast modes: index only their first bytes.
        s.InsertUpTo(s.pos + uint32_t(t.skip));
        s.finder.SkipTo(s.pos + uint32_t(c.length));
      }
      s.pos += uint32_t(c.length);
    }
    if (s.tokens.size() >= t.blockTokens) s.WriteBlock(false);
  }
}
