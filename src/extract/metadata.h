// What the archive recorded about an entry besides its data, applied after the
// data were written: security descriptors ("ACL") and alternate data streams
// ("STM") from the service blocks that follow the entry. Times and attributes are
// applied by the extraction steps through DiskFile and SetPathTimes.
#pragma once
#include "platform/base.h"

struct ExtractOptions;
class Archive;

// Called for every service block that follows an entry whose output was written,
// with that entry's output names (`wideName` null when there is none). "ACL" is
// applied only with options.restoreSecurity; "STM" always; others are ignored.
void ApplyServiceData(ExtractOptions& options, Archive& archive, const char* name,
                      const WChar* wideName);

// Applies the current "ACL" service block to the output. Where the system has no
// security descriptors the data are read and checked, and nothing is applied.
void RestoreSecurity(Archive& archive, const char* name, const WChar* wideName);

// Writes the current "STM" service block as an alternate stream of the output.
// A malformed or over-long stream name records exit code 3 and writes nothing.
void RestoreStream(Archive& archive, const char* name, const WChar* wideName);

// Builds the stream path (the file name, ':' and the safe stream name) from the
// header's UTF-16 service data into `path` (kStreamPathSize units). False when the
// name is too long or does not begin with ':'.
constexpr size_t kStreamPathSize = kWideNameSize + 8;
bool BuildStreamPath(const uint8_t* serviceData, size_t serviceSize, const char* name,
                     const WChar* wideName, WChar* path);

// Platform side (metadata_win32.cpp / metadata_posix.cpp).
// Whether the file system can hold alternate streams at all.
bool AlternateStreamsSupported();
// Reads the current service block's data through the pipeline with its CRC check,
// keeping nothing; true when the data were intact.
bool CheckServiceData(Archive& archive);
