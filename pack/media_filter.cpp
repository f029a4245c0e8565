#include "pack/media_filter.h"

#include <math.h>
#include <string.h>

#include "unpack/audio_predictor.h"
#include "platform/byte_order.h"

// Readers identify the standard filters by the length and CRC-32 of the bytecode
// (0x0E06077D, 0x1C2C5DC8 and 0xBC85E701 here), never by interpreting it. Each
// array is: the XOR check byte, a static-data flag and count, then a tag text as
// static data that runs to the end; its last five bytes were chosen so that the
// CRC-32 and the check byte both match. An interpreter would load the static data
// and return, leaving the block as it is.
const uint8_t kDeltaFilterCode[29] = {
    0x3a, 0xbf, 0xee, 0x2e, 0xaf, 0x44, 0x0c, 0x8c, 0xad, 0x8e, 0x8c, 0x24, 0x0c, 0xcd,
    0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x00, 0x80, 0x5b, 0x0f,
    0x50};

const uint8_t kRgbFilterCode[149] = {
    0x4d, 0xbf, 0xee, 0x2e, 0xaf, 0x44, 0x0e, 0x4c, 0xec, 0x44, 0x0c, 0xcd, 0x2d, 0x8e,
    0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d, 0x2d, 0xc4,
    0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae, 0x45, 0xc4,
    0x0e, 0x2e, 0xaf, 0x44, 0x0e, 0x4c, 0xec, 0x44, 0x0c, 0xcd, 0x2d, 0x8e, 0x8c, 0xae,
    0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d, 0x2d, 0xc4, 0x0c, 0xae,
    0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae, 0x45, 0xc4, 0x0e, 0x2e,
    0xaf, 0x44, 0x0e, 0x4c, 0xec, 0x44, 0x0c, 0xcd, 0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44,
    0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d, 0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae,
    0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae, 0x45, 0xc4, 0x0e, 0x2e, 0xaf, 0x44,
    0x0e, 0x4c, 0xec, 0x44, 0x0c, 0xcd, 0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc,
    0x2e, 0x8d, 0x2e, 0xcc, 0x00, 0x10, 0x8a, 0x82, 0x80};

const uint8_t kAudioFilterCode[216] = {
    0x74, 0xbf, 0xee, 0x2e, 0xaf, 0x44, 0x0c, 0x2e, 0xac, 0x8d, 0x2d, 0xe4, 0x0c, 0xcd,
    0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d,
    0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae,
    0x45, 0xc4, 0x0e, 0x2e, 0xaf, 0x44, 0x0c, 0x2e, 0xac, 0x8d, 0x2d, 0xe4, 0x0c, 0xcd,
    0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d,
    0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae,
    0x45, 0xc4, 0x0e, 0x2e, 0xaf, 0x44, 0x0c, 0x2e, 0xac, 0x8d, 0x2d, 0xe4, 0x0c, 0xcd,
    0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d,
    0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae,
    0x45, 0xc4, 0x0e, 0x2e, 0xaf, 0x44, 0x0c, 0x2e, 0xac, 0x8d, 0x2d, 0xe4, 0x0c, 0xcd,
    0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d,
    0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae,
    0x45, 0xc4, 0x0e, 0x2e, 0xaf, 0x44, 0x0c, 0x2e, 0xac, 0x8d, 0x2d, 0xe4, 0x0c, 0xcd,
    0x2d, 0x8e, 0x8c, 0xae, 0x47, 0x44, 0x0d, 0xcc, 0x2e, 0x8d, 0x2e, 0xcc, 0xa4, 0x0d,
    0x2d, 0xc4, 0x0c, 0xae, 0xcc, 0xae, 0x4f, 0x24, 0x0e, 0x4c, 0xac, 0x2c, 0x8c, 0xae,
    0x45, 0x00, 0x14, 0xe7, 0x03, 0x57};

