// LZ77 + Huffman compressor for unpack version 29 streams.
//
// Shape of the work: a hash-chain match finder (lz_match_finder; binary trees in
// lz_bt_match_finder for level 5) over a sliding buffer (4 MiB of history plus 4 MiB of lookahead); a parser chosen by the level
// (greedy or lazy in lz_lazy_parser, cost-based in lz_optimal_parser) that turns
// the buffer into tokens while mirroring the decoder's distance state; and blocks
// of tokens that get their own Huffman tables (lz_block_writer). This file holds
// the level table, the buffer, and the content filters applied before parsing.
#include "pack/lz_encoder.h"

#include <string.h>

#include <algorithm>

#include "pack/lz_encoder_state.h"
#include "pack/lz_optimal_parser.h"
#include "pack/x86_filter.h"

namespace {

// x86 filter blocks: small enough for the filter machine's memory, large enough
// that the definitions (a few bytes each after the first) cost nothing.
constexpr uint32_t kFilterBlock = 0x20000;

}  // namespace

const LzLevel& LzLevelTuning(int level) {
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
  // chains of 4 (alternating runs, machine shared with other builds). That cost -m2
  // 0.06% (14,852,089 bytes against 14,843,027): its second chain step now often
  // ends at a dropped link. A head table of 1 MiB as at -m3 (fewer collisions) and
  // indexing 64 instead of 32 bytes of long matches brought it to 14,837,088 at
  // the same speed (median of four alternating runs 1.87 s against 1.92 s; the
  // 16 MiB link table took 2.2 s).
  // Level 5 on the 41 MB of DLLs: chains of 48 instead of 32, nice 200 instead of
  // 160 and new tables every 4K tokens instead of 8K made 5,895,916 bytes into
  // 5,861,519 (-0.58%) for 20.1 -> 24.9 s CPU; chains of 128 and nice 257 gave
  // only -0.5% for 50% more time, blocks of 2K tokens lost to their tables.
  // Then, on the same DLLs (xz -6 of their tar: 5,373,692 bytes), 5,855,246 bytes
  // became: 5,853,941 with binary trees of 48 nodes instead of the chains (no
  // better alone, but they find every position's matches once, which the rest
  // builds on); 5,819,074 with match + literal + the same distance in the parse;
  // 5,770,259 with two-byte short matches; 5,760,828 with tables coded as changes;
  // 5,755,344 with literal + newest recent distance; 5,742,963 joining blocks while
  // one table costs less than two; 5,727,068 with blocks of 2K tokens to join (1K:
  // the same); 5,714,465 with a third parse; 5,695,240 with as-long farther
  // matches for their low distance bits; 5,697,009 with trees of 32 nodes instead
  // of 48, 6% faster. Ending stretches where no match crosses lost 0.04%.
  // Tried since, each within 0.04% (trees of 64 nodes with nice 273: 5,694,632; a
  // fourth parse: 5,695,849), and filtering exactly the code sections named by the
  // section table instead of judging 128 KiB blocks: 563 bytes larger. Code is 9%
  // of these DLLs; the rest is debug information, where only context modelling
  // of literals would gain more.
  static const LzLevel kLevels[5] = {
      // strategy            chain nice good lazy skip      hash prev hash4  block
      {LzStrategy::kGreedy,  1,    16,  8,   0,   16,       16,  16,  true,  1u << 16},
      {LzStrategy::kGreedy,  2,    24,  16,  0,   64,       18,  18,  true,  1u << 16},
      {LzStrategy::kLazy,    6,    32,  16,  16,  kMaxMatch, 18, 18,  true,  1u << 16},
      {LzStrategy::kLazy,    24,   96,  32,  64,  kMaxMatch, 20, 22,  false, 1u << 17},
      {LzStrategy::kOptimal, 32,   200, 0,   0,   kMaxMatch, 20, 22,  true,  1u << 11},
  };
  return kLevels[std::min(5, std::max(1, level)) - 1];
}

