// LZ77 + Huffman compressor for unpack version 29 streams.
//
// Shape of the work: a hash-chain match finder over a sliding buffer (4 MiB of
// history plus 4 MiB of lookahead), a greedy or lazy parse that also tries the four
// recent distances, and blocks of tokens that get their own Huffman tables. The
// parse mirrors the decoder's distance state exactly (recent distances and last
// match), because which symbol a match may use depends on it.
#include "pack/lz_encoder.h"

#include <string.h>

#include <algorithm>
#include <deque>

#include "pack/filter_definition.h"
#include "pack/huffman_builder.h"
#include "pack/media_filter.h"
#include "pack/x86_filter.h"
#include "unpack/lz_format.h"

namespace {

constexpr uint32_t kWindowSize = 0x400000;
// Matches stay a little short of the full window: the decoder flushes its window
// lazily and a distance of exactly the window size gains nothing.
constexpr uint32_t kMaxDistance = kWindowSize - 0x100;
constexpr uint32_t kBufferSize = 2 * kWindowSize;
constexpr uint32_t kLookahead = 512;
constexpr int kMaxMatch = 257;
constexpr int kNear3Bits = 16;
// Positions priced together by the cost-based parse.
constexpr uint32_t kStretch = 4096;

constexpr uint32_t kTableLengths = kLengthTableSize;

struct LengthIndex {
  uint8_t index[256];
  LengthIndex() {
    int idx = 0;
    for (int v = 0; v < 256; v++) {
      while (idx < 27 && kLengthBase[idx + 1] <= v) idx++;
      index[v] = uint8_t(idx);
    }
  }
};
const LengthIndex kLengthIndex;

inline int ShortIndex(uint32_t d) {  // d = distance - 1, below 256
  int k = 7;
  while (kShortBase[k] > d) k--;
  return k;
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Most significant bit first, n <= 32.
  void Put(uint32_t value, int n) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (value & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(uint8_t(acc_ >> count_));
    }
  }
  void AlignToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

enum TokenKind : uint8_t { kLiteral, kMatch, kRep, kShort, kRepeatLast, kFilter };

struct Token {
  TokenKind kind;
  uint8_t rep;        // kRep: index into the recent distances
  uint16_t length;    // literal byte for kLiteral
  uint32_t distance;  // kFilter: index of the definition's bytes in the block
};

// x86 filter blocks: small enough for the filter machine's memory, large enough
// that the definitions (a few bytes each after the first) cost nothing.
constexpr uint32_t kFilterBlock = 0x20000;

}  // namespace

struct LzEncoder::State {
  int level;
  int chainDepth;
  int niceLength;
  size_t blockTokens;

  uint8_t* buffer = nullptr;
  int hashBits;
  uint32_t hashMask = 0xFFFFFF;  // the bytes a hash covers: three, or four for speed
  uint32_t hashSize;
  uint32_t* near3 = nullptr;  // level 5: newest position of each 3-byte hash (index + 1)
  uint32_t* head = nullptr;  // index + 1 of the newest position with a hash, 0 = none
  uint32_t* prev = nullptr;  // chain, indexed by position modulo prevSize
  // Levels 1..3 keep the chain links of the last prevSize positions only: a chain
  // step then stays in a table of 256..512 KiB instead of one of 16 MiB, and the
  // head table still finds the newest match however far back it lies.
  uint32_t prevSize = 0;
  uint32_t pos = 0;          // next position to parse
  uint32_t end = 0;          // end of valid data in the buffer
  uint32_t historyStart = 0; // matches never reach before this position
  uint32_t inserted = 0;     // positions below this are in the hash chains

  // The decoder's distance state, mirrored.
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t lastLength = 0;

  std::vector<Token> tokens;

  // Bit prices for the cost-based parse, taken from the code lengths of the block
  // written last (the statistics of neighbouring data change slowly).
  struct Prices {
    uint16_t literal[kLiteralSymbols];
    uint16_t distance[kDistanceSymbols];
    uint16_t lowDist[kLowDistSymbols];
    uint16_t matchLength[3][kMaxMatch + 4];  // [adjustment][length]: symbol + extra bits
    uint16_t repLength[kMaxMatch + 4];       // rep-length symbol + extra bits
  };
  std::unique_ptr<Prices> prices;
  void SetPrices(const uint8_t* lengths);
  struct Node;
  std::vector<Node> nodes;
  struct MatchCandidate {
    uint32_t length;
    uint32_t distance;
  };
  std::vector<MatchCandidate> matches;
  uint32_t FindAll(uint32_t at);
  // The matches of every position of a block, found in its first parse and reused
  // by the second.
  enum class MatchCache : uint8_t { kOff, kRecord, kReplay };
  MatchCache cacheMode = MatchCache::kOff;
  uint32_t cacheBase = 0;
  std::vector<uint32_t> cacheIndex;  // per position from cacheBase: pool offset + 1
  std::vector<uint16_t> cacheCount;
  std::vector<MatchCandidate> cachePool;
  uint32_t CachedMatches(uint32_t at);
  void OptimalStretches(uint32_t limit);
  uint32_t DistancePrice(uint32_t distance) const;
  void ParseOptimal(uint32_t limit, bool final, BitWriter& bits);
  // x86 filtering of the entry in progress: raw bytes wait in `staging` until a
  // whole filter block is there, because the transform of a block must be final
  // before the match finder sees it.
  // Filtering of the entry in progress, decided on its first bytes.
  enum class EntryFilter : uint8_t { kUndecided, kNone, kX86, kMedia };
  EntryFilter entryFilter = EntryFilter::kUndecided;
  bool autoFilters = true;
  MediaFilter media;
  std::vector<uint8_t> staging;
  std::vector<uint8_t> transformed;  // one block after its filter, reused
  uint64_t entryOffset = 0;  // entry offset of the first staged byte
  struct FilterBlock {
    uint32_t start;   // buffer position
    uint32_t length;
    bool x86;         // else the entry's media filter
  };
  std::deque<FilterBlock> filterBlocks;  // filtered blocks not yet defined in the stream
  FilterCatalogue catalogue;             // mirrors the decoder's filter catalogue
  std::vector<std::vector<uint8_t>> definitions;  // bytes of the block's filter tokens
  // A filter is defined before any token reaches its block.
  void DefineFilter(const FilterBlock& b) {
    uint32_t offset = b.start - pos;
    std::vector<uint8_t> bytes =
        b.x86 ? catalogue.Define(kX86FilterCode, sizeof(kX86FilterCode), offset, b.length)
              : MediaFilterDefinition(catalogue, media, offset, b.length);
    tokens.push_back(Token{kFilter, 0, 0, uint32_t(definitions.size())});
    definitions.push_back(std::move(bytes));
  }
  std::vector<uint8_t> out;            // packed bytes not yet handed out
  std::unique_ptr<BitWriter> bits;     // over `out`, for the entry in progress

