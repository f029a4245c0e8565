// `quz l`: lists the entries of an archive (following its volumes), its comment
// and totals on standard output. Pieces of an entry split over volumes are shown
// as one line.
#include <inttypes.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "archive/volume.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "crypt/secure_wipe.h"
#include "extract/extract.h"
#include "pack/input_scan.h"
#include "platform/crc32.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

struct ListedEntry {
  std::string name;
  bool folder = false;
  uint64_t size = 0;
  uint64_t packed = 0;
  uint32_t attributes = 0;
  uint32_t crc = 0;
  uint8_t method = 0;
  uint16_t firstFlags = 0;  // of the first piece seen
  uint16_t lastFlags = 0;   // of the last piece seen
  int pieces = 0;
  TimeStamp modified = {};
};

struct Totals {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t size = 0;
  uint64_t packed = 0;
};

unsigned RatioOf(uint64_t packed, uint64_t size) {
  if (size == 0) return 0;
  double ratio = static_cast<double>(packed) * 100.0 / static_cast<double>(size);
  return ratio > 9999.0 ? 9999u : static_cast<unsigned>(ratio + 0.5);
}

void PrintEntry(const ListedEntry& e, Totals& totals) {
  char attributes[6] = ".....";
  if (e.attributes & 0x10) attributes[0] = 'D';
  if (e.attributes & 0x01) attributes[1] = 'R';
  if (e.attributes & 0x02) attributes[2] = 'H';
  if (e.attributes & 0x04) attributes[3] = 'S';
  if (e.attributes & 0x20) attributes[4] = 'A';
  char flags[5] = "....";
  if (e.folder) flags[0] = 'D';
  if (e.firstFlags & EncryptedFlag) flags[1] = 'E';
  if (e.firstFlags & SplitBeforeFlag) flags[2] = '<';
  else if (e.lastFlags & SplitAfterFlag) flags[2] = '>';
  else if (e.pieces > 1) flags[2] = '+';
  if (e.firstFlags & SolidEntryFlag) flags[3] = 'S';
  char method[4] = "m?";
  if (e.method >= 0x30 && e.method <= 0x35) method[1] = static_cast<char>('0' + e.method - 0x30);
  char when[24] = "-";
  if (e.modified.IsSet()) {
    snprintf(when, sizeof(when), "%04d-%02d-%02d %02d:%02d:%02d", e.modified.year,
             e.modified.month, e.modified.day, e.modified.hour, e.modified.minute,
             e.modified.second);
  }
  printf("%s %14" PRIu64 " %14" PRIu64 " %4u%% %-19s %08" PRIX32 " %-3s %s %s\n", attributes,
         e.size, e.packed, RatioOf(e.packed, e.size), when, e.crc, method, flags, e.name.c_str());
  if (e.folder) {
    totals.folders++;
  } else {
    totals.files++;
    totals.size += e.size;
  }
  totals.packed += e.packed;
}

std::string EntryName(const FileHeader& header) {
  if (header.wideName[0] != 0) return ToUtf8(std::u16string(header.wideName));
  return OemToUtf8(header.name);
}

}  // namespace

int RunList(const CommandLine& line) {
  auto options = std::make_unique<ExtractOptions>();
  if (line.hasPassword) {
    EngineName password;
    MakeEngineName(ArgToWide(line.password), password);
    CopyTruncated(options->password, password.narrow, kPasswordSize);
    CopyTruncated(runState.passwordArg, password.narrow, kPasswordSize);
    SecureWipe(&password, sizeof(password));
  }
  EngineName name;
  if (!MakeEngineName(ArgToWide(line.archive), name)) {
    ReportError(nullptr, LoadMessage(kMsgCannotOpen), line.archive.c_str());
    return kExitOpenFailed;
  }
  errorState.Reset();
  BuildCrcTable();
  auto archive = std::make_unique<Archive>(options.get());
  if (!archive->OpenOrReport(name.narrow, name.wide)) {
    errorState.SetCode(kExitOpenFailed);
    return errorState.code;
  }
  if (!archive->OpenAsArchive(true)) {
    ReportError(nullptr, "%s", LoadMessage(kMsgBadArchive));
    errorState.SetCode(kExitFatal);
    return errorState.code;
  }

  printf("Archive: %s\n", line.archive.c_str());
  std::string kind;
  const uint16_t mainFlags = archive->mainHeader.flags;
  if (archive->archiveStart) kind += ", after " + std::to_string(archive->archiveStart) + " bytes of module";
  if (mainFlags & VolumeFlag) kind += (mainFlags & FirstVolumeFlag) ? ", first volume" : ", volume";
  if (archive->solid) kind += ", solid";
  if (archive->headersEncrypted) kind += ", encrypted headers";
  if (!kind.empty()) printf("Kind: %s\n", kind.c_str() + 2);
  ByteArray comment;
  if (LoadComment(*archive, comment)) {
    printf("Comment:\n%s", AnsiToUtf8(reinterpret_cast<const char*>(comment.Data()),
                                      comment.Size()).c_str());
    if (comment.Data()[comment.Size() - 1] != '\n') printf("\n");
    printf("\n");
  }
  printf("Attr.           Size         Packed Ratio Modified            CRC      Mth Flag Name\n");
  printf("----- -------------- -------------- ----- ------------------- -------- --- ---- ----\n");

  Totals totals;
  ListedEntry pending;
  bool havePending = false;
  for (;;) {
    if (archive->ReadNextHeader() == 0) break;
    if (archive->lastBlockType == kEndBlock) {
      if (!(archive->endHeader.flags & NextVolumeFlag)) break;
      if (!SwitchToNextVolume(*archive, nullptr, 'L')) {
        // The listing stops short of the set's end: not a success.
        errorState.SetCode(kExitWarning);
        break;
      }
      // The first header of the new volume was read by the switch; read it again.
      archive->Seek(archive->headerOffset, 0);
      continue;
    }
    if (archive->lastBlockType == kFileBlock) {
      const FileHeader& header = archive->fileHeader;
      std::string entryName = EntryName(header);
      bool continues = havePending && (header.flags & SplitBeforeFlag) &&
                       (pending.lastFlags & SplitAfterFlag) && entryName == pending.name;
      if (continues) {
        pending.packed += header.fullPackedSize;
        pending.crc = header.dataCrc;
        pending.lastFlags = header.flags;
        pending.pieces++;
      } else {
        if (havePending) PrintEntry(pending, totals);
        pending = ListedEntry();
        havePending = true;
        pending.name = entryName;
        pending.folder = archive->IsFolderEntry();
        pending.size = pending.folder ? 0 : header.fullUnpackedSize;
        pending.packed = header.fullPackedSize;
        pending.attributes = header.attributes;
        if (header.hostSystem > 2) pending.attributes = pending.folder ? 0x10 : 0x20;
        pending.crc = header.dataCrc;
        pending.method = header.method;
        pending.firstFlags = header.flags;
        pending.lastFlags = header.flags;
        pending.pieces = 1;
        pending.modified = header.modified;
      }
    }
    archive->MoveToNextBlock();
  }
  if (havePending) PrintEntry(pending, totals);
  printf("----- -------------- -------------- ----- ------------------- -------- --- ---- ----\n");
  printf("%" PRIu64 " files, %" PRIu64 " folders %14" PRIu64 " %14" PRIu64 " %4u%%\n",
         totals.files, totals.folders, totals.size, totals.packed,
         RatioOf(totals.packed, totals.size));
  SecureWipe(options->password, sizeof(options->password));
  SecureWipe(runState.passwordArg, sizeof(runState.passwordArg));
  return errorState.code;
}