LzEncoder::State::State(int level)
    : tuning(LzLevelTuning(level)),
      buffer(new uint8_t[kBufferSize + kLookahead]()),
      // With trees the chains stay unused: the smallest tables then.
      finder(tuning.strategy == LzStrategy::kOptimal
                 ? LzMatchFinder::Config{1, 1, true}
                 : LzMatchFinder::Config{tuning.hashBits, tuning.prevBits, tuning.hash4},
             buffer) {
  if (tuning.strategy == LzStrategy::kOptimal) {
    tree.reset(new LzBtMatchFinder(tuning.hashBits, __builtin_ctz(kWindowSize), tuning.chain, buffer));
    optimal.reset(new LzOptimalParser);
  }
  ForgetHistory();
}

LzEncoder::State::~State() { delete[] buffer; }

void LzEncoder::State::Restart() {
  // A new encoder's buffer is zeroed; bytes past the data are read (four at a
  // time) but must not decide anything, and clearing what was written keeps that
  // beyond doubt for a few bytes per entry.
  memset(buffer, 0, std::min<size_t>(size_t(highWater) + kLookahead, kBufferSize + kLookahead));
  highWater = 0;
  finder.Reset();
  if (tree) tree->Reset();
  pos = end = 0;
  ForgetHistory();
  tokens.clear();
  pending.clear();
  pendingDefinitions.clear();
  if (optimal) optimal.reset(new LzOptimalParser);
  media = MediaFilter();
  staging.clear();
  filterBlocks.clear();
  catalogue.Reset();  // the decoder drops its filters with its history
  definitions.clear();
}

void LzEncoder::State::DefineFilter(const FilterBlock& b) {
  uint32_t offset = b.start - pos;
  std::vector<uint8_t> bytes =
      b.x86 ? catalogue.Define(kX86FilterCode, sizeof(kX86FilterCode), offset, b.length)
            : MediaFilterDefinition(catalogue, media, offset, b.length);
  tokens.push_back(Token{kFilter, 0, 0, uint32_t(definitions.size())});
  definitions.push_back(std::move(bytes));
}

void LzEncoder::State::Parse(uint32_t limit, bool final) {
  if (optimal) {
    optimal->Parse(*this, limit);
  } else {
    ParseLazy(*this, limit);
  }
  if (final) WriteBlock(true);
}

void LzEncoder::State::WriteBlock(bool endOfEntry) {
  uint8_t lengths[kLengthTableSize];
  if (!optimal) {
    // An entry of one block is coded here: handing it over and waiting for it at
    // once cost a wake-up of each thread per entry (with 5,920 small files, -m3
    // took 7 s instead of 4.7). The blocks of an entry all go one way, since they
    // share one bit stream.
    if (secondThread && (!endOfEntry || entryOnThread)) {
      if (!blockAhead) blockAhead.reset(new LzBlockAhead);
      entryOnThread = blockAhead->Put(tokens, definitions, endOfEntry);
      if (entryOnThread) return;
    }
    BuildBlockLengths(tokens, lengths);
    WriteLzBlock(*bits, tokens, definitions, lengths, endOfEntry);
    tokens.clear();
    definitions.clear();
    return;
  }
  uint32_t counts[kLengthTableSize];
  CountBlockSymbols(tokens, counts);
  LengthsFromCounts(counts, lengths);
  optimal->SetPrices(lengths);
  bool join = false;
  if (!pending.empty()) {
    // Blocks of a fixed count of tokens, joined while one table for both costs
    // less than a table each: new tables where the statistics change.
    const uint8_t* before = haveLastLengths ? lastLengths : nullptr;
    uint8_t pendingLengths[kLengthTableSize];
    LengthsFromCounts(pendingCounts, pendingLengths);
    uint32_t joined[kLengthTableSize];
    for (uint32_t i = 0; i < kLengthTableSize; i++) joined[i] = pendingCounts[i] + counts[i];
    joined[kSymbolBlockEnd]--;
    uint8_t joinedLengths[kLengthTableSize];
    LengthsFromCounts(joined, joinedLengths);
    uint64_t apart = TableCost(pendingLengths, before) + SymbolBits(pendingCounts, pendingLengths) +
                     TableCost(lengths, pendingLengths) + SymbolBits(counts, lengths);
    uint64_t together = TableCost(joinedLengths, before) + SymbolBits(joined, joinedLengths);
    join = together <= apart;
    if (join) {
      memcpy(pendingCounts, joined, sizeof(joined));
    } else {
      WritePending(false);
    }
  }
  if (!join) memcpy(pendingCounts, counts, sizeof(counts));
  // Filter tokens name their definition by its index in the block.
  uint32_t base = uint32_t(pendingDefinitions.size());
  for (Token t : tokens) {
    if (t.kind == kFilter) t.distance += base;
    pending.push_back(t);
  }
  for (std::vector<uint8_t>& d : definitions) pendingDefinitions.push_back(std::move(d));
  tokens.clear();
  definitions.clear();
  if (endOfEntry) WritePending(true);
}