  int goodLength;   // a match this long shortens the chain walk to a quarter
  int lazyLength;   // a match this long is taken without looking one byte ahead
  int skipInsert;   // positions inside matches longer than this stay out of the chains

  explicit State(int lvl) {
    // The chains live in a 16 MiB array, so every step is a likely cache miss: depth
    // is what buys ratio and costs speed. Levels 1..3 hash four bytes into a head
    // table that stays in the second-level cache (512 KiB) and walk short chains; on
    // the 95 MB mixed corpus that made -m3 about 2.4x faster than a 3-byte hash
    // into 4 MiB of heads with 16 steps, for 3.7% more output (CPU 2.18 s against
    // 5.57 s, gzip -6 2.7 s in the same run). Level 5 parses by cost: 7.3% smaller
    // on x86 code than the lazy parse, and new tables every 8K tokens another 2.5%;
    // its chains of four-byte hashes plus a table of the nearest three-byte match
    // were 0.8% smaller and 1.8x faster than chains of three-byte hashes of twice
    // the depth. Levels 1..3 then kept chain links only for the last 64 Ki (level 1)
    // or 256 Ki positions (prevBits), so that a chain step stays within 1 MiB
    // instead of 16 MiB: on 48 MB of the corpus (41 MB DLLs, 7 MB man pages), -m3 with a
    // 1 MiB head table, 1 MiB of links and chains of 6 took 1.35-1.51 s CPU for
    // 8,009,116 bytes against 3.04-3.20 s for 8,016,335 with 16 MiB of links and
    // chains of 4 (alternating runs, machine shared with other builds).
    struct Tuning {
      int chain, nice, good, lazy, skip, hashBits, prevBits;
      bool hash4;
      size_t blockTokens;
    };
    static const Tuning kLevels[6] = {
        {0, 0, 0, 0, 0, 0, 0, false, 0},
        {1, 16, 8, 0, 16, 16, 16, true, 1u << 16},
        {2, 24, 16, 0, 32, 17, 18, true, 1u << 16},
        {6, 32, 16, 16, kMaxMatch, 18, 18, true, 1u << 16},
        {24, 96, 32, 64, kMaxMatch, 20, 22, false, 1u << 17},
        {32, 160, 0, 0, kMaxMatch, 20, 22, true, 1u << 13},
    };
    level = std::min(5, std::max(1, lvl));
    const Tuning& t = kLevels[level];
    chainDepth = t.chain;
    niceLength = t.nice;
    goodLength = t.good;
    lazyLength = t.lazy;
    skipInsert = t.skip;
    hashBits = t.hashBits;
    hashMask = t.hash4 ? 0xFFFFFFFFu : 0xFFFFFFu;
    blockTokens = t.blockTokens;
    hashSize = 1u << hashBits;
    prevSize = 1u << t.prevBits;
    if (level == 5) {
      near3 = new uint32_t[1u << kNear3Bits];
      memset(near3, 0, sizeof(uint32_t) << kNear3Bits);
    }
    if (level == 5) {
      prices.reset(new Prices);
      // Before the first block: a plain guess of the code lengths.
      uint8_t guess[kTableLengths];
      memset(guess, 8, kLiteralSymbols);
      memset(guess + 256, 9, 15);
      memset(guess + 271, 7, 28);
      memset(guess + kLiteralSymbols, 6, kDistanceSymbols);
      memset(guess + kLiteralSymbols + kDistanceSymbols, 4, kLowDistSymbols);
      memset(guess + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols, 4, kRepLengthSymbols);
      SetPrices(guess);
    }
    buffer = new uint8_t[kBufferSize + kLookahead]();
    head = new uint32_t[hashSize];
    prev = new uint32_t[prevSize];
    memset(head, 0, hashSize * sizeof(uint32_t));
    ForgetHistory();
  }
  ~State() {
    delete[] buffer;
    delete[] head;
    delete[] near3;
    delete[] prev;
  }

  // A non-solid entry starts here: nothing before it may be matched and the
  // distance state starts from zero, as in the decoder. The chains are not cleared
  // (that would cost a 4 MiB memset per entry); the match finder stops at
  // `historyStart` instead.
  void ForgetHistory() {
    historyStart = pos;
    recent[0] = recent[1] = recent[2] = recent[3] = 0;
    lastLength = 0;
  }

  uint32_t Hash3(const uint8_t* p) const {
    uint32_t v;
    memcpy(&v, p, 4);
    v &= hashMask;
    return (v * 2654435761u) >> (32 - hashBits);
  }

