// How the OS layer hands on a failure it cannot deal with itself. It never asks
// the user and never logs: the layer above installs one handler (the runtime does,
// at start) that logs the message and, for the fatal kinds, ends the run.
#pragma once
#include "platform/base.h"

enum class OsFailure : int {
  kOpenFailed,    // reported, the caller goes on
  kCreateFailed,  // reported, the caller goes on
  kNoMemory,      // fatal
  kReadFailed,    // fatal
  kSeekFailed,    // fatal
  kCloseFailed,   // fatal
};

// `name` is the file concerned, or null.
typedef void (*OsFailureHandler)(OsFailure failure, const char* name);

// Null restores the default, which reports nothing and ends the process on a
// fatal kind (exit code 8 for memory, 2 otherwise).
void SetOsFailureHandler(OsFailureHandler handler);

// The two survivable kinds: the handler reports and returns.
void ReportOsFailure(OsFailure failure, const char* name);
// The fatal kinds: never returns, even when the handler does.
QUZ_NORETURN void FailOs(OsFailure failure, const char* name);
