#include "pack/lz_optimal_parser.h"

#include <string.h>

#include <algorithm>
#include <deque>

namespace {
// Positions priced together.
constexpr uint32_t kStretch = 4096;
// Parses of each block, each with the prices of the one before.
constexpr int kPasses = 3;
}  // namespace

// The step into a node of the parse, and the decoder distance state after it
// (filled in when the node is expanded).
struct LzOptimalParser::Node {
  uint32_t cost;
  uint16_t from;
  uint8_t kind;
  uint8_t rep;
  uint16_t length;
  uint16_t tail;  // > 0: the step goes on with a rep-0 match this long,
  bool gap;       // after a literal when set
  uint32_t distance;
  uint32_t recent[4];
  uint32_t lastLength;
};

LzOptimalParser::LzOptimalParser() {
  // Before the first block: a plain guess of the code lengths.
  uint8_t guess[kLengthTableSize];
  memset(guess, 8, kLiteralSymbols);
  memset(guess + 256, 9, 15);
  memset(guess + 271, 7, 28);
  memset(guess + kLiteralSymbols, 6, kDistanceSymbols);
  memset(guess + kLiteralSymbols + kDistanceSymbols, 4, kLowDistSymbols);
  memset(guess + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols, 4, kRepLengthSymbols);
  SetPrices(guess);
}

LzOptimalParser::~LzOptimalParser() = default;

void LzOptimalParser::SetPrices(const uint8_t* lengths) {
  Prices& p = prices_;
  // A symbol the last block did not use still gets a finite price, or the parse
  // would never try it and its statistics could not recover.
  auto price = [](uint8_t len, uint16_t unused) { return len ? uint16_t(len) : unused; };
  for (uint32_t i = 0; i < kLiteralSymbols; i++) p.literal[i] = price(lengths[i], 13);
  const uint8_t* dist = lengths + kLiteralSymbols;
  for (uint32_t i = 0; i < kDistanceSymbols; i++) p.distance[i] = price(dist[i], 9);
  const uint8_t* low = dist + kDistanceSymbols;
  for (uint32_t i = 0; i < kLowDistSymbols; i++) p.lowDist[i] = price(low[i], 6);
  const uint8_t* rep = low + kLowDistSymbols;
  uint16_t repSymbol[kRepLengthSymbols];
  for (uint32_t i = 0; i < kRepLengthSymbols; i++) repSymbol[i] = price(rep[i], 8);
  for (int adj = 0; adj < 3; adj++) {
    for (int len = 0; len < kMaxMatch + 4; len++) {
      int lc = len - adj - 3;
      if (lc < 0 || lc > 255) {
        p.matchLength[adj][len] = 0x7FFF;
        continue;
      }
      int idx = kLengthIndex.index[lc];
      p.matchLength[adj][len] = uint16_t(p.literal[kSymbolMatch + idx] + kLengthBits[idx]);
    }
  }
  for (int len = 0; len < kMaxMatch + 4; len++) {
    int lc = len - 2;
    if (lc < 0 || lc > 255) {
      p.repLength[len] = 0x7FFF;
      continue;
    }
    int idx = kLengthIndex.index[lc];
    p.repLength[len] = uint16_t(repSymbol[idx] + kLengthBits[idx]);
  }
}

uint32_t LzOptimalParser::DistancePrice(uint32_t distance) const {
  uint32_t dc = distance - 1;
  int slot = DistanceSlotOf(dc);
  uint32_t e = kDistanceSlots.bits[slot];
  if (slot <= 9) return prices_.distance[slot] + e;
  return prices_.distance[slot] + (e > 4 ? e - 4 : 0) +
         prices_.lowDist[(dc - kDistanceSlots.base[slot]) & 15];
}

void LzOptimalParser::Slide(uint32_t shift) {
  if (treeBase_ >= shift) {
    treeBase_ -= shift;
  } else {
    treeBase_ = 0;
    treeOffsets_.assign(1, 0);
    treePool_.clear();
  }
}