  void InsertUpTo(uint32_t limit) {
    // Positions need four bytes of data to be hashed.
    uint32_t stop = std::min(limit, end >= 3 ? end - 3 : 0);
    if (near3) {
      for (uint32_t i = inserted; i < stop; i++) {
        uint32_t v = (uint32_t(buffer[i]) | uint32_t(buffer[i + 1]) << 8 | uint32_t(buffer[i + 2]) << 16);
        near3[(v * 2654435761u) >> (32 - kNear3Bits)] = i + 1;
      }
    }
    for (uint32_t i = inserted; i < stop; i++) {
      uint32_t h = Hash3(buffer + i);
      prev[i & (prevSize - 1)] = head[h];
      head[h] = i + 1;
    }
    if (stop > inserted) inserted = stop;
  }

  // Moves the last window of data to the front so that more input fits.
  void Slide() {
    uint32_t shift = pos - kWindowSize;
    memmove(buffer, buffer + shift, end - shift);
    pos -= shift;
    end -= shift;
    inserted -= shift;
    historyStart = historyStart > shift ? historyStart - shift : 0;
    for (FilterBlock& b : filterBlocks) b.start -= shift;
    for (uint32_t i = 0; i < hashSize; i++) head[i] = head[i] > shift ? head[i] - shift : 0;
    if (near3) {
      for (uint32_t i = 0; i < (1u << kNear3Bits); i++) near3[i] = near3[i] > shift ? near3[i] - shift : 0;
    }
    for (uint32_t i = 0; i < prevSize; i++) prev[i] = prev[i] > shift ? prev[i] - shift : 0;
  }

  // The chain link of position `c` (index + 1, 0 for none), or 0 when a later
  // position has taken its slot.
  uint32_t NextInChain(uint32_t c) const {
    if (inserted - c > prevSize) return 0;
    return prev[c & (prevSize - 1)];
  }

  inline int MatchLength(uint32_t a, uint32_t b, int limit) const {
    const uint8_t* x = buffer + a;
    const uint8_t* y = buffer + b;
    int n = 0;
    while (n + 8 <= limit) {
      uint64_t u, v;
      memcpy(&u, x + n, 8);
      memcpy(&v, y + n, 8);
      uint64_t diff = u ^ v;
      if (diff) return n + (__builtin_ctzll(diff) >> 3);
      n += 8;
    }
    while (n < limit && x[n] == y[n]) n++;
    return n;
  }

  struct Candidate {
    int length = 0;
    uint32_t distance = 0;
    int rep = -1;   // index of a recent distance, or -1
    int score = 0;  // estimated bits saved against literals
  };

  // Rough bit costs; good enough to choose between candidates of one position.
  static int GeneralCost(uint32_t distance) { return 10 + (32 - __builtin_clz(distance)); }

  static int MinGeneralLength(uint32_t distance) {
    return int(kMatchMinLength + LengthBonus(distance));
  }

  Candidate FindBest(uint32_t at, const uint32_t rep[4]) {
    Candidate best;
    int limit = int(std::min<uint32_t>(kMaxMatch, end - at));
    if (limit < 2) return best;
    // The next position's chain head is needed soon (by the lazy step or the next
    // search) and is a likely cache miss: start loading it now.
    if (limit > 4) {
      __builtin_prefetch(head + Hash3(buffer + at + 1));
    }
    // The recent distances are the cheapest matches of all.
    for (int k = 0; k < 4; k++) {
      uint32_t d = rep[k];
      if (d == 0 || d > at - historyStart) continue;
      int len = MatchLength(at, at - d, limit);
      if (len < 2) continue;
      int score = len * 9 - (k == 0 ? 6 : 8);
      if (score > best.score) best = Candidate{len, d, k, score};
    }
    if (best.length >= niceLength) return best;
    if (limit < 3) return best;
    uint32_t h = Hash3(buffer + at);
    uint32_t cand = head[h];
    int depth = chainDepth;
    int bestLen = 2;
    uint32_t minPos = at > kMaxDistance ? at - kMaxDistance : 0;
    if (minPos < historyStart) minPos = historyStart;
    uint32_t head3;
    memcpy(&head3, buffer + at, 4);
    head3 &= hashMask;
    while (cand != 0 && depth-- > 0) {
      uint32_t c = cand - 1;
      if (c < minPos || c >= at) break;
      uint32_t cand3;
      memcpy(&cand3, buffer + c, 4);
      // Reject hash collisions and candidates that cannot beat the best so far
      // before paying for a full comparison.
      if ((cand3 & hashMask) == head3 && buffer[c + bestLen] == buffer[at + bestLen]) {
        int len = MatchLength(at, c, limit);
        uint32_t d = at - c;
        if (len >= MinGeneralLength(d) && len > bestLen - 1) {
          int score = len * 9 - GeneralCost(d);
          if (score > best.score) {
            best = Candidate{len, d, -1, score};
          }
          if (len > bestLen) {
            if (bestLen < goodLength && len >= goodLength) depth >>= 2;
            bestLen = len;
          }
          if (len >= niceLength) break;
        } else if (len == 2 && d <= 256) {
          int score = 2 * 9 - 12;
          if (score > best.score) best = Candidate{2, d, -1, score};
        }
      }
      cand = NextInChain(c);
    }
    return best;
  }

  void EmitLiteral(uint8_t b) { tokens.push_back(Token{kLiteral, 0, b, 0}); }

