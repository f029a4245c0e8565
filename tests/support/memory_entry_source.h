// An entry's bytes for the archive writer, served from memory; with `failAt`, the
// read that reaches that offset fails, as a file that cannot be read further.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "pack/archive_writer.h"

class MemorySource : public EntrySource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& data, size_t failAt = SIZE_MAX)
      : data(data), failAt(failAt) {}
  int64_t Read(uint8_t* buffer, uint32_t size) override {
    if (pos >= failAt) return -1;
    size_t n = std::min<size_t>({size, data.size() - pos, failAt - pos});
    std::copy(data.begin() + pos, data.begin() + pos + n, buffer);
    pos += n;
    return static_cast<int64_t>(n);
  }
  bool Rewind() override {
    pos = 0;
    return true;
  }

 private:
  const std::vector<uint8_t>& data;
  size_t failAt;
  size_t pos = 0;
};