uint32_t LzOptimalParser::TreeMatches(LzEncoder::State& s, uint32_t at) {
  matches_.clear();
  LzBtMatchFinder& tree = *s.tree;
  uint32_t searched = treeBase_ + uint32_t(treeOffsets_.size() - 1);
  if (treeFound_.size() < tree.MaxMatches()) treeFound_.resize(tree.MaxMatches());
  while (searched <= at) {
    if (aheadRunning_) {
      searched += PullChunk();
      continue;
    }
    if (!tree.CanSearch(s.end)) break;
    LzTreeAhead::SearchNext(tree, std::min<uint32_t>(kMaxMatch, s.end - searched), s.MinMatchPosition(searched),
                            treeFound_.data(), treePool_);
    treeOffsets_.push_back(uint32_t(treePool_.size()));
    searched++;
  }
  // The last few bytes of the data cannot be searched yet: no matches there.
  if (at < treeBase_ || at >= searched) return 0;
  const uint32_t k = at - treeBase_;
  matches_.assign(treePool_.begin() + treeOffsets_[k], treePool_.begin() + treeOffsets_[k + 1]);
  return matches_.empty() ? 0 : matches_.back().length;
}

uint32_t LzOptimalParser::PullChunk() {
  aheadRunning_ = ahead_->Next(aheadChunk_);
  if (!aheadRunning_) return 0;
  const LzTreeAhead::Chunk& chunk = aheadChunk_;
  uint32_t base = uint32_t(treePool_.size());
  treePool_.insert(treePool_.end(), chunk.matches.begin(), chunk.matches.end());
  for (uint32_t e : chunk.ends) treeOffsets_.push_back(base + e);
  return uint32_t(chunk.ends.size());
}

void LzOptimalParser::StartTreeSearch(LzEncoder::State& s, uint32_t limit) {
  LzBtMatchFinder& tree = *s.tree;
  uint32_t cached = uint32_t(treeOffsets_.size() - 1);
  if (tree.Inserted() != treeBase_ + cached) {
    // Positions went into the tree without being parsed (history between entries).
    treeBase_ = tree.Inserted();
    treeOffsets_.assign(1, 0);
    treePool_.clear();
  }
  // A second thread pays over a long stretch only; it stops a whole match
  // length before the end of the data (see LzTreeAhead).
  constexpr uint32_t kMinAhead = 1u << 16;
  uint32_t to = std::min<uint32_t>(limit, s.end > kMaxMatch ? s.end - kMaxMatch : 0);
  if (!s.secondThread || to < tree.Inserted() + kMinAhead) return;
  if (!ahead_) ahead_.reset(new LzTreeAhead(tree));
  aheadRunning_ = ahead_->Start(to, s.end, s.historyStart);
}

void LzOptimalParser::FinishTreeSearch() {
  // What the thread found past the last position parsed is kept for the next
  // call: the tree has those positions already.
  while (aheadRunning_) PullChunk();
}

// The distance state travels with each node, because which recent distances exist
// depends on the path taken.
// Each block is parsed kPasses times: first with the prices of the block before,
// then with the prices of its own parse before, which fit its statistics better
// (the second parse 1.1% smaller on x86 code for about 25% more time, the third
// 0.2% more; later parses reuse the matches found).
void LzOptimalParser::Parse(LzEncoder::State& s, uint32_t limit) {
  if (nodes_.size() < kStretch + 2 * kMaxMatch + 4) nodes_.resize(kStretch + 2 * kMaxMatch + 4);
  StartTreeSearch(s, limit);
  while (s.pos < limit) {
    uint32_t startPos = s.pos;
    uint32_t startRecent[4];
    memcpy(startRecent, s.recent, sizeof(startRecent));
    uint32_t startLast = s.lastLength;
    std::deque<LzEncoder::State::FilterBlock> startFilters = s.filterBlocks;
    FilterCatalogue startCatalogue = s.catalogue;
    size_t startTokens = s.tokens.size();
    size_t startDefinitions = s.definitions.size();
    // No parse comes back before the block's start.
    uint32_t drop = std::min<uint32_t>(s.pos - std::min(s.pos, treeBase_), uint32_t(treeOffsets_.size() - 1));
    if (drop > 0) {
      uint32_t kept = treeOffsets_[drop];
      treePool_.erase(treePool_.begin(), treePool_.begin() + kept);
      treeOffsets_.erase(treeOffsets_.begin(), treeOffsets_.begin() + drop);
      for (uint32_t& o : treeOffsets_) o -= kept;
      treeBase_ += drop;
    }
    Stretches(s, limit);
    for (int pass = 1; pass < kPasses && s.tokens.size() - startTokens > 256; pass++) {
      uint8_t lengths[kLengthTableSize];
      BuildBlockLengths(s.tokens, lengths);
      SetPrices(lengths);
      s.pos = startPos;
      memcpy(s.recent, startRecent, sizeof(startRecent));
      s.lastLength = startLast;
      s.filterBlocks = startFilters;
      s.catalogue = startCatalogue;
      s.tokens.resize(startTokens);
      s.definitions.resize(startDefinitions);
      Stretches(s, limit);
    }
    if (s.tokens.size() >= s.tuning.blockTokens) s.WriteBlock(false);
  }
  FinishTreeSearch();
}