  // Turns a chosen match into its cheapest symbol and updates the mirrored state.
  void EmitMatch(const Candidate& c) {
    if (c.rep >= 0) {
      int k = c.rep;
      if (k == 0 && uint32_t(c.length) == lastLength) {
        tokens.push_back(Token{kRepeatLast, 0, uint16_t(c.length), c.distance});
        return;
      }
      uint32_t d = UseRecentDistance(uint32_t(k), recent[0], recent[1], recent[2], recent[3]);
      lastLength = uint32_t(c.length);
      tokens.push_back(Token{kRep, uint8_t(k), uint16_t(c.length), d});
      return;
    }
    PushRecentDistance(recent[0], recent[1], recent[2], recent[3], c.distance);
    lastLength = uint32_t(c.length);
    if (c.length == 2) {
      tokens.push_back(Token{kShort, 0, 2, c.distance});
    } else {
      tokens.push_back(Token{kMatch, 0, uint16_t(c.length), c.distance});
    }
  }

  // Parses buffer[pos, limit) into tokens.
  void Parse(uint32_t limit, bool final, BitWriter& bits) {
    if (prices) {
      ParseOptimal(limit, final, bits);
      return;
    }
    while (pos < limit) {
      // A filter is defined before any token reaches its block; tokens are at most
      // kMaxMatch long, so the block start is still ahead (0..kMaxMatch bytes).
      if (!filterBlocks.empty() && pos + kMaxMatch >= filterBlocks.front().start) {
        DefineFilter(filterBlocks.front());
        filterBlocks.pop_front();
      }
      // Every position before the one searched is in the chains; the searched one
      // joins them afterwards, so a chain never leads to the position itself.
      InsertUpTo(pos);
      Candidate c = FindBest(pos, recent);
      if (c.length < 2 || c.score <= 0) {
        EmitLiteral(buffer[pos]);
        pos++;
      } else {
        if (c.length < lazyLength && pos + 1 < end) {  // lazyLength 0: greedy
          InsertUpTo(pos + 1);
          Candidate next = FindBest(pos + 1, recent);
          if (next.score > c.score + 9) {
            EmitLiteral(buffer[pos]);
            pos++;
            continue;
          }
        }
        EmitMatch(c);
        if (c.length > skipInsert) {
          // Long matches in fast modes: index only their first bytes.
          InsertUpTo(pos + uint32_t(skipInsert));
          inserted = pos + uint32_t(c.length);
        }
        pos += uint32_t(c.length);
      }
      if (tokens.size() >= blockTokens) WriteBlock(bits, false);
    }
    if (final) WriteBlock(bits, true);
  }

  void WriteBlock(BitWriter& bits, bool endOfEntry);
  void BuildLengths(uint8_t* lengths) const;
  void AppendData(const uint8_t* data, size_t size, bool filtered, bool x86);
  void Stage(const uint8_t* data, size_t size, bool final);
};

namespace {

}  // namespace

namespace {

struct Coded {
  uint32_t code[kLiteralSymbols];
  uint8_t length[kLiteralSymbols];
};

void AssignCodes(const uint8_t* lengths, int n, uint32_t* codes) {
  int count[kMaxCodeLength + 1] = {0};
  for (int i = 0; i < n; i++) count[lengths[i]]++;
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {0};
  uint32_t code = 0;
  for (uint32_t k = 1; k <= kMaxCodeLength; k++) {
    code = (code + count[k - 1]) << 1;
    next[k] = code;
  }
  for (int i = 0; i < n; i++) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
}

// Run-length codes of the 404 code lengths (fresh table set: no delta against the
// previous set). Symbols 16/17 repeat the previous length, 18/19 write zeros.
struct LengthRun {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

void RunLengthCode(const uint8_t* lengths, int n, std::vector<LengthRun>& runs) {
  int i = 0;
  while (i < n) {
    uint8_t v = lengths[i];
    int run = 1;
    while (i + run < n && lengths[i + run] == v) run++;
    if (v == 0) {
      int left = run;
      while (left > 0) {
        if (left >= 11) {
          int r = std::min(left, 138);
          runs.push_back({19, 7, uint8_t(r - 11)});
          left -= r;
        } else if (left >= 3) {
          runs.push_back({18, 3, uint8_t(left - 3)});
          left = 0;
        } else {
          runs.push_back({0, 0, 0});
          left--;
        }
      }
    } else {
      runs.push_back({v, 0, 0});
      int left = run - 1;
      while (left > 0) {
        if (left >= 11) {
          int r = std::min(left, 138);
          runs.push_back({17, 7, uint8_t(r - 11)});
          left -= r;
        } else if (left >= 3) {
          runs.push_back({16, 3, uint8_t(left - 3)});
          left = 0;
        } else {
          runs.push_back({v, 0, 0});
          left--;
        }
      }
    }
    i += run;
  }
}

}  // namespace

void LzEncoder::State::BuildLengths(uint8_t* lengths) const {
  // Symbol frequencies, replaying the decoder's low-distance state (the
  // encoder never uses the repeat code 16 of that table, so it stays unused).
  uint32_t freq[kTableLengths] = {0};
  uint32_t* litFreq = freq;
  uint32_t* distFreq = freq + kLiteralSymbols;
  uint32_t* lowFreq = distFreq + kDistanceSymbols;
  uint32_t* repFreq = lowFreq + kLowDistSymbols;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case kLiteral: litFreq[t.length]++; break;
      case kRepeatLast: litFreq[258]++; break;
      case kFilter: litFreq[257]++; break;
      case kRep: {
        litFreq[259 + t.rep]++;
        repFreq[kLengthIndex.index[t.length - 2]]++;
        break;
      }
      case kShort: litFreq[263 + ShortIndex(t.distance - 1)]++; break;
      case kMatch: {
        uint32_t adj = LengthBonus(t.distance);
        litFreq[271 + kLengthIndex.index[t.length - adj - 3]]++;
        int slot = DistanceSlotOf(t.distance - 1);
        distFreq[slot]++;
        if (slot >= 10) lowFreq[(t.distance - 1 - kDistanceSlots.base[slot]) & 15]++;
        break;
      }
    }
  }
  litFreq[256]++;

  BuildHuffmanLengths(litFreq, kLiteralSymbols, kMaxCodeLength, lengths);
  BuildHuffmanLengths(distFreq, kDistanceSymbols, kMaxCodeLength, lengths + kLiteralSymbols);
  BuildHuffmanLengths(lowFreq, kLowDistSymbols, kMaxCodeLength,
                      lengths + kLiteralSymbols + kDistanceSymbols);
  BuildHuffmanLengths(repFreq, kRepLengthSymbols, kMaxCodeLength,
                      lengths + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols);
}

