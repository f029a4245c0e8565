// The archive comment and the data of service blocks, read into memory or a file.
#pragma once
#include "platform/base.h"
#include "platform/memory.h"

class Archive;
class DiskFile;

// True when a non-empty comment (the "CMT" service block) was read into
// `commentText` (empty on entry; not terminated, its size is the text length).
// The file position is restored on every way out.
bool LoadComment(Archive& archive, ByteArray& commentText);

// The current block must be the "CMT" service block. Reads it and converts UTF-16
// text to ANSI; returns the length in bytes, 0 on failure.
uint32_t TakeCommentText(Archive& archive, ByteArray& commentText);

// A comment stored as UTF-16LE (`commentText`, its bytes) as the installer reads
// it: converted in place to ANSI text, which ends at the first zero; returns its
// length in bytes.
size_t UnicodeCommentToAnsi(ByteArray& commentText);

// Service data read into memory (the archive comment, which the installer runs
// as its script, and security descriptors) are refused beyond this size, before
// anything is allocated or decoded past it: scripts are kilobytes and a security
// descriptor, two ACLs of at most 64 KiB each and a few SIDs, stays far below.
// A larger block is reported (messages 147, 148), records exit code 1 and is
// not read. Data going to a file (alternate streams) have no such limit.
constexpr uint32_t kServiceMemoryLimit = 1u << 20;

// Reads the data of the current service block (the file positioned after its
// header, as ReadNextHeader leaves it) into `target`, or into `file` when
// `target` is null, or nowhere when both are null (the data are only checked).
// True when the data were read and their CRC matched.
bool ReadServiceData(Archive& archive, ByteArray* target, DiskFile* file);
