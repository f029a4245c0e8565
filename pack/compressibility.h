// A quick look at a stretch of an entry before it is compressed: data that LZ and
// Huffman coding would not make noticeably smaller (random bytes, data that is
// already compressed or encrypted) is better stored, because a stored entry is
// copied at disk speed on extraction while a compressed one goes through the
// decoder byte by byte.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The size, in bytes, that a simple LZ parse (4-byte hash matches) with order-0
// coded literals would give `data`: a cheap and slightly optimistic stand-in for
// the real compressor.
uint64_t EstimatePackedSize(const uint8_t* data, size_t size);

// False when the estimate saves less than 1% of `size`. At that point the real
// coder, whose Huffman codes cost a little more than the entropy and whose
// tables take room, gains next to nothing.
bool LooksCompressible(const uint8_t* data, size_t size);
