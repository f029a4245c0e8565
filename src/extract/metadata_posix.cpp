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
  // Checked as it is decoded, kept nowhere: the block's unpacked size comes from
  // the archive and may be anything up to 4 GB.
  return ReadServiceData(archive, nullptr, nullptr);
}

void RestoreSecurity(Archive& archive, const char*, const WChar*) {
  if (!IsNtPlatform()) return;
  CheckServiceData(archive);
}