void LzEncoder::State::WriteBlock(BitWriter& bits, bool endOfEntry) {
  uint8_t lengths[kTableLengths];
  BuildLengths(lengths);
  if (prices) SetPrices(lengths);

  // Block header: byte aligned, bit 15 clear (LZ), bit 14 clear (fresh lengths).
  bits.AlignToByte();
  bits.Put(0, 2);
  std::vector<LengthRun> runs;
  RunLengthCode(lengths, kTableLengths, runs);
  uint32_t bitFreq[kBitLengthSymbols] = {0};
  for (const LengthRun& r : runs) bitFreq[r.symbol]++;
  uint8_t bitLengths[kBitLengthSymbols];
  BuildHuffmanLengths(bitFreq, kBitLengthSymbols, kMaxCodeLength, bitLengths);
  for (uint32_t i = 0; i < kBitLengthSymbols; i++) {
    bits.Put(bitLengths[i], 4);
    if (bitLengths[i] == 15) bits.Put(0, 4);  // 15 followed by 0 means length 15
  }
  uint32_t bitCodes[kBitLengthSymbols];
  AssignCodes(bitLengths, kBitLengthSymbols, bitCodes);
  for (const LengthRun& r : runs) {
    bits.Put(bitCodes[r.symbol], bitLengths[r.symbol]);
    bits.Put(r.extra, r.extraBits);
  }

  uint32_t codes[kTableLengths];
  AssignCodes(lengths, kLiteralSymbols, codes);
  AssignCodes(lengths + kLiteralSymbols, kDistanceSymbols, codes + kLiteralSymbols);
  AssignCodes(lengths + kLiteralSymbols + kDistanceSymbols, kLowDistSymbols,
              codes + kLiteralSymbols + kDistanceSymbols);
  AssignCodes(lengths + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols, kRepLengthSymbols,
              codes + kLiteralSymbols + kDistanceSymbols + kLowDistSymbols);
  const uint8_t* litLen = lengths;
  const uint8_t* distLen = lengths + kLiteralSymbols;
  const uint8_t* lowLen = distLen + kDistanceSymbols;
  const uint8_t* repLen = lowLen + kLowDistSymbols;
  const uint32_t* litCode = codes;
  const uint32_t* distCode = codes + kLiteralSymbols;
  const uint32_t* lowCode = distCode + kDistanceSymbols;
  const uint32_t* repCode = lowCode + kLowDistSymbols;

  // Pass 2: the symbols, in the order the decoder reads them.
  for (const Token& t : tokens) {
    switch (t.kind) {
      case kLiteral: bits.Put(litCode[t.length], litLen[t.length]); break;
      case kRepeatLast: bits.Put(litCode[kSymbolRepeatLast], litLen[kSymbolRepeatLast]); break;
      case kFilter: {
        bits.Put(litCode[kSymbolFilter], litLen[kSymbolFilter]);
        for (uint8_t c : definitions[t.distance]) bits.Put(c, 8);
        break;
      }
      case kRep: {
        uint32_t s = kSymbolRecent + t.rep;
        bits.Put(litCode[s], litLen[s]);
        uint32_t lc = t.length - kRecentMinLength;
        int r = kLengthIndex.index[lc];
        bits.Put(repCode[r], repLen[r]);
        bits.Put(lc - kLengthBase[r], kLengthBits[r]);
        break;
      }
      case kShort: {
        uint32_t dc = t.distance - 1;
        int k = ShortIndex(dc);
        bits.Put(litCode[kSymbolShort + k], litLen[kSymbolShort + k]);
        bits.Put(dc - kShortBase[k], kShortBits[k]);
        break;
      }
      case kMatch: {
        uint32_t adj = LengthBonus(t.distance);
        uint32_t lc = t.length - adj - kMatchMinLength;
        int idx = kLengthIndex.index[lc];
        bits.Put(litCode[kSymbolMatch + idx], litLen[kSymbolMatch + idx]);
        bits.Put(lc - kLengthBase[idx], kLengthBits[idx]);
        uint32_t dc = t.distance - 1;
        int slot = DistanceSlotOf(dc);
        bits.Put(distCode[slot], distLen[slot]);
        uint32_t extra = dc - kDistanceSlots.base[slot];
        int e = kDistanceSlots.bits[slot];
        if (uint32_t(slot) <= kLastPlainSlot) {
          bits.Put(extra, e);
        } else {
          if (e > 4) bits.Put(extra >> 4, e - 4);
          uint32_t low = extra & 15;
          bits.Put(lowCode[low], lowLen[low]);
        }
        break;
      }
    }
  }
  tokens.clear();
  definitions.clear();

  // End of block. Within an entry: bit 1, new tables follow. At the end of an entry:
  // bits 0,1 end it and make a following solid entry start with new tables.
  bits.Put(litCode[kSymbolBlockEnd], litLen[kSymbolBlockEnd]);
  if (endOfEntry) {
    bits.Put(1, 2);
    bits.AlignToByte();
  } else {
    bits.Put(1, 1);
  }
}


