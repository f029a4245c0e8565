// The compressor's output must decode to exactly its input: random bytes through
// every level, with and without the content filters, as one entry or as two
// entries of a solid stream, then through the Unpacker and compared byte by byte.
//
// Input: byte 0 picks the coder (bits 0-2 modulo 6: levels 1..5 of the LZ encoder,
// 5 the level-5 entry coder that may choose PPMd), the filters (bit 3 on), and a
// solid split (bit 4); byte 1 picks a file header written over the data's start
// (0 none, 1 a PE executable, 2 a 24-bit bitmap, 3 a stereo 16-bit wave; the rest
// leave the data as it is), the feed size (bits 2-3) and a second thread for the
// LZ encoder (bit 4: block coding at levels 1-4); byte 2 is the split point
// in 1/256ths. The rest is the data. A long enough input repeats itself a few
// times so that the match finder and the filters have something to find.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "pack/entry_coder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_compressor.h"
#include "unpack/unpacker.h"

namespace {

class MemoryStream : public UnpackStream {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  std::vector<uint8_t> out;

  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = static_cast<size_t>(count);
    if (n > size - pos) n = size - pos;
    memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* bytes, size_t count) override {
    out.insert(out.end(), bytes, bytes + count);
  }
};

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

void WriteHeader(int kind, std::vector<uint8_t>& data) {
  if (kind == 1 && data.size() >= 72) {
    data[0] = 'M';
    data[1] = 'Z';
    Put32(&data[60], 64);
    memcpy(&data[64], "PE\0\0", 4);
  } else if (kind == 2 && data.size() >= 54) {
    memcpy(&data[0], "BM", 2);
    Put32(&data[10], 54);
    Put32(&data[14], 40);
    Put32(&data[18], 1 + data[18] % 40);  // the width: rows padded or not
    Put16(&data[26], 1);
    Put16(&data[28], 24);
    Put32(&data[30], 0);
  } else if (kind == 3 && data.size() >= 44) {
    memcpy(&data[0], "RIFF", 4);
    memcpy(&data[8], "WAVEfmt ", 8);
    Put32(&data[16], 16);
    Put16(&data[20], 1);
    Put16(&data[22], 2);
    Put16(&data[32], 4);
    Put16(&data[34], 16);
    memcpy(&data[36], "data", 4);
  }
}

// Compresses `entries` with one coder, each entry fed in pieces of `feed` bytes.
std::vector<std::vector<uint8_t>> Compress(int coder, bool filters, bool thread, bool solid, size_t feed,
                                           const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<std::vector<uint8_t>> packed;
  if (coder <= 5) {
    // One encoder per level and filter choice for the whole run, as the writer
    // keeps one across the entries of an archive: a non-solid entry must not
    // depend on anything the previous inputs left behind. (A fresh encoder per
    // input, with its 24 MiB of buffers, made the run ten times slower.)
    static LzEncoder* encoders[6][2][2] = {};
    LzEncoder*& slot = encoders[coder][filters ? 1 : 0][thread ? 1 : 0];
    if (!slot) {
      slot = new LzEncoder(coder, filters);
      slot->UseSecondThread(thread);
    }
    LzEncoder& encoder = *slot;
    for (size_t e = 0; e < entries.size(); e++) {
      std::vector<uint8_t> out;
      auto write = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
      encoder.BeginEntry(solid && e > 0);
      for (size_t at = 0; at < entries[e].size(); at += feed) {
        size_t n = entries[e].size() - at < feed ? entries[e].size() - at : feed;
        encoder.Feed(entries[e].data() + at, n, write);
      }
      encoder.FinishEntry(write);
      packed.push_back(out);
    }
    return packed;
  }
  // Not solid, every entry stands alone and one coder serves the whole run; a
  // solid one carries its model from input to input, so it is made afresh, told
  // the input size so that its model is sized to it instead of 64 MB.
  size_t total = 0;
  for (const std::vector<uint8_t>& entry : entries) total += entry.size();
  static BestEntryCompressor* single = nullptr;
  if (!solid && !single) single = new BestEntryCompressor(false);
  std::unique_ptr<BestEntryCompressor> fresh;
  if (solid) fresh.reset(new BestEntryCompressor(true, total));
  BestEntryCompressor& best = solid ? *fresh : *single;
  for (const std::vector<uint8_t>& entry : entries) {
    VectorSink sink;
    if (!best.Begin(entry.size(), sink)) abort();
    for (size_t at = 0; at < entry.size(); at += feed) {
      size_t n = entry.size() - at < feed ? entry.size() - at : feed;
      if (!best.Write(entry.data() + at, n, sink)) abort();
    }
    if (!best.End(sink)) abort();
    packed.push_back(sink.bytes);
  }
  return packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int coder = 1 + (data[0] & 7) % 6;
  bool filters = (data[0] & 8) != 0;
  bool solid = (data[0] & 16) != 0;
  int header = data[1] & 3;
  static const size_t kFeeds[4] = {1u << 20, 1, 777, 65536};
  size_t feed = kFeeds[(data[1] >> 2) & 3];
  bool thread = (data[1] & 16) != 0;
  if (feed == 1 && size > 4096) feed = 61;  // byte by byte is for short inputs
  std::vector<uint8_t> body(data + 3, data + size);
  if (body.size() >= 64) {
    std::vector<uint8_t> again(body);
    for (int i = 0; i < 3; i++) {
      again[i % again.size()] ^= uint8_t(i + 1);
      body.insert(body.end(), again.begin(), again.end());
    }
  }
  WriteHeader(header, body);

  std::vector<std::vector<uint8_t>> entries;
  size_t split = solid ? body.size() * data[2] / 256 : body.size();
  entries.emplace_back(body.begin(), body.begin() + long(split));
  if (solid) entries.emplace_back(body.begin() + long(split), body.end());
  std::vector<std::vector<uint8_t>> packed = Compress(coder, filters, thread, solid, feed, entries);

  static uint8_t* window = new uint8_t[kWindowSize];
  MemoryStream stream;
  Unpacker unpacker(&stream);
  unpacker.PrepareWindow(window);
  for (size_t e = 0; e < entries.size(); e++) {
    stream.data = packed[e].data();
    stream.size = packed[e].size();
    stream.pos = 0;
    stream.out.clear();
    unpacker.SetExpectedSize(int64_t(entries[e].size()));
    unpacker.DecodeEntry(29, solid && e > 0);
    if (stream.out != entries[e]) abort();
  }
  return 0;
}