namespace {

// The RGB filter runs only while its R1 register is non-negative as a signed word,
// and takes R0 - 3 (the stride) as a signed word too.
constexpr uint32_t kMaxRgbParameter = 0x7FFFFFFFu;
// Headers longer than this are not what the filters are for.
constexpr uint32_t kMaxHeader = 0x1000000;
// Sample frames wider than this are not audio or pixels the filters can use.
constexpr uint32_t kMaxLanes = 32;
// The statistics look at no more than this much of an entry.
constexpr size_t kSampleSize = 16384;

inline int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

// Lanes are stored one after the other: all of lane 0, then lane 1, ..., each byte
// as the difference from the previous byte of its lane.
void EncodeDelta(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t channels) {
  uint32_t s = 0;
  uint32_t used = channels < n ? channels : n;
  for (uint32_t c = 0; c < used; ++c) {
    uint8_t previous = 0;
    for (uint64_t q = c; q < n; q += channels) {
      out[s++] = uint8_t(previous - in[q]);
      previous = in[q];
    }
  }
}

// The reader predicts each byte from its left neighbour, the byte one stride above
// and the one left of that (whichever is closest to left + above - above-left), then
// adds the G byte of each pixel back to the bytes on either side. Undone in reverse
// order: the colour step first, then the prediction over the result.
void EncodeRgb(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t stride, uint32_t colourStart,
               std::vector<uint8_t>& work) {
  work.assign(in, in + n);
  uint8_t* d = work.data();
  for (uint32_t i = colourStart; n >= 2 && i < n - 2; i += 3) {
    d[i] = uint8_t(d[i] - d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] - d[i + 1]);
  }
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; ++c) {
    int32_t previous = 0;
    for (uint32_t i = c; i < n; i += 3) {
      int32_t predicted = previous;
      // stride <= kMaxRgbParameter, so the difference is a plain signed value.
      int64_t u = int64_t(i) - int64_t(stride);
      if (u >= 3) {
        int32_t above = d[u];
        int32_t aboveLeft = d[u - 3];
        int32_t estimate = above + previous - aboveLeft;
        int32_t pa = Abs32(estimate - previous);
        int32_t pb = Abs32(estimate - above);
        int32_t pc = Abs32(estimate - aboveLeft);
        if (pa <= pb && pa <= pc)
          predicted = previous;
        else if (pb <= pc)
          predicted = above;
        else
          predicted = aboveLeft;
      }
      out[s++] = uint8_t(predicted - d[i]);
      previous = d[i];
    }
  }
}

// The reader's audio predictor adapts three weights over the last deltas of a lane,
// steered by the source bytes it reads; the writer runs the same predictor over the
// bytes it wants out and stores what the reader must subtract from the prediction.
void EncodeAudio(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t channels) {
  uint32_t s = 0;
  uint32_t used = channels < n ? channels : n;
  for (uint32_t c = 0; c < used; ++c) {
    AudioPredictor lane;
    for (uint64_t i = c; i < n; i += channels) {
      uint32_t predicted = lane.Predict();
      uint32_t x = (predicted - in[i]) & 0xFF;
      out[s++] = uint8_t(x);
      lane.Step(predicted, x);  // gives back in[i], as the reader computes it
    }
  }
}

uint32_t WholeUnits(uint32_t unit) {
  if (unit == 0 || unit > kMaxMediaBlock) return kMaxMediaBlock - kMaxMediaBlock % 3;
  return kMaxMediaBlock - kMaxMediaBlock % unit;
}

MediaFilter Delta(uint32_t channels, uint32_t offset) {
  MediaFilter f;
  f.kind = MediaFilterKind::kDelta;
  f.channels = channels;
  f.offset = offset;
  f.blockSize = WholeUnits(channels);
  return f;
}

// A BMP with uncompressed 24- or 32-bit pixels. Rows are padded to 4 bytes; the RGB
// filter needs a stride that keeps each byte on its colour's lane (a multiple of 3),
// which padded 24-bit rows have when the width is 0 or 3 modulo 4. Other widths get
// delta with 3 lanes, which predicts from the left only and so does not care where
// rows start. Predicting from the pixel three rows up instead (the nearest one on the
// same lane) packed 4 to 15% larger on the benchmark icons and within 2% either way
// on two photographs.
bool DetectBitmap(const uint8_t* data, size_t size, MediaFilter* f) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t pixels = LoadLe32(data + 10);
  uint32_t headerSize = LoadLe32(data + 14);
  int64_t width;
  uint32_t bitCount, compression = 0;
  if (headerSize == 12) {
    width = LoadLe16(data + 18);
    if (LoadLe16(data + 22) != 1) return false;
    bitCount = LoadLe16(data + 24);
  } else if (headerSize >= 40 && size >= 34) {
    width = int32_t(LoadLe32(data + 18));
    if (LoadLe16(data + 26) != 1) return false;
    bitCount = LoadLe16(data + 28);
    compression = LoadLe32(data + 30);
  } else {
    return false;
  }
  if (pixels < 14 + headerSize || pixels > kMaxHeader || width <= 0 || width > 0x1000000) return false;
  uint32_t stride = uint32_t((width * bitCount + 31) / 32 * 4);
  if (bitCount == 24 && compression == 0) {
    if (stride % 3 != 0) {
      *f = Delta(3, pixels);
      return true;
    }
    f->kind = MediaFilterKind::kRgb;
    f->offset = pixels;
    f->stride = stride;
    f->colourStart = 0;
    f->blockSize = WholeUnits(stride);
    return true;
  }
  // 32-bit pixels (plain, or with channel masks): four lanes, one per byte.
  if (bitCount == 32 && (compression == 0 || compression == 3)) {
    *f = Delta(4, pixels);
    return true;
  }
  return false;
}

