// Security descriptors and alternate streams where the file system has neither:
// the records are read through the pipeline with their CRC check (a damaged one
// still counts), and nothing is applied, so no extra file appears.
#include "archive/archive.h"
#include "archive/comment.h"
#include "extract/metadata.h"
#include "platform/disk_file.h"
#include "platform/version.h"

bool AlternateStreamsSupported() { return false; }

bool CheckServiceData(Archive& archive) {
  // Streamed into the null device rather than memory: the block's unpacked size
  // comes from the archive and may be anything up to 4 GB.
  DiskFile sink;
  if (!sink.Open("/dev/null", nullptr, true, true)) return false;
  bool intact = ReadServiceData(archive, nullptr, &sink);
  sink.Close();
  return intact;
}

void RestoreSecurity(Archive& archive, const char*, const WChar*) {
  if (!IsNtPlatform()) return;
  CheckServiceData(archive);
}
