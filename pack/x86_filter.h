// Writer side of the x86 CALL filter: executables compress better when the
// relative targets of CALL instructions are turned into absolute addresses, since
// calls to one function then repeat the same four bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

// True for data that starts like an x86 executable (a PE image, or an ELF file for
// i386 or x86-64).
bool LooksLikeX86Code(const uint8_t* data, size_t size);

// Transforms one filter block in place, the exact inverse of what readers run for
// the standard x86 CALL filter with file offset `fileOffset` (the entry offset of
// the block's first byte). False when the block cannot be filtered (too small or
// too large for the filter, or a word without an encoding); the data is then
// partly changed and the caller must use its own copy.
bool EncodeX86Block(uint8_t* data, uint32_t size, uint32_t fileOffset);

// True when the filtered block `filtered` (EncodeX86Block of `raw`) should pack
// smaller than the raw one: its CALL targets repeat more often than the raw
// relative words do.
bool X86BlockPays(const uint8_t* raw, const uint8_t* filtered, uint32_t size);

// Bytecode that every reader recognises as the standard x86 CALL filter by its
// length and CRC-32 and runs natively.
extern const uint8_t kX86FilterCode[53];