// The step into a node of the cost-based parse, and the decoder distance state
// after it (filled in when the node is expanded).
struct LzEncoder::State::Node {
  uint32_t cost;
  uint16_t from;
  uint8_t kind;
  uint8_t rep;
  uint16_t length;
  uint32_t distance;
  uint32_t recent[4];
  uint32_t lastLength;
};

namespace {

// The decoder's distance state after a token (literals and filters leave it alone;
// repeating the last match keeps it as it is).
inline void ApplyToken(uint32_t recent[4], uint32_t& lastLength, uint8_t kind, int rep,
                       uint32_t length, uint32_t distance) {
  if (kind == kRep) {
    UseRecentDistance(uint32_t(rep), recent[0], recent[1], recent[2], recent[3]);
    lastLength = length;
  } else if (kind == kMatch || kind == kShort) {
    PushRecentDistance(recent[0], recent[1], recent[2], recent[3], distance);
    lastLength = length;
  }
}

}  // namespace

void LzEncoder::State::SetPrices(const uint8_t* lengths) {
  Prices& p = *prices;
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

uint32_t LzEncoder::State::DistancePrice(uint32_t distance) const {
  uint32_t dc = distance - 1;
  int slot = DistanceSlotOf(dc);
  uint32_t e = kDistanceSlots.bits[slot];
  if (slot <= 9) return prices->distance[slot] + e;
  return prices->distance[slot] + (e > 4 ? e - 4 : 0) + prices->lowDist[(dc - kDistanceSlots.base[slot]) & 15];
}

// Every general match at `at` that is longer than all closer ones (the chain runs
// from near to far, so each length comes with its smallest distance).
uint32_t LzEncoder::State::FindAll(uint32_t at) {
  matches.clear();
  uint32_t limit = std::min<uint32_t>(kMaxMatch, end - at);
  if (limit < 3) return 0;
  uint32_t cand = head[Hash3(buffer + at)];
  int depth = chainDepth;
  uint32_t best = 2;
  uint32_t minPos = at > kMaxDistance ? at - kMaxDistance : 0;
  if (minPos < historyStart) minPos = historyStart;
  uint32_t head3;
  memcpy(&head3, buffer + at, 4);
  head3 &= hashMask;
  if (near3) {
    // Chains of four-byte hashes miss three-byte matches, which pay only when near.
    uint32_t v = head3 & 0xFFFFFF;
    uint32_t n3 = near3[(v * 2654435761u) >> (32 - kNear3Bits)];
    if (n3 != 0 && n3 - 1 >= minPos && n3 - 1 < at && at - (n3 - 1) < 0x2000) {
      uint32_t c = n3 - 1;
      uint32_t len = uint32_t(MatchLength(at, c, int(limit)));
      if (len >= 3) {
        matches.push_back(MatchCandidate{len, at - c});
        best = len;
        if (len >= uint32_t(niceLength) || len == limit) return len;
      }
    }
  }
  while (cand != 0 && depth-- > 0) {
    uint32_t c = cand - 1;
    if (c < minPos) break;
    if (c >= at) {
      // Positions ahead of `at` are in the chains when a block is parsed a second
      // time; they are skipped, not taken for the end of the chain.
      cand = NextInChain(c);
      continue;
    }
    uint32_t cand3;
    memcpy(&cand3, buffer + c, 4);
    if ((cand3 & hashMask) == head3 && buffer[c + best] == buffer[at + best]) {
      uint32_t len = uint32_t(MatchLength(at, c, int(limit)));
      uint32_t d = at - c;
      if (len > best && len >= uint32_t(MinGeneralLength(d))) {
        matches.push_back(MatchCandidate{len, d});
        best = len;
        if (len >= uint32_t(niceLength) || len == limit) break;
      }
    }
    cand = NextInChain(c);
  }
  return matches.empty() ? 0 : matches.back().length;
}

uint32_t LzEncoder::State::CachedMatches(uint32_t at) {
  if (cacheMode == MatchCache::kOff || at < cacheBase) return FindAll(at);
  size_t k = at - cacheBase;
  if (cacheMode == MatchCache::kReplay && k < cacheIndex.size() && cacheIndex[k] != 0) {
    matches.clear();
    if (cacheCount[k] == 0) return 0;
    const MatchCandidate* m = cachePool.data() + (cacheIndex[k] - 1);
    matches.assign(m, m + cacheCount[k]);
    return matches.back().length;
  }
  uint32_t longest = FindAll(at);
  if (cacheMode == MatchCache::kRecord) {
    if (k >= cacheIndex.size()) {
      cacheIndex.resize(k + 1, 0);
      cacheCount.resize(k + 1, 0);
    }
    cacheIndex[k] = uint32_t(cachePool.size() + 1);
    cacheCount[k] = uint16_t(matches.size());
    cachePool.insert(cachePool.end(), matches.begin(), matches.end());
  }
  return longest;
}

// Cost-based parse: over a stretch of positions, the cheapest way to reach each
// position by literals, general matches and recent-distance matches, priced with
// the code lengths of the previous block. The distance state travels with each
// node, because which recent distances exist depends on the path taken.
// Each block is parsed twice: first with the prices of the block before, then with
// the prices of its own first parse, which fit its statistics better (1.1% smaller
// on x86 code for about 25% more time; the second parse reuses the matches found).
void LzEncoder::State::ParseOptimal(uint32_t limit, bool final, BitWriter& bits) {
  if (nodes.size() < kStretch + kMaxMatch + 2) nodes.resize(kStretch + kMaxMatch + 2);
  while (pos < limit) {
    uint32_t startPos = pos;
    uint32_t startRecent[4];
    memcpy(startRecent, recent, sizeof(recent));
    uint32_t startLast = lastLength;
    std::deque<FilterBlock> startFilters = filterBlocks;
    FilterCatalogue startCatalogue = catalogue;
    size_t startTokens = tokens.size();
    size_t startDefinitions = definitions.size();
    cacheMode = MatchCache::kRecord;
    cacheBase = pos;
    cacheIndex.clear();
    cacheCount.clear();
    cachePool.clear();
    OptimalStretches(limit);
    if (tokens.size() - startTokens > 256) {
      uint8_t lengths[kTableLengths];
      BuildLengths(lengths);
      SetPrices(lengths);
      pos = startPos;
      memcpy(recent, startRecent, sizeof(recent));
      lastLength = startLast;
      filterBlocks = startFilters;
      catalogue = startCatalogue;
      tokens.resize(startTokens);
      definitions.resize(startDefinitions);
      cacheMode = MatchCache::kReplay;
      OptimalStretches(limit);
    }
    cacheMode = MatchCache::kOff;
    if (tokens.size() >= blockTokens) WriteBlock(bits, false);
  }
  if (final) WriteBlock(bits, true);
}

void LzEncoder::State::OptimalStretches(uint32_t limit) {
  constexpr uint32_t kUnreached = 0xFFFFFFFFu;
  const Prices& P = *prices;
  while (pos < limit && tokens.size() < blockTokens) {
    uint32_t n = std::min<uint32_t>(kStretch, limit - pos);
    // Filters are defined before any token of this stretch can reach their blocks.
    while (!filterBlocks.empty() && pos + n + kMaxMatch >= filterBlocks.front().start) {
      DefineFilter(filterBlocks.front());
      filterBlocks.pop_front();
    }
    Node* nd = nodes.data();
    nd[0].cost = 0;
    memcpy(nd[0].recent, recent, sizeof(recent));
    nd[0].lastLength = lastLength;
    for (uint32_t j = 1; j <= n + kMaxMatch; j++) nd[j].cost = kUnreached;
    uint32_t stop = n;
    bool tookLong = false;
    for (uint32_t i = 0; i < stop; i++) {
      Node& cur = nd[i];
      if (i > 0) {
        const Node& from = nd[cur.from];
        memcpy(cur.recent, from.recent, sizeof(cur.recent));
        cur.lastLength = from.lastLength;
        ApplyToken(cur.recent, cur.lastLength, cur.kind, cur.rep, cur.length, cur.distance);
      }
      uint32_t at = pos + i;
      InsertUpTo(at);
      uint32_t lim = std::min<uint32_t>(kMaxMatch, end - at);
      auto relax = [&](uint32_t j, uint32_t cost, uint8_t kind, int rep, uint32_t length,
                       uint32_t distance) {
        Node& t = nd[j];
        if (cost < t.cost) {
          t.cost = cost;
          t.from = uint16_t(i);
          t.kind = kind;
          t.rep = uint8_t(rep);
          t.length = uint16_t(length);
          t.distance = distance;
        }
      };
      // Recent distances first: their lengths tell whether a long match is here.
      uint32_t repLen[4] = {0, 0, 0, 0};
      int bestRep = -1;
      for (int k = 0; k < 4 && lim >= 2; k++) {
        uint32_t d = cur.recent[k];
        if (d == 0 || d > at - historyStart) continue;
        bool seen = false;
        for (int q = 0; q < k; q++) seen |= cur.recent[q] == d;
        if (seen) continue;
        repLen[k] = uint32_t(MatchLength(at, at - d, int(lim)));
        if (repLen[k] >= 2 && (bestRep < 0 || repLen[k] > repLen[bestRep])) bestRep = k;
      }
      uint32_t longest = CachedMatches(at);
      uint32_t longRep = bestRep >= 0 ? repLen[bestRep] : 0;
      if (longest >= uint32_t(niceLength) || longRep >= uint32_t(niceLength)) {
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
          t = Token{kMatch, 0, uint16_t(longest), matches.back().distance};
        }
        tokens.push_back(t);
        ApplyToken(recent, lastLength, t.kind, t.rep, t.length, t.distance);
        pos += t.length;
        tookLong = true;
        break;
      }
      relax(i + 1, cur.cost + P.literal[buffer[at]], kLiteral, 0, buffer[at], 0);
      for (int k = 0; k < 4; k++) {
        if (repLen[k] < 2) continue;
        uint32_t base = cur.cost + P.literal[259 + k];
        for (uint32_t L = 2; L <= repLen[k]; L++) {
          uint32_t cost = base + P.repLength[L];
          uint8_t kind = kRep;
          if (k == 0 && L == cur.lastLength && cur.cost + P.literal[258] <= cost) {
            cost = cur.cost + P.literal[258];
            kind = kRepeatLast;
          }
          relax(i + L, cost, kind, k, L, cur.recent[k]);
        }
      }
      uint32_t from = 3;
      for (const MatchCandidate& m : matches) {
        uint32_t d = m.distance;
        uint32_t adj = LengthBonus(d);
        uint32_t base = cur.cost + DistancePrice(d);
        for (uint32_t L = std::max<uint32_t>(from, 3 + adj); L <= m.length; L++) {
          relax(i + L, base + P.matchLength[adj][L], kMatch, 0, L, d);
        }
        from = m.length + 1;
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
        tokens.push_back(Token{TokenKind(t.kind), t.rep, t.length, t.distance});
        ApplyToken(recent, lastLength, t.kind, t.rep, t.length, t.distance);
      }
      pos += stop;
    }
  }
}

