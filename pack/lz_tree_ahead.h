// Searches of the binary trees on a thread of their own, ahead of the parser.
//
// At the smallest level every position is searched once, in order, and what a
// search finds depends only on the bytes and on the positions searched before
// it, never on the parse. So another thread can run the searches while the
// parser prices the positions behind them, and hand the matches over in chunks;
// the parser gets exactly what it would have found itself.
//
// Exactly: a search whose length limit the end of the data cuts would find
// less than the same search made after more data arrived. The thread therefore
// only takes positions at least a whole match length before the end; the last
// ones the parser searches itself, at the moment it would have anyway.
#pragma once
#include <stdint.h>

#include <deque>
#include <vector>

#include "pack/lz_bt_match_finder.h"
#include "platform/thread.h"

class LzTreeAhead {
 public:
  struct Candidate {
    uint32_t length;
    uint32_t distance;
  };
  // The matches of consecutive positions, from where the chunk before ended:
  // those of its k-th position are matches[ends[k - 1] .. ends[k]) (from 0 for
  // k = 0).
  struct Chunk {
    std::vector<uint32_t> ends;
    std::vector<Candidate> matches;
  };

  // Searches position tree.Inserted() and appends what the parser can use of
  // its matches to `out`: the near two-byte match first, then every match long
  // enough to be coded at its distance, by increasing length. `found` holds
  // tree.MaxMatches() entries. The one way both threads search.
  static void SearchNext(LzBtMatchFinder& tree, uint32_t limit, uint32_t minPos,
                         LzBtMatchFinder::Match* found, std::vector<Candidate>& out);

  explicit LzTreeAhead(LzBtMatchFinder& tree);
  ~LzTreeAhead();  // stops the thread
  LzTreeAhead(const LzTreeAhead&) = delete;
  LzTreeAhead& operator=(const LzTreeAhead&) = delete;

  // Starts the thread on positions tree.Inserted() .. to - 1 of data ending at
  // `end` (to + kMaxMatch <= end), with matches reaching back no further than
  // the window and `historyStart`. Until Next returns false the tree and the
  // buffer's bytes below `end` belong to the thread. False when no thread
  // could be started: the caller searches itself.
  bool Start(uint32_t to, uint32_t end, uint32_t historyStart);
  // Takes the next chunk, in order, waiting for it; false once every position
  // was handed out, and the thread has then ended.
  bool Next(Chunk& chunk);

 private:
  static void Body(void* self);
  void Run();

  LzBtMatchFinder& tree_;
  uint32_t to_ = 0;
  uint32_t end_ = 0;
  uint32_t historyStart_ = 0;

  OsMutex mutex_;
  OsCondition changed_;
  std::deque<Chunk> ready_;  // searched, not yet taken
  std::vector<Chunk> spare_;  // empty chunks with room for the thread to fill
  std::vector<LzBtMatchFinder::Match> found_;  // the thread's
  bool finished_ = false;
  bool stopping_ = false;
  OsThread thread_;
};
