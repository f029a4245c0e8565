// The log, the per-entry announcements, the progress bar and the fatal-stop screen.
// Plain functions over the session; every front end shows what they produce.
#pragma once
#include <stdarg.h>
#include "platform/base.h"

#if defined(__GNUC__)
#define QUZ_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QUZ_PRINTF(f, a)
#endif

// A normal line, formatted (at most 1023 characters).
void LogLine(const char* format, ...) QUZ_PRINTF(1, 2);
// A normal line, taken as it is (never used as a format).
void LogText(const char* text);
// An error line, counted in runState.errorCount. A null format only counts; an
// empty one does nothing.
void LogError(const char* format, ...) QUZ_PRINTF(1, 2);
// A survivable error: nothing once the user has cancelled or when `format` is
// empty, otherwise formatted and written through LogError. The OS last-error value
// is the same afterwards as before. `archiveName` is accepted and not shown.
void ReportError(const char* archiveName, const char* format, ...) QUZ_PRINTF(2, 3);
void ReportErrorV(const char* archiveName, const char* format, va_list args);

// "Extracting %s" or "Skipping %s" for the entry; pumps one event. False when the
// user has cancelled and the caller must stop before the entry.
bool OnFileStart(const char* name, bool skipping);
// "Extracting from %s" with the name part of the volume's path.
void OnVolumeStart(const char* volumeName);
// Moves the progress bar to done/total; pumps one event. The last two values are
// accepted and not shown.
void ShowProgress(int64_t total, int64_t done, int64_t entrySize, int64_t entryDone);
// done * 100 / total over the full 64-bit sizes, clamped to 0..100; 0 for a zero
// total.
uint32_t ProgressPercent(int64_t done, int64_t total);
// `value` as decimal digits grouped by threes with the user's thousands separator;
// negative values in parentheses. `out` holds kNumberTextSize bytes.
constexpr size_t kNumberTextSize = 20;
void FormatNumber(int32_t value, char* out);

// Forgets the thousands separator and the current entry name (a new run in the
// same process).
void ResetLogState();

// A fatal error ends the run: marks the session, lets the front end show "Close"
// and wait for the user, removes a temporary destination. Returns; the caller
// (ErrorState::Fail) ends the process.
void FatalStop();