void LzOptimalParser::Stretches(LzEncoder::State& s, uint32_t limit) {
  constexpr uint32_t kUnreached = 0xFFFFFFFFu;
  const Prices& P = prices_;
  const uint8_t* buffer = s.buffer;
  const uint32_t nice = uint32_t(s.tuning.nice);
  while (s.pos < limit && s.tokens.size() < s.tuning.blockTokens) {
    const uint32_t pos = s.pos;
    uint32_t n = std::min<uint32_t>(kStretch, limit - pos);
    // Filters are defined before any token of this stretch can reach their blocks.
    s.DefineFiltersUpTo(pos + n + kMaxMatch);
    Node* nd = nodes_.data();
    nd[0].cost = 0;
    memcpy(nd[0].recent, s.recent, sizeof(s.recent));
    nd[0].lastLength = s.lastLength;
    for (uint32_t j = 1; j <= n + 2 * kMaxMatch + 2; j++) nd[j].cost = kUnreached;
    uint32_t stop = n;
    bool tookLong = false;
    for (uint32_t i = 0; i < stop; i++) {
      Node& cur = nd[i];
      if (i > 0) {
        const Node& from = nd[cur.from];
        memcpy(cur.recent, from.recent, sizeof(cur.recent));
        cur.lastLength = from.lastLength;
        ApplyToken(cur.recent, cur.lastLength, cur.kind, cur.rep, cur.length, cur.distance);
        if (cur.tail > 0) cur.lastLength = cur.tail;  // the literal and rep 0 keep the distances
      }
      uint32_t at = pos + i;
      uint32_t lim = std::min<uint32_t>(kMaxMatch, s.end - at);
      auto relax = [&](uint32_t j, uint32_t cost, uint8_t kind, int rep, uint32_t length,
                       uint32_t distance) {
        Node& t = nd[j];
        if (cost < t.cost) {
          t.cost = cost;
          t.from = uint16_t(i);
          t.kind = kind;
          t.rep = uint8_t(rep);
          t.length = uint16_t(length);
          t.tail = 0;
          t.distance = distance;
        }
      };
      // After a step ending a match (so the next byte differs), a literal and then
      // the same distance again; after a literal, the newest recent distance. The
      // one path kept per position may have lost that distance from its recent four
      // at the end of the step, when another path reached it more cheaply.
      auto relaxTail = [&](uint32_t cost, uint8_t kind, int rep, uint32_t step, uint32_t value,
                           uint32_t distance, uint32_t repDistance, bool gap) {
        uint32_t next = at + step + (gap ? 1 : 0);
        if (next + 2 > s.end) return;
        if (buffer[next] != buffer[next - repDistance] || buffer[next + 1] != buffer[next + 1 - repDistance]) return;
        uint32_t len2 = s.finder.MatchLength(next, next - repDistance, std::min<uint32_t>(kMaxMatch, s.end - next));
        uint32_t j = next - pos + len2;
        uint32_t c = cost + (gap ? P.literal[buffer[at + step]] : 0) + P.literal[kSymbolRecent] + P.repLength[len2];
        Node& t = nd[j];
        if (c < t.cost) {
          t.cost = c;
          t.from = uint16_t(i);
          t.kind = kind;
          t.rep = uint8_t(rep);
          t.length = uint16_t(value);
          t.tail = uint16_t(len2);
          t.gap = gap;
          t.distance = distance;
        }
      };
      // Recent distances first: their lengths tell whether a long match is here.
      uint32_t repLen[4] = {0, 0, 0, 0};
      int bestRep = -1;
      for (int k = 0; k < 4 && lim >= 2; k++) {
        uint32_t d = cur.recent[k];
        if (d == 0 || d > at - s.historyStart) continue;
        bool seen = false;
        for (int q = 0; q < k; q++) seen |= cur.recent[q] == d;
        if (seen) continue;
        repLen[k] = s.finder.MatchLength(at, at - d, lim);
        if (repLen[k] >= 2 && (bestRep < 0 || repLen[k] > repLen[bestRep])) bestRep = k;
      }
      uint32_t longest = TreeMatches(s, at);
      uint32_t longRep = bestRep >= 0 ? repLen[bestRep] : 0;
      if (longest >= nice || longRep >= nice) {
        // Long repeats are taken whole: pricing every split of them buys nothing.
        if (i > 0) {
          stop = i;
          break;
        }
        Token t;
        if (longRep >= longest) {
          uint32_t d = cur.recent[bestRep];
          bool repeatLast = bestRep == 0 && longRep == cur.lastLength;
          t = Token{repeatLast ? kRepeatLast : kRep, uint8_t(bestRep), uint16_t(longRep), d};
        } else {
          t = Token{kMatch, 0, uint16_t(longest), matches_.back().distance};
        }
        s.tokens.push_back(t);
        ApplyToken(s.recent, s.lastLength, t.kind, t.rep, t.length, t.distance);
        s.pos += t.length;
        tookLong = true;
        break;
      }
      relax(i + 1, cur.cost + P.literal[buffer[at]], kLiteral, 0, buffer[at], 0);
      uint32_t r0 = cur.recent[0];
      if (r0 != 0 && r0 <= at - s.historyStart && buffer[at] != buffer[at - r0]) {
        relaxTail(cur.cost + P.literal[buffer[at]], kLiteral, 0, 1, buffer[at], 0, r0, false);
      }
      for (int k = 0; k < 4; k++) {
        if (repLen[k] < 2) continue;
        uint32_t base = cur.cost + P.literal[kSymbolRecent + k];
        for (uint32_t L = 2; L <= repLen[k]; L++) {
          uint32_t cost = base + P.repLength[L];
          uint8_t kind = kRep;
          if (k == 0 && L == cur.lastLength && cur.cost + P.literal[kSymbolRepeatLast] <= cost) {
            cost = cur.cost + P.literal[kSymbolRepeatLast];
            kind = kRepeatLast;
          }
          relax(i + L, cost, kind, k, L, cur.recent[k]);
          if (L == repLen[k] && L < lim) relaxTail(cost, kind, k, L, L, cur.recent[k], cur.recent[k], true);
        }
      }
      // Each length is priced with the candidates reaching it first; candidates as
      // long as the one before compete for its lengths.
      uint32_t from = 3, prevLength = 2;
      for (const MatchCandidate& m : matches_) {
        uint32_t d = m.distance;
        if (m.length == 2) {
          uint32_t dc = d - 1;
          int k = ShortIndex(dc);
          relax(i + 2, cur.cost + P.literal[kSymbolShort + k] + kShortBits[k], kShort, 0, 2, d);
          continue;
        }
        if (m.length != prevLength) from = prevLength + 1;
        prevLength = m.length;
        uint32_t adj = LengthBonus(d);
        uint32_t base = cur.cost + DistancePrice(d);
        for (uint32_t L = std::max<uint32_t>(from, 3 + adj); L <= m.length; L++) {
          relax(i + L, base + P.matchLength[adj][L], kMatch, 0, L, d);
        }
        if (m.length < lim && m.length >= 3 + adj) {
          relaxTail(base + P.matchLength[adj][m.length], kMatch, 0, m.length, m.length, d, d, true);
        }
      }
    }
    if (!tookLong) {
      // Walk back from the end of the stretch and replay the path as tokens.
      uint32_t path[kStretch + 1];
      uint32_t count = 0;
      for (uint32_t j = stop; j > 0; j = nd[j].from) path[count++] = j;
      while (count > 0) {
        const Node& t = nd[path[--count]];
        // A literal node keeps its byte in `length`, as the literal token does.
        s.tokens.push_back(Token{TokenKind(t.kind), t.rep, t.length, t.distance});
        ApplyToken(s.recent, s.lastLength, t.kind, t.rep, t.length, t.distance);
        if (t.tail > 0) {
          uint32_t j = path[count];
          if (t.gap) s.tokens.push_back(Token{kLiteral, 0, buffer[pos + j - t.tail - 1], 0});
          s.tokens.push_back(Token{kRep, 0, t.tail, s.recent[0]});
          ApplyToken(s.recent, s.lastLength, kRep, 0, t.tail, s.recent[0]);
        }
      }
      s.pos += stop;
    }
  }
}