// A RIFF WAVE file with integer PCM samples: the audio filter over one lane per
// byte of a frame, from the start of the data chunk.
bool DetectWave(const uint8_t* data, size_t size, MediaFilter* f) {
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return false;
  uint32_t frame = 0;
  for (size_t pos = 12; pos + 8 <= size;) {
    uint32_t chunkSize = LoadLe32(data + pos + 4);
    size_t body = pos + 8;
    if (memcmp(data + pos, "fmt ", 4) == 0) {
      if (chunkSize < 16 || body + 16 > size) return false;
      uint32_t format = LoadLe16(data + body);
      uint32_t channels = LoadLe16(data + body + 2);
      uint32_t blockAlign = LoadLe16(data + body + 12);
      uint32_t bits = LoadLe16(data + body + 14);
      if (format == 0xFFFE) {  // extensible: the sub-format's first two bytes say PCM
        if (chunkSize < 40 || body + 26 > size) return false;
        format = LoadLe16(data + body + 24);
      }
      if (format != 1 || channels == 0 || bits == 0 || bits > 32) return false;
      if (blockAlign != channels * ((bits + 7) / 8) || blockAlign > kMaxLanes) return false;
      frame = blockAlign;
    } else if (memcmp(data + pos, "data", 4) == 0) {
      if (frame == 0 || body > kMaxHeader) return false;
      f->kind = MediaFilterKind::kAudio;
      f->channels = frame;
      f->offset = uint32_t(body);
      f->blockSize = WholeUnits(frame);
      return true;
    }
    pos = body + chunkSize + (chunkSize & 1);
    if (pos < body) return false;
  }
  return false;
}

// Order-0 cost in bits of the bytes counted in `histogram`.
double Order0Bits(const uint32_t* histogram, uint32_t total) {
  double bits = 0;
  for (int i = 0; i < 256; ++i) {
    if (histogram[i] != 0) bits += histogram[i] * log2(double(total) / histogram[i]);
  }
  return bits;
}

// Raw samples, tables of numbers and the like: delta with the lane count whose
// differences cost least, when that is clearly below the bytes themselves. Text and
// code have no such lanes and come out costlier as differences.
bool DetectDeltaLanes(const uint8_t* data, size_t size, MediaFilter* f) {
  // Too few bytes say nothing about an entry (and its lanes would not pay for a
  // definition).
  if (size < 4096) return false;
  uint32_t n = uint32_t(size < kSampleSize ? size : kSampleSize);
  uint32_t histogram[5][256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    histogram[0][data[i]]++;
    for (uint32_t k = 1; k <= 4; ++k) {
      uint8_t previous = i >= k ? data[i - k] : 0;
      histogram[k][uint8_t(previous - data[i])]++;
    }
  }
  double raw = Order0Bits(histogram[0], n);
  uint32_t best = 0;
  double bestBits = raw;
  for (uint32_t k = 1; k <= 4; ++k) {
    double bits = Order0Bits(histogram[k], n);
    if (bits < bestBits) {
      bestBits = bits;
      best = k;
    }
  }
  // A quarter below the raw cost, and at least one bit per byte: small gains on
  // order-0 are often lost to the repeats that LZ finds in the raw bytes.
  if (best == 0 || bestBits > 0.75 * raw || raw - bestBits < n) return false;
  *f = Delta(best, 0);
  return true;
}