LzEncoder::LzEncoder(int level, bool autoFilters) : state_(new State(level)) {
  state_->autoFilters = autoFilters;
}
LzEncoder::~LzEncoder() = default;

void LzEncoder::State::AppendData(const uint8_t* data, size_t size, bool filtered, bool x86) {
  if (filtered) filterBlocks.push_back(FilterBlock{end, uint32_t(size), x86});
  while (size > 0) {
    if (end == kBufferSize) {
      // Full: parse all but the lookahead, then drop what the window no longer needs.
      Parse(end - kLookahead, false, *bits);
      if (pos > kWindowSize) Slide();
    }
    uint32_t n = uint32_t(std::min<size_t>(size, kBufferSize - end));
    memcpy(buffer + end, data, n);
    end += n;
    data += n;
    size -= n;
  }
}

// Raw bytes wait in `staging` until a whole filter block is there, because the
// transform of a block must be final before the match finder sees it.
void LzEncoder::State::Stage(const uint8_t* data, size_t size, bool final) {
  staging.insert(staging.end(), data, data + size);
  size_t done = 0;
  if (entryFilter == EntryFilter::kMedia && entryOffset < media.offset) {
    // The file header in front of the samples or pixels stays as it is.
    size_t n = size_t(std::min<uint64_t>(media.offset - entryOffset, staging.size()));
    AppendData(staging.data(), n, false, false);
    entryOffset += n;
    done = n;
  }
  bool x86 = entryFilter == EntryFilter::kX86;
  uint32_t blockSize = x86 ? kFilterBlock : media.blockSize;
  std::vector<uint8_t>& block = transformed;
  while (staging.size() - done >= blockSize || (final && done < staging.size())) {
    uint32_t n = uint32_t(std::min<size_t>(blockSize, staging.size() - done));
    const uint8_t* raw = staging.data() + done;
    block.resize(n);
    bool filtered;
    if (x86) {
      memcpy(block.data(), raw, n);
      filtered = EncodeX86Block(block.data(), n, uint32_t(entryOffset));
    } else {
      filtered = EncodeMediaBlock(media, raw, block.data(), n) && MediaBlockPays(raw, block.data(), n);
    }
    AppendData(filtered ? block.data() : raw, n, filtered, x86);
    entryOffset += n;
    done += n;
  }
  staging.erase(staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(done));
}

