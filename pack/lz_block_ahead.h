// Huffman coding of the fast levels' blocks on a thread of their own.
//
// Levels 1-4 parse greedily or lazily, and a block's code lengths and bits depend
// only on its tokens, so a second thread can code one block while the parser
// fills the next. The blocks of an entry go into one bit stream, in the order
// they were handed in: the output is the same byte for byte as coding them on
// the parsing thread.
#pragma once
#include <stdint.h>

#include <deque>
#include <vector>

#include "pack/lz_block_writer.h"
#include "pack/lz_token.h"
#include "platform/thread.h"

class LzBlockAhead {
 public:
  LzBlockAhead() = default;
  ~LzBlockAhead();  // stops the thread
  LzBlockAhead(const LzBlockAhead&) = delete;
  LzBlockAhead& operator=(const LzBlockAhead&) = delete;

  // Hands over a block: `tokens` and `definitions` are taken (they come back
  // empty, with room from an earlier block). The first block, and the first after
  // one that ended an entry or after Restart, starts a new bit stream. Waits while
  // two blocks are still uncoded.
  // False when no thread could be started; the block is then left to the caller.
  bool Put(std::vector<Token>& tokens, std::vector<std::vector<uint8_t>>& definitions, bool endOfEntry);
  // Appends the bytes coded so far to `out`; with `all`, first waits until every
  // block handed in is coded.
  void Take(std::vector<uint8_t>& out, bool all);
  // Drops what an entry given up half-way left behind (its blocks are coded and
  // thrown away), so that the next entry starts clean.
  void Restart();

 private:
  struct Job {
    std::vector<Token> tokens;
    std::vector<std::vector<uint8_t>> definitions;
    bool endOfEntry = false;
    bool newStream = false;
  };
  static void Body(void* self);
  void Run();

  OsMutex mutex_;
  OsCondition changed_;
  std::deque<Job> waiting_;  // handed in, not yet taken by the thread
  std::vector<Job> spare_;   // coded, with their room, for the next blocks
  int uncoded_ = 0;          // handed in and not yet coded
  std::vector<uint8_t> coded_;  // whole bytes not yet taken
  std::vector<uint8_t> work_;   // the thread's: bytes of the block it codes
  bool stopping_ = false;
  bool started_ = false;  // the caller's, as failed_ and fresh_
  bool failed_ = false;
  bool fresh_ = true;  // the next block starts a new bit stream
  OsThread thread_;
};