// Rough packed size in bits: a greedy pass that takes every 4-byte repeat found by
// one hash probe as a match of 24 bits, and codes the other bytes by their order-0
// entropy. About a tenth of the time of packing the block.
double EstimatePackedBits(const uint8_t* p, uint32_t n) {
  constexpr int kHashBits = 15;
  constexpr double kMatchBits = 24;
  std::vector<uint32_t> table(size_t(1) << kHashBits, 0xFFFFFFFFu);
  auto hash = [p](uint32_t i) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  uint32_t histogram[256] = {};
  uint32_t literals = 0, matches = 0;
  for (uint32_t i = 0; i < n;) {
    if (i + 4 <= n) {
      uint32_t h = hash(i);
      uint32_t candidate = table[h];
      table[h] = i;
      if (candidate != 0xFFFFFFFFu && memcmp(p + candidate, p + i, 4) == 0) {
        uint32_t length = 4;
        while (i + length < n && length < 257 && p[candidate + length] == p[i + length]) ++length;
        for (uint32_t j = 1; j < length && i + j + 4 <= n; ++j) table[hash(i + j)] = i + j;
        ++matches;
        i += length;
        continue;
      }
    }
    histogram[p[i]]++;
    ++literals;
    ++i;
  }
  return Order0Bits(histogram, literals) + matches * kMatchBits;
}

}  // namespace

// The estimate sees one block alone, while the packer also finds repeats of earlier
// blocks, which favours raw blocks in noisy sampled data and in pictures of flat
// areas and sharp edges; so the encoded block must look 5% smaller. Measured on
// whole files packed at level 5 (bench/media_filter_bench.cpp): with no margin the
// benchmark sweep (16-bit samples whose low byte is noise) came out 30% larger than
// raw; with 5% it stays raw while two photographs keep their full gain, the same
// photographs with padded rows keep most of it (9 and 14% smaller), and a recorded
// pluck keeps its 10%; with 10% the padded photograph and the pluck lost all gain.
bool MediaBlockPays(const uint8_t* raw, const uint8_t* encoded, uint32_t size) {
  return EstimatePackedBits(encoded, size) < 0.95 * EstimatePackedBits(raw, size);
}

MediaFilter DetectMediaFilter(const uint8_t* data, size_t size) {
  MediaFilter f;
  if (DetectBitmap(data, size, &f) || DetectWave(data, size, &f) || DetectDeltaLanes(data, size, &f)) return f;
  return MediaFilter();
}

bool EncodeMediaBlock(const MediaFilter& f, const uint8_t* in, uint8_t* out, uint32_t size) {
  if (size == 0 || size > kMaxMediaBlock) return false;
  switch (f.kind) {
    case MediaFilterKind::kDelta:
      if (f.channels == 0) return false;  // the reader would write nothing
      EncodeDelta(in, out, size, f.channels);
      return true;
    case MediaFilterKind::kAudio:
      if (f.channels == 0) return false;
      EncodeAudio(in, out, size, f.channels);
      return true;
    case MediaFilterKind::kRgb: {
      // Above and above-left must be bytes of the same lane that the reader has
      // already restored: a stride of whole pixels, at least one.
      if (f.stride == 0 || f.stride % 3 != 0 || f.stride > kMaxRgbParameter) return false;
      if (f.colourStart > kMaxRgbParameter) return false;
      std::vector<uint8_t> work;
      EncodeRgb(in, out, size, f.stride, f.colourStart, work);
      return true;
    }
    case MediaFilterKind::kNone:
      break;
  }
  return false;
}

std::vector<uint8_t> MediaFilterDefinition(FilterCatalogue& catalogue, const MediaFilter& f, uint32_t blockStart,
                                           uint32_t blockLength) {
  uint32_t registers[7] = {};
  switch (f.kind) {
    case MediaFilterKind::kDelta:
      registers[0] = f.channels;
      return catalogue.Define(kDeltaFilterCode, sizeof(kDeltaFilterCode), blockStart, blockLength, 0x01, registers);
    case MediaFilterKind::kAudio:
      registers[0] = f.channels;
      return catalogue.Define(kAudioFilterCode, sizeof(kAudioFilterCode), blockStart, blockLength, 0x01, registers);
    case MediaFilterKind::kRgb:
      registers[0] = f.stride + 3;
      registers[1] = f.colourStart;
      return catalogue.Define(kRgbFilterCode, sizeof(kRgbFilterCode), blockStart, blockLength, 0x03, registers);
    case MediaFilterKind::kNone:
      break;
  }
  return {};
}
