#include "pack/lz_match_finder.h"

#include <algorithm>

LzMatchFinder::LzMatchFinder(const Config& config, const uint8_t* buffer)
    : buffer_(buffer),
      hashBits_(config.hashBits),
      hashMask_(config.hash4 ? 0xFFFFFFFFu : 0xFFFFFFu),
      hashSize_(1u << config.hashBits),
      prevSize_(1u << config.prevBits) {
  head_ = new uint32_t[hashSize_]();
  prev_ = new uint32_t[prevSize_];
}

LzMatchFinder::~LzMatchFinder() {
  delete[] head_;
  delete[] prev_;
}

void LzMatchFinder::InsertUpTo(uint32_t limit, uint32_t end) {
  // Positions need four bytes of data to be hashed.
  uint32_t stop = limit < (end >= 3 ? end - 3 : 0) ? limit : (end >= 3 ? end - 3 : 0);
  for (uint32_t i = inserted_; i < stop; i++) {
    uint32_t h = Hash(i);
    prev_[i & (prevSize_ - 1)] = head_[h];
    head_[h] = i + 1;
  }
  if (stop > inserted_) inserted_ = stop;
}

void LzMatchFinder::Slide(uint32_t shift) {
  inserted_ -= shift;
  for (uint32_t i = 0; i < hashSize_; i++) head_[i] = head_[i] > shift ? head_[i] - shift : 0;
  for (uint32_t i = 0; i < prevSize_; i++) prev_[i] = prev_[i] > shift ? prev_[i] - shift : 0;
  // A position's link sits in the slot of its index; every index went down by
  // `shift`, so the slots turn with them. Left in place, each link into the
  // history before the slide would be read from another position's slot and the
  // chains of large inputs would end after their first step.
  std::rotate(prev_, prev_ + (shift & (prevSize_ - 1)), prev_ + prevSize_);
}

void LzMatchFinder::Reset() {
  memset(head_, 0, sizeof(uint32_t) * hashSize_);
  inserted_ = 0;
}
