// CRC-32 by carry-less multiplication (x86 PCLMULQDQ, and VPCLMULQDQ on 512-bit
// vectors), chosen at run time.
#pragma once
#include "platform/base.h"

// Shorter inputs are not worth the set-up.
constexpr size_t kCrcFoldMinimum = 128;

// The folding loops, slowest first; each level needs the processor features of
// the ones before it.
enum CrcFoldLevel { kCrcFoldNone, kCrcFoldPclmul, kCrcFoldVpclmul512 };

// The fastest level this processor (and system) can run.
CrcFoldLevel CrcFoldBestLevel();
// Processes the largest multiple of 16 bytes of `data` with the loop of `level`
// (which the processor must support) and returns the running value after them;
// *folded receives the bytes consumed, 0 when fewer than 64 bytes were given or
// the level is kCrcFoldNone. The 512-bit loop takes inputs of 256 bytes and
// more; shorter ones go through the 128-bit loop.
uint32_t Crc32FoldAt(CrcFoldLevel level, uint32_t crc, const uint8_t* data, size_t size,
                     size_t* folded);
