// Cost-based parsing for the smallest level: over a stretch of positions, the
// cheapest way to reach each position by literals, general matches and
// recent-distance matches, priced in bits with the code lengths of a block.
#pragma once
#include <stdint.h>

#include <memory>
#include <vector>

#include "pack/lz_encoder_state.h"
#include "pack/lz_tree_ahead.h"

class LzOptimalParser {
 public:
  LzOptimalParser();
  ~LzOptimalParser();

  // Parses s.buffer[s.pos, limit) into tokens, writing a block whenever one is full.
  void Parse(LzEncoder::State& s, uint32_t limit);
  // Prices for the next block: the code lengths of the block written last (the
  // statistics of neighbouring data change slowly).
  void SetPrices(const uint8_t* lengths);
  // The buffer moved `shift` bytes towards its start.
  void Slide(uint32_t shift);

 private:
  struct Prices {
    uint16_t literal[kLiteralSymbols];
    uint16_t distance[kDistanceSymbols];
    uint16_t lowDist[kLowDistSymbols];
    uint16_t matchLength[3][kMaxMatch + 4];  // [length bonus][length]: symbol + extra bits
    uint16_t repLength[kMaxMatch + 4];       // rep-length symbol + extra bits
  };
  struct Node;
  typedef LzTreeAhead::Candidate MatchCandidate;

  uint32_t TreeMatches(LzEncoder::State& s, uint32_t at);
  // Trees: before and after the positions of one Parse call, whose searches may
  // run on a second thread.
  void StartTreeSearch(LzEncoder::State& s, uint32_t limit);
  void FinishTreeSearch();
  // Appends the thread's next chunk to the kept matches and returns its count
  // of positions; 0 once the thread has ended (aheadRunning_ then false).
  uint32_t PullChunk();
  void Stretches(LzEncoder::State& s, uint32_t limit);
  uint32_t DistancePrice(uint32_t distance) const;

  Prices prices_;
  std::vector<Node> nodes_;
  std::vector<MatchCandidate> matches_;  // of the position searched last, near to far
  // Every position is searched once, when the tree reaches it, and its matches
  // kept until no parse of the block can come back to it: those of positions
  // [treeBase_, treeBase_ + treeOffsets_.size() - 1), at treeOffsets_[k] in treePool_.
  uint32_t treeBase_ = 0;
  std::vector<uint32_t> treeOffsets_{0};
  std::vector<MatchCandidate> treePool_;
  std::vector<LzBtMatchFinder::Match> treeFound_;
  std::unique_ptr<LzTreeAhead> ahead_;
  bool aheadRunning_ = false;  // positions up to the thread's end come from it
  LzTreeAhead::Chunk aheadChunk_;
};
