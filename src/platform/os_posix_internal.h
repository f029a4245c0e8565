// Shared helpers of the POSIX side of the OS layer (os_*_posix.cpp only).
#pragma once
#include <sys/types.h>
#include <time.h>

#include "platform/os.h"

// Sizes past 2 GiB and dates past 2038 need both 64 bits wide; a 32-bit build
// gets them from _FILE_OFFSET_BITS=64 and _TIME_BITS=64 (set by the build).
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");
static_assert(sizeof(time_t) == 8, "64-bit times are needed");

namespace os_posix {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970-01-01 in 1601 units
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr size_t kNativePathSize = 4096;

void SetError(uint32_t code);
// errno as the Windows code; ENOENT tells a missing file from a missing folder
// by looking at `native`'s parent (null: "file not found").
uint32_t MapErrno(int error, const char* native);
void SetErrno(const char* native);

// UTF-16 to UTF-8 (lone surrogates kept as three-byte forms); false when it does
// not fit. `out` may be null to count.
bool WideToUtf8(const WChar* src, size_t length, char* out, size_t size, size_t* written);
// Code page (ACP 1252, OEM 437 or UTF-8) to UTF-16: units, or -1 when dst is too
// small; dst may be null to count.
int DecodeCodePage(uint32_t codePage, const char* src, size_t length, WChar* dst, size_t dstSize);
// UTF-16 to a code page; unmappable characters become `fallback`.
int EncodeCodePage(uint32_t codePage, const WChar* src, size_t length, char* dst, size_t dstSize,
                   char fallback, bool* usedDefault);
// A Windows-form name to a UTF-8 path with '/' (kNativePathSize bytes). Refuses
// what Windows cannot hold in a name unless `checkName` is false; '*' and '?'
// pass in the last part when `wildcardsInLast`.
bool WideToNative(const WChar* name, char* out, bool wildcardsInLast, bool checkName = true);
bool AnsiToNative(const char* name, char* out, bool wildcardsInLast, bool checkName = true);
// A native UTF-8 path back to ANSI ('/' shown as '\\' when `backslashes`) or UTF-16.
void NativeToAnsi(const char* native, char* out, size_t size, bool backslashes);
void NativeToWide(const char* native, WChar* out, size_t size);

// Where a change to a name is made. Below the folder given to OsSetWriteRoot the
// name is reached one folder at a time from a descriptor of that folder, each
// opened without following a link, and `fd` is the descriptor of its folder and
// `name` its last part; elsewhere `fd` is AT_FDCWD and `name` the whole path.
// Each *at call made with the two then acts on what was checked: a folder
// swapped for a link in the meantime fails the walk instead of being followed.
struct ParentFolder {
  int fd;
  const char* name;
  char part[kNativePathSize];
};
// False with the last error set when the walk failed (a part missing, not a
// folder, a link). Close with CloseParentFolder after a true result.
bool OpenParentFolder(const char* native, ParentFolder* parent);
void CloseParentFolder(ParentFolder* parent);
// fchmodat of the name itself, never of a link's target (a link is left alone).
int ChangeModeAt(const ParentFolder& at, mode_t mode);

// Removes every tracked temporary file and ends the process with `code`; an
// interrupt that comes meanwhile changes nothing (OsExitProcess).
QUZ_NORETURN void EndWithoutTemporaries(int code);

uint64_t ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(uint64_t fileTime);

}  // namespace os_posix
