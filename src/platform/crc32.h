// CRC-32 (reflected, polynomial 0xEDB88320).
#pragma once
#include "platform/base.h"

// Builds the tables (idempotent). Done on first use and again when an extraction
// or a comment read begins.
void BuildCrcTable();
// The 256-entry byte table, built on demand.
const uint32_t* CrcTable();

// Updates a running value: it neither starts nor complements. Callers start from
// 0xFFFFFFFF and complement where they need the final CRC.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
// The byte-at-a-time reference: value = table[(value ^ byte) & 0xFF] ^ (value >> 8).
uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t size);
// Slicing-by-8 alone, without the carry-less multiplication path.
uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t size);
