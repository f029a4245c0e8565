// Fixed-size types and the buffer limits that the whole program shares.
#pragma once
#include <stddef.h>
#include <stdint.h>

// One UTF-16 code unit. char16_t on every platform, so that wide names have the
// same layout as on Windows; the Windows side of the OS layer casts to wchar_t.
typedef char16_t WChar;

// Fixed buffers set the program's limits.
constexpr size_t kNameSize = 1024;          // narrow paths and names, with terminator
constexpr size_t kWideNameSize = 1024;      // wide paths and names, in units
// Output paths on Windows, where the file system calls reach past 1023 units in
// their long form: the destination and an entry name, each up to 1023 units,
// joined, with room for a temporary name. Only the names of the files written
// (and the folder chain above them) use it; names from the archive stay 1023.
constexpr size_t kLongWideNameSize = 4096;
constexpr size_t kScriptLineSize = 4096;
constexpr size_t kPasswordSize = 128;
constexpr size_t kMessageSize = 256;
constexpr size_t kFormattedMessageSize = 1280;

#if defined(__GNUC__)
#define QUZ_NORETURN __attribute__((noreturn))
#define QUZ_LIKELY(x) __builtin_expect(!!(x), 1)
#define QUZ_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define QUZ_NORETURN
#define QUZ_LIKELY(x) (x)
#define QUZ_UNLIKELY(x) (x)
#endif

// For the functions that keep SSE values in stack slots (the instruction-set
// paths of AES, SHA-1 and CRC-32). 32-bit Windows enters callbacks (dialog and
// window procedures, thread bodies) with a stack aligned to 4 bytes only, and
// such a slot must be aligned to 16, so these functions realign the stack
// themselves. scripts/check_stack_alignment.py proves on the linked programs
// that every function needing it does.
#if defined(__GNUC__) && defined(__i386__) && defined(_WIN32)
#define QUZ_ALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define QUZ_ALIGNS_STACK
#endif
