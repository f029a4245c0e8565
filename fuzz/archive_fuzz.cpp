// Fuzzes the archive reader: the signature search, the main header, every block
// header (names, extended times, sizes, encrypted headers), navigation and the
// reading of small service blocks, on one in-memory file per input.
//
// The input lives in a memory file (memfd) that the reader opens by its /proc path,
// so no disk is touched. Inputs whose headers are encrypted are read with a fixed
// password; the key derivation makes those runs slow, which is the price of
// covering the decrypting header reader.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "extract/extract.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxHeaders = 20000;

int MemoryFile() {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("archive_fuzz", 0);
  return fd;
}

void Walk(Archive& archive) {
  for (int i = 0; i < kMaxHeaders; i++) {
    if (!archive.IsOpen()) return;
    uint32_t size = archive.ReadNextHeader();
    if (size == 0) return;
    if (archive.lastBlockType == kFileBlock) {
      archive.IsFolderEntry();
      archive.IsVolumeLabel();
      archive.NormalizeAttributes();
    } else if (archive.lastBlockType == kServiceBlock &&
               (archive.serviceHeader.flags & SplitAfterFlag) == 0) {
      ByteArray data;
      if (strcmp(archive.serviceHeader.name, "CMT") == 0)
        TakeCommentText(archive, data);
      else
        ReadServiceData(archive, &data, nullptr);
    }
    if (!archive.IsOpen()) return;
    archive.MoveToNextBlock();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = MemoryFile();
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0) return 0;
  if (size != 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);

  ExtractOptions options;
  CopyTruncatedWide(options.password, u"fuzz", kPasswordSize);
  Archive archive(&options);
  if (!archive.Open(path, nullptr, false, false)) return 0;
  if (archive.OpenAsArchive(true)) {
    Walk(archive);
    if (archive.IsOpen()) {
      // Navigation from the first block again.
      archive.Seek(static_cast<int64_t>(archive.archiveStart) + 7 + archive.mainHeader.headerSize,
                   0);
      archive.FindServiceBlock("CMT");
      if (archive.IsOpen()) {
        archive.Seek(static_cast<int64_t>(archive.archiveStart) + 7 +
                         archive.mainHeader.headerSize,
                     0);
        archive.FindBlockOfType(kEndBlock);
      }
    }
  }
  errorState.Reset();
  return 0;
}
