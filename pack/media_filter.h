// Writer side of the standard delta, RGB and audio filters. Pixel rows and sample
// frames compress poorly as they are: LZ finds few repeats in smooth gradients and
// noise. These filters store each byte as its difference from a prediction out of
// the bytes already decoded, which turns such data into small, repetitive values.
//
// Use per entry: DetectMediaFilter on the first bytes; when it finds something, the
// bytes before `offset` go out unfiltered, and from there on blocks of `blockSize`
// bytes (the last one may be shorter) each go through EncodeMediaBlock and, when
// MediaBlockPays, go out encoded after a definition from MediaFilterDefinition.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/filter_definition.h"

// The readers leave blocks of 0x1E000 bytes or more alone: the output goes right
// behind the block in the filter memory, and both must stay below its global area.
constexpr uint32_t kMaxMediaBlock = 0x1E000 - 1;

enum class MediaFilterKind : uint8_t { kNone, kDelta, kRgb, kAudio };

struct MediaFilter {
  MediaFilterKind kind = MediaFilterKind::kNone;
  // Delta and audio: number of interleaved byte lanes, each predicted on its own
  // (bytes per sample frame: 4 for 16-bit stereo).
  uint32_t channels = 0;
  // RGB: 3-byte pixels; the bytes from one pixel to the one above it, a multiple of
  // 3. A stride of at least the block length predicts from the left only.
  uint32_t stride = 0;
  // RGB: block offset of the first pixel whose G is subtracted from the bytes on
  // either side (0 for blocks that start on a pixel); kMaxMediaBlock for none.
  uint32_t colourStart = 0;
  // Entry offset of the first filtered byte: file headers stay unfiltered.
  uint32_t offset = 0;
  // Bytes per block from `offset` on, at most kMaxMediaBlock; a whole number of rows
  // or frames, so that every block starts on the same lane.
  uint32_t blockSize = 0;
};

// Looks at the first bytes of an entry (a few KB when it has them; what is missing
// is not guessed): a BMP of 24-bit pixels gives RGB (delta with 3 lanes when its
// rows are not whole pixels apart), of 32-bit pixels delta with 4 lanes; a PCM WAV
// gives audio with one lane per byte of a frame; other data gives delta when that
// is plainly cheaper by order-0 entropy. Costs a few passes over at most 16 KB.
MediaFilter DetectMediaFilter(const uint8_t* data, size_t size);

// Transforms one block, `size` bytes from `in` to `out` (not overlapping), so that
// the reader's standard filter with the parameters of `f` restores `in` exactly.
// False when the reader would not restore it (block of 0 or more than
// kMaxMediaBlock bytes, no channels, an RGB stride that is not a multiple of 3);
// the block then goes out unfiltered.
bool EncodeMediaBlock(const MediaFilter& f, const uint8_t* in, uint8_t* out, uint32_t size);

// Whether the encoded block is likely to pack smaller than the raw one. Pictures
// with large flat areas and exact repeats often pack better raw: prediction turns
// repeated edges into varied residuals. Costs about a tenth of packing the block.
bool MediaBlockPays(const uint8_t* raw, const uint8_t* encoded, uint32_t size);

// The bytes after literal symbol 257 that apply `f` to `blockLength` bytes starting
// `blockStart` bytes after the decode position; updates `catalogue`.
std::vector<uint8_t> MediaFilterDefinition(FilterCatalogue& catalogue, const MediaFilter& f,
                                           uint32_t blockStart, uint32_t blockLength);

// Bytecode that every reader recognises by its length and CRC-32 as the standard
// filter and runs natively. Each is a valid program for an interpreter too: its
// bytes are static data, and the program itself only returns.
extern const uint8_t kDeltaFilterCode[29];
extern const uint8_t kRgbFilterCode[149];
extern const uint8_t kAudioFilterCode[216];
