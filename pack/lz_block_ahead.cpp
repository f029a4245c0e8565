#include "pack/lz_block_ahead.h"

#include <utility>

namespace {
// Blocks handed in and not yet coded: one being coded, one waiting. The parser
// fills the next meanwhile; each holds up to a block's tokens (about 1 MB).
constexpr int kMaxUncoded = 2;
}  // namespace

LzBlockAhead::~LzBlockAhead() {
  {
    OsLock lock(mutex_);
    stopping_ = true;
    changed_.NotifyAll();
  }
  thread_.Join();
}

bool LzBlockAhead::Put(std::vector<Token>& tokens, std::vector<std::vector<uint8_t>>& definitions,
                       bool endOfEntry) {
  if (failed_) return false;
  if (!started_) {
    // Room made here, not on the thread: memory a thread allocates stays with its
    // own heap arena.
    coded_.reserve(1u << 20);
    work_.reserve(1u << 20);
    if (!thread_.Start(Body, this)) {
      // Every block of every entry is then coded by the caller, never some here
      // and some there: the blocks of an entry share one bit stream.
      failed_ = true;
      return false;
    }
    started_ = true;
  }
  Job job;
  {
    OsLock lock(mutex_);
    while (uncoded_ >= kMaxUncoded) changed_.Wait(mutex_);
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  job.tokens.swap(tokens);
  job.definitions.swap(definitions);
  job.endOfEntry = endOfEntry;
  job.newStream = fresh_;
  fresh_ = endOfEntry;
  OsLock lock(mutex_);
  waiting_.push_back(std::move(job));
  uncoded_++;
  changed_.NotifyAll();
  return true;
}

void LzBlockAhead::Take(std::vector<uint8_t>& out, bool all) {
  if (!started_) return;
  OsLock lock(mutex_);
  while (all && uncoded_ > 0) changed_.Wait(mutex_);
  out.insert(out.end(), coded_.begin(), coded_.end());
  coded_.clear();
}

void LzBlockAhead::Restart() {
  fresh_ = true;
  if (!started_) return;
  OsLock lock(mutex_);
  while (uncoded_ > 0) changed_.Wait(mutex_);
  coded_.clear();
}

void LzBlockAhead::Body(void* self) { static_cast<LzBlockAhead*>(self)->Run(); }

void LzBlockAhead::Run() {
  LzBitWriter bits(work_);
  for (;;) {
    Job job;
    {
      OsLock lock(mutex_);
      while (waiting_.empty() && !stopping_) changed_.Wait(mutex_);
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    if (job.newStream) bits.Reset();
    uint8_t lengths[kLengthTableSize];
    BuildBlockLengths(job.tokens, lengths);
    WriteLzBlock(bits, job.tokens, job.definitions, lengths, job.endOfEntry);
    job.tokens.clear();
    job.definitions.clear();
    OsLock lock(mutex_);
    // The writer hands on whole bytes only; a started byte stays in it.
    coded_.insert(coded_.end(), work_.begin(), work_.end());
    work_.clear();
    spare_.push_back(std::move(job));
    uncoded_--;
    changed_.NotifyAll();
  }
}