void LzEncoder::State::WritePending(bool endOfEntry) {
  uint8_t lengths[kLengthTableSize];
  LengthsFromCounts(pendingCounts, lengths);
  WriteLzBlock(*bits, pending, pendingDefinitions, lengths, endOfEntry,
               haveLastLengths ? lastLengths : nullptr);
  memcpy(lastLengths, lengths, sizeof(lastLengths));
  haveLastLengths = true;
  pending.clear();
  pendingDefinitions.clear();
}

void LzEncoder::State::Slide() {
  uint32_t shift = pos - kWindowSize;
  memmove(buffer, buffer + shift, end - shift);
  pos -= shift;
  end -= shift;
  historyStart = historyStart > shift ? historyStart - shift : 0;
  for (FilterBlock& b : filterBlocks) b.start -= shift;
  finder.Slide(shift);
  if (tree) tree->Slide(shift);
  if (optimal) optimal->Slide(shift);
}

void LzEncoder::State::InsertUpTo(uint32_t limit) {
  if (!tree) {
    finder.InsertUpTo(limit, end);
    return;
  }
  std::vector<LzBtMatchFinder::Match> found(tree->MaxMatches());
  while (tree->Inserted() < limit && tree->CanSearch(end)) {
    uint32_t at = tree->Inserted();
    tree->Search(std::min<uint32_t>(kMaxMatch, end - at), MinMatchPosition(at), found.data());
  }
}

LzEncoder::LzEncoder(int level, bool autoFilters) : state_(new State(level)) {
  state_->autoFilters = autoFilters;
}
LzEncoder::~LzEncoder() = default;
void LzEncoder::UseSecondThread(bool on) { state_->secondThread = on; }

void LzEncoder::State::AppendData(const uint8_t* data, size_t size, bool filtered, bool x86) {
  if (filtered) filterBlocks.push_back(FilterBlock{end, uint32_t(size), x86});
  while (size > 0) {
    if (end == kBufferSize) {
      // Full: parse all but the lookahead, then drop what the window no longer needs.
      Parse(end - kLookahead, false);
      if (pos > kWindowSize) Slide();
    }
    uint32_t n = uint32_t(std::min<size_t>(size, kBufferSize - end));
    memcpy(buffer + end, data, n);
    end += n;
    if (end > highWater) highWater = end;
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
      // Decided per block: DLLs hold much data besides code (debug information,
      // resources), where the filter scatters repeats. On the 41 MB of DLLs at -m5,
      // filtering no block was only 0.3% larger than filtering every one; the
      // choice made 5,861,519 bytes into 5,855,696 and filters 81 of 362 blocks.
      filtered = EncodeX86Block(block.data(), n, uint32_t(entryOffset)) &&
                 X86BlockPays(raw, block.data(), n);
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
  if (!solid) s.Restart();
  // An entry given up half-way (a file that could not be read to its end) may
  // have left blocks with the second thread.
  if (s.blockAhead) s.blockAhead->Restart();
  s.entryOnThread = false;
  s.out.clear();
  s.bits.reset(new LzBitWriter(s.out));
  s.haveLastLengths = false;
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
  if (s.blockAhead) s.blockAhead->Take(s.out, false);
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
  s.Parse(s.end, true);
  if (s.blockAhead) s.blockAhead->Take(s.out, true);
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
    if (s.end > s.highWater) s.highWater = s.end;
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
