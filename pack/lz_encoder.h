// LZ77 + Huffman compressor producing packed streams of unpack version 29.
//
// The encoder works on a sliding buffer that holds up to 4 MiB of history in front of
// the bytes being parsed, so matches can reach back as far as the decoder's window.
// In solid mode the history of earlier entries is kept, exactly as the decoder keeps
// its window, recent distances and last match across solid entries.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

class LzEncoder {
 public:
  // `level` 1 (fastest) .. 5 (smallest). With `autoFilters`, executables, pictures
  // and sound are recognised by content and go through the matching filter.
  explicit LzEncoder(int level, bool autoFilters = true);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  using Writer = std::function<void(const uint8_t*, size_t)>;

  // One entry: BeginEntry, any number of Feed calls, FinishEntry. Packed bytes go to
  // `write` as they are ready. With `solid`, matches may reach into earlier entries
  // and the recent-distance state carries over; without it everything starts afresh.
  void BeginEntry(bool solid);
  void Feed(const uint8_t* data, size_t size, const Writer& write);
  void FinishEntry(const Writer& write);

  // The same for a pulled input: `read` returns bytes placed, 0 at the end. Returns
  // the number of unpacked bytes consumed.
  // Bytes the decoder's window receives from elsewhere in a solid stream (a PPMd
  // block between LZ entries): they become history that later matches may reach
  // and that later distances count, but nothing is written for them. Call between
  // entries, never inside one.
  void AppendHistory(const uint8_t* data, size_t size);

  // Lets the encoder use a second thread while it parses: at level 5 it searches
  // the trees ahead, at levels 1-4 it codes the finished blocks. The output is
  // the same byte for byte. Call between entries.
  void UseSecondThread(bool on);

  uint64_t EncodeEntry(const std::function<size_t(uint8_t*, size_t)>& read, const Writer& write,
                       bool solid);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Convenience for tests and small inputs: one non-solid entry held in memory.
std::vector<uint8_t> LzCompressBuffer(const uint8_t* data, size_t size, int level,
                                      bool autoFilters = true);
