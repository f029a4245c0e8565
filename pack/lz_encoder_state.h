// What the parsers of the LZ encoder share: the sliding buffer and its positions,
// the mirrored distance state, the tokens of the block in progress, the filters,
// and the level's tuning. Internal to the encoder.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <memory>
#include <vector>

#include "pack/filter_definition.h"
#include "pack/lz_block_ahead.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_bt_match_finder.h"
#include "pack/lz_encoder.h"
#include "pack/lz_match_finder.h"
#include "pack/lz_token.h"
#include "pack/media_filter.h"
#include "unpack/lz_format.h"

// Matches stay a little short of the full window: the decoder flushes its window
// lazily and a distance of exactly the window size gains nothing.
constexpr uint32_t kMaxDistance = kWindowSize - 0x100;
constexpr uint32_t kBufferSize = 2 * kWindowSize;
constexpr uint32_t kLookahead = 512;

// The oldest position a match at `at` may reach.
inline uint32_t MinMatchPosition(uint32_t at, uint32_t historyStart) {
  uint32_t minPos = at > kMaxDistance ? at - kMaxDistance : 0;
  return minPos < historyStart ? historyStart : minPos;
}

// How a level turns the buffer into tokens.
enum class LzStrategy : uint8_t {
  kGreedy,   // the best match of each position, taken at once
  kLazy,     // a short match waits if the next position has a better one
  kOptimal,  // the cheapest path through every match, priced in bits; binary trees
             // instead of chains, `chain` nodes per search
};

// One row of the level table.
struct LzLevel {
  LzStrategy strategy;
  int chain;        // chain steps per search
  int nice;         // a match this long ends the search
  int good;         // a match this long shortens the rest of the walk to a quarter
  int lazy;         // kLazy: a match this long is taken without looking one byte ahead
  int skip;         // positions inside matches longer than this stay out of the chains
  int hashBits;     // head table
  int prevBits;     // link table: links of the last 2^prevBits positions
  bool hash4;       // hash four bytes (else three)
  size_t blockTokens;  // tokens per Huffman block
};
const LzLevel& LzLevelTuning(int level);

class LzOptimalParser;

struct LzEncoder::State {
  explicit State(int level);
  ~State();

  const LzLevel& tuning;
  uint8_t* buffer = nullptr;  // kBufferSize + kLookahead bytes
  LzMatchFinder finder;       // chains, unused by kOptimal
  std::unique_ptr<LzBtMatchFinder> tree;  // kOptimal only
  uint32_t pos = 0;           // next position to parse
  uint32_t end = 0;           // end of valid data in the buffer
  uint32_t historyStart = 0;  // matches never reach before this position
  uint32_t highWater = 0;     // buffer bytes written since the buffer was last cleared

  // The decoder's distance state, mirrored.
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t lastLength = 0;

  std::vector<Token> tokens;  // the block in progress
  // The code lengths of the entry's last block, which the decoder keeps too.
  uint8_t lastLengths[kLengthTableSize];
  bool haveLastLengths = false;
  // kOptimal: the tokens of one or more finished blocks not yet written, which the
  // next block may join when one table for both costs less than two.
  std::vector<Token> pending;
  std::vector<std::vector<uint8_t>> pendingDefinitions;
  uint32_t pendingCounts[kLengthTableSize];
  std::unique_ptr<LzOptimalParser> optimal;  // kOptimal only

  // Filtering of the entry in progress, decided on its first bytes.
  enum class EntryFilter : uint8_t { kUndecided, kNone, kX86, kMedia };
  EntryFilter entryFilter = EntryFilter::kUndecided;
  bool autoFilters = true;
  // A second thread: at level 5 it searches the trees (see LzTreeAhead), at
  // levels 1-4 it codes the blocks (blockAhead).
  bool secondThread = false;
  std::unique_ptr<LzBlockAhead> blockAhead;
  bool entryOnThread = false;  // the entry's blocks go to blockAhead
  MediaFilter media;
  // Raw bytes wait in `staging` until a whole filter block is there, because the
  // transform of a block must be final before the match finder sees it.
  std::vector<uint8_t> staging;
  std::vector<uint8_t> transformed;  // one block after its filter, reused
  uint64_t entryOffset = 0;          // entry offset of the first staged byte
  struct FilterBlock {
    uint32_t start;  // buffer position
    uint32_t length;
    bool x86;        // else the entry's media filter
  };
  std::deque<FilterBlock> filterBlocks;  // filtered blocks not yet defined in the stream
  FilterCatalogue catalogue;             // mirrors the decoder's filter catalogue
  std::vector<std::vector<uint8_t>> definitions;  // bytes of the block's filter tokens

  std::vector<uint8_t> out;         // packed bytes not yet handed out
  std::unique_ptr<LzBitWriter> bits;  // over `out`, for the entry in progress

  // A non-solid entry starts here: nothing before it may be matched and the
  // distance state starts from zero, as in the decoder. The chains are not cleared
  // (that would cost a 4 MiB memset per entry); the match finder stops at
  // `historyStart` instead.
  void ForgetHistory() {
    historyStart = pos;
    recent[0] = recent[1] = recent[2] = recent[3] = 0;
    lastLength = 0;
  }
  uint32_t MinMatchPosition(uint32_t at) const { return ::MinMatchPosition(at, historyStart); }
  // Puts positions up to `limit` into the match finder without parsing them.
  void InsertUpTo(uint32_t limit);
  // Makes the state that of a new encoder while keeping its memory, so that a
  // non-solid entry comes out the same whether or not the encoder coded others
  // before it: the writer's threads may hand any entry to any encoder.
  void Restart();

  // A filter is defined before any token reaches its block.
  void DefineFilter(const FilterBlock& b);
  // Defines the filters whose blocks start at or before `reach`.
  void DefineFiltersUpTo(uint32_t reach) {
    while (!filterBlocks.empty() && reach >= filterBlocks.front().start) {
      DefineFilter(filterBlocks.front());
      filterBlocks.pop_front();
    }
  }

  // Parses buffer[pos, limit) into tokens and blocks; `final` ends the entry.
  void Parse(uint32_t limit, bool final);
  // Ends the block of `tokens`: written with tables of its own, or (kOptimal)
  // held back to be joined with the next.
  void WriteBlock(bool endOfEntry);
  void WritePending(bool endOfEntry);
  // Moves the last window of data to the front so that more input fits.
  void Slide();
  void AppendData(const uint8_t* data, size_t size, bool filtered, bool x86);
  void Stage(const uint8_t* data, size_t size, bool final);
};

// Greedy and lazy parsing (LzStrategy kGreedy, kLazy).
void ParseLazy(LzEncoder::State& s, uint32_t limit);