void LzEncoder::BeginEntry(bool solid) {
  State& s = *state_;
  if (!solid) {
    s.ForgetHistory();
    s.catalogue.Reset();  // the decoder drops its filters with its history
  }
  s.out.clear();
  s.bits.reset(new BitWriter(s.out));
  s.entryFilter = State::EntryFilter::kUndecided;
  s.staging.clear();
  s.entryOffset = 0;
}

void LzEncoder::Feed(const uint8_t* data, size_t size, const Writer& write) {
  State& s = *state_;
  using EntryFilter = State::EntryFilter;
  if (s.entryFilter == EntryFilter::kUndecided && size > 0) {
    // Decided on the first bytes of the entry: executables, pictures and sound are
    // recognised by their headers, whatever their names.
    if (!s.autoFilters) {
      s.entryFilter = EntryFilter::kNone;
    } else if (LooksLikeX86Code(data, size)) {
      s.entryFilter = EntryFilter::kX86;
    } else {
      s.media = DetectMediaFilter(data, size);
      s.entryFilter = s.media.kind == MediaFilterKind::kNone ? EntryFilter::kNone : EntryFilter::kMedia;
    }
  }
  if (s.entryFilter == EntryFilter::kX86 || s.entryFilter == EntryFilter::kMedia) {
    s.Stage(data, size, false);
  } else {
    s.AppendData(data, size, false, false);
  }
  if (s.out.size() >= (1u << 16)) {
    write(s.out.data(), s.out.size());
    s.out.clear();
  }
}

void LzEncoder::FinishEntry(const Writer& write) {
  State& s = *state_;
  if (s.entryFilter == State::EntryFilter::kX86 || s.entryFilter == State::EntryFilter::kMedia) {
    s.Stage(nullptr, 0, true);
  }
  s.Parse(s.end, true, *s.bits);
  if (!s.out.empty()) write(s.out.data(), s.out.size());
  s.out.clear();
  s.bits.reset();
  // The next entry's bytes go right behind this one's; make room for them now.
  if (s.end > kBufferSize - kWindowSize / 2 && s.pos > kWindowSize) s.Slide();
}

void LzEncoder::AppendHistory(const uint8_t* data, size_t size) {
  State& s = *state_;
  while (size > 0) {
    if (s.end == kBufferSize && s.pos > kWindowSize) {
      s.InsertUpTo(s.pos);
      s.Slide();
    }
    uint32_t n = uint32_t(std::min<size_t>(size, kBufferSize - s.end));
    memcpy(s.buffer + s.end, data, n);
    s.end += n;
    s.pos = s.end;  // history only: nothing of it is parsed
    data += n;
    size -= n;
  }
  // Matches may reach into these bytes like into any earlier entry.
  s.InsertUpTo(s.pos);
}

uint64_t LzEncoder::EncodeEntry(const std::function<size_t(uint8_t*, size_t)>& read,
                                const Writer& write, bool solid) {
  BeginEntry(solid);
  std::vector<uint8_t> chunk(1 << 16);
  uint64_t total = 0;
  for (;;) {
    size_t got = read(chunk.data(), chunk.size());
    if (got == 0) break;
    total += got;
    Feed(chunk.data(), got, write);
  }
  FinishEntry(write);
  return total;
}

std::vector<uint8_t> LzCompressBuffer(const uint8_t* data, size_t size, int level,
                                      bool autoFilters) {
  LzEncoder encoder(level, autoFilters);
  std::vector<uint8_t> out;
  size_t offset = 0;
  encoder.EncodeEntry(
      [&](uint8_t* dst, size_t room) {
        size_t n = std::min(room, size - offset);
        if (n > 0) memcpy(dst, data + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }, false);
  return out;
}
