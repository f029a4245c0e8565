// CRC-32 by carry-less multiplication (x86 PCLMULQDQ), chosen at run time.
#pragma once
#include "platform/base.h"

// Shorter inputs are not worth the set-up.
constexpr size_t kCrcFoldMinimum = 128;

bool CrcFoldAvailable();
// Processes the largest multiple of 16 bytes of `data` (size >= 64) and returns the
// running value after them; *folded receives the bytes consumed.
uint32_t Crc32Fold(uint32_t crc, const uint8_t* data, size_t size, size_t* folded);
