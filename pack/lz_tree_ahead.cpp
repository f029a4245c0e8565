#include "pack/lz_tree_ahead.h"

#include <algorithm>
#include <utility>

#include "pack/lz_encoder_state.h"

namespace {
constexpr uint32_t kChunkPositions = 4096;
// Chunks searched and not yet taken. The parser asks for positions in bursts
// (each block is parsed several times, the later parses from what the first
// one kept), so the thread needs room to go on meanwhile.
constexpr size_t kMaxReady = 8;
}  // namespace

void LzTreeAhead::SearchNext(LzBtMatchFinder& tree, uint32_t limit, uint32_t minPos,
                             LzBtMatchFinder::Match* found, std::vector<Candidate>& out) {
  uint32_t n = tree.Search(limit, minPos, found);
  // A two-byte match comes first, as the only one of length 2.
  if (tree.ShortDistance() != 0) out.push_back(Candidate{2, tree.ShortDistance()});
  for (uint32_t k = 0; k < n; k++) {
    // Far matches must be longer to be coded at all.
    if (found[k].length >= kMatchMinLength + LengthBonus(found[k].distance)) {
      out.push_back(Candidate{found[k].length, found[k].distance});
    }
  }
}

LzTreeAhead::LzTreeAhead(LzBtMatchFinder& tree) : tree_(tree) {}

LzTreeAhead::~LzTreeAhead() {
  {
    OsLock lock(mutex_);
    stopping_ = true;
    changed_.NotifyAll();
  }
  thread_.Join();
}

bool LzTreeAhead::Start(uint32_t to, uint32_t end, uint32_t historyStart) {
  thread_.Join();
  // Every chunk is made here, at its largest, and passed around: the thread
  // never allocates. Memory it allocated would stay with the thread's own heap
  // arena when it ends, a few dozen megabytes at the peak of a long run.
  found_.resize(tree_.MaxMatches());
  while (spare_.size() < kMaxReady + 1) {
    spare_.emplace_back();
    spare_.back().ends.reserve(kChunkPositions);
    spare_.back().matches.reserve(size_t(kChunkPositions) * (tree_.MaxMatches() + 1));
  }
  to_ = to;
  end_ = end;
  historyStart_ = historyStart;
  finished_ = false;
  stopping_ = false;
  return thread_.Start(Body, this);
}

void LzTreeAhead::Body(void* self) { static_cast<LzTreeAhead*>(self)->Run(); }

void LzTreeAhead::Run() {
  while (tree_.Inserted() < to_) {
    Chunk chunk;
    {
      OsLock lock(mutex_);
      while ((ready_.size() >= kMaxReady || spare_.empty()) && !stopping_) changed_.Wait(mutex_);
      if (stopping_) break;
      chunk = std::move(spare_.back());
      spare_.pop_back();
    }
    chunk.ends.clear();
    chunk.matches.clear();
    uint32_t last = std::min(to_, tree_.Inserted() + kChunkPositions);
    while (tree_.Inserted() < last) {
      uint32_t p = tree_.Inserted();
      SearchNext(tree_, std::min<uint32_t>(kMaxMatch, end_ - p), MinMatchPosition(p, historyStart_),
                 found_.data(), chunk.matches);
      chunk.ends.push_back(uint32_t(chunk.matches.size()));
    }
    OsLock lock(mutex_);
    ready_.push_back(std::move(chunk));
    changed_.NotifyAll();
  }
  OsLock lock(mutex_);
  finished_ = true;
  changed_.NotifyAll();
}

bool LzTreeAhead::Next(Chunk& chunk) {
  {
    OsLock lock(mutex_);
    while (ready_.empty() && !finished_) changed_.Wait(mutex_);
    if (!ready_.empty()) {
      // The caller's last chunk goes back to the thread with its room.
      if (chunk.matches.capacity() != 0) spare_.push_back(std::move(chunk));
      chunk = std::move(ready_.front());
      ready_.pop_front();
      changed_.NotifyAll();
      return true;
    }
  }
  thread_.Join();  // the tree is the caller's again
  return false;
}
