// The steps of one selected entry once its output name is known: a folder is
// created, a file's data run through the pipeline into the output, the CRC is
// checked, and times and attributes are applied.
#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "archive/archive.h"
#include "extract/extract.h"
#include "extract/output_file.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "unpack/unpacker.h"

bool Extractor::ExtractFolder(ExtractOptions& options, Archive& archive, bool mayWrite,
                              bool solidSkip) {
  const FileHeader& header = archive.fileHeader;
  if (!mayWrite || options.command == 'P' || options.command == 'E' ||
      options.pathMode == kPathsNone || solidSkip)
    return true;
  processed++;
  if (options.test) return true;

  WChar* wide = wideDestinationName[0] != 0 ? wideDestinationName : nullptr;
  int result = MakeFolder(destinationName, wide, header.attributes);
  bool existed = false;
  if (result != 0) {
    existed = PathExists(destinationName, wide);
    if (existed && !AttrIsFolder(ReadAttributes(destinationName, wide))) {
      // A file is in the way: the user decides whether it goes.
      CreateOutput(options, nullptr, destinationName, header.dosTime,
                   static_cast<int64_t>(header.fullUnpackedSize), nullptr, options.overwriteMode,
                   wide);
      existed = false;
    }
    EnsureFolders(destinationName, wide, true);
    result = MakeFolder(destinationName, wide, header.attributes);
  }
  if (result == 0) {
    lastEntryDone = true;
  } else if (existed) {
    WriteAttributes(destinationName, wide, header.attributes);
    lastEntryDone = true;
  } else {
    ReportError(archiveName, LoadMessage(kMsgCannotCreateFolder), destinationName);
    errorState.SetCode(kExitCreateFailed);
  }
  if (lastEntryDone) {
    SetPathTimes(destinationName, options.modifiedTimeKind != 0 ? &header.modified : nullptr,
                 options.createdTimeKind != 0 ? &header.created : nullptr,
                 options.accessedTimeKind != 0 ? &header.accessed : nullptr);
  }
  return true;
}

void Extractor::ExtractData(ExtractOptions& options, Archive& archive, bool& mayWrite,
                            bool& solidSkip) {
  FileHeader& header = archive.fileHeader;
  DiskFile output;
  bool test = options.test && mayWrite;
  bool writes = options.command == 'E' || options.command == 'X';
  int64_t unpackedSize = static_cast<int64_t>(header.fullUnpackedSize);

  if (writes && mayWrite && !options.test) {
    bool skipped = false;
    WChar* wide = wideDestinationName[0] != 0 ? wideDestinationName : nullptr;
    if (!CreateOutput(options, &output, destinationName, header.dosTime, unpackedSize, &skipped,
                      options.overwriteMode, wide)) {
      mayWrite = false;
      if (!skipped) {
        ReportCreateFailed(archiveName, destinationName);
        errorState.SetCode(kExitCreateFailed);
        if (!IsValidName(destinationName)) {
          // One more try under a name the file system accepts.
          ReportError(archiveName, LoadMessage(kMsgInvalidName));
          SanitizeName(destinationName, true);
          // The wide name still holds the rejected form; service data must follow
          // the file actually written.
          wideDestinationName[0] = 0;
          EnsureFolders(destinationName, nullptr, true);
          if (CreateOutput(options, &output, destinationName, header.dosTime, unpackedSize,
                           &skipped, options.overwriteMode, nullptr))
            mayWrite = true;
          else if (!skipped)
            ReportCreateFailed(archiveName, destinationName);
        }
      }
    }
  }

  // In a solid archive every entry is decoded, written or not, to keep the stream in step.
  if (!mayWrite && archive.solid) solidSkip = test = mayWrite = true;
  if (!mayWrite) return;

  if (!solidSkip) {
    if (!test && options.command != 'P' && output.IsOpen() && output.IsCharDeviceOrPipe()) {
      ReportError(archiveName, LoadMessage(kMsgCharDevice), destinationName);
      // The fatal stop deletes the outputs this run created; a device or pipe
      // opened under that name is not ours to remove (removing /dev/null as
      // root would break the whole system).
      output.createdHere = false;
      ReportWriteFailed(archiveName, destinationName);
    }
    processed++;
  }

  bool encrypted = (header.flags & EncryptedFlag) != 0;
  ResetCounters();
  SetDecryption(encrypted ? header.unpackVersion : 0, password,
                (header.flags & SaltFlag) != 0 ? header.salt : nullptr,
                header.unpackVersion >= 36, header.unpackVersion < 29);
  packedLeft = static_cast<int64_t>(header.fullPackedSize);
  SetTarget(&archive, nullptr);
  destination = output.IsOpen() ? &output : nullptr;
  testOnly = test;
  skipUnpackedCrc = solidSkip;

  // Reserving the size up front keeps the file in one piece; not for sizes a damaged
  // or implausible header claims (more than 2048 times the packed size, or 100 MB
  // and more from an archive that cannot even hold the packed data).
  if (!test && output.IsOpen() && !archive.headerDamaged &&
      header.fullUnpackedSize / 2048 < header.fullPackedSize &&
      (header.fullUnpackedSize < 100000000 ||
       static_cast<uint64_t>(archive.Length()) > header.fullPackedSize))
    output.PresetLength(unpackedSize);

  // Deleted when it goes out of scope still open, unless broken files are kept.
  output.createdHere = !options.keepBroken;

  if ((header.flags & SplitBeforeFlag) == 0) {
    if (header.method == kMethodStored) {
      CopyStored(unpackedSize);
    } else {
      decoder->SetExpectedSize(unpackedSize);
      decoder->DecodeEntry(header.unpackVersion, (header.flags & SolidEntryFlag) != 0);
    }
  }
  destination = nullptr;

  if (archive.IsOpen()) MoveToNextBlockWithin(archive);
  if (solidSkip) return;
  // A part whose next volume is missing can still match: the CRC of a part that
  // goes on in the next volume is the CRC of that part's packed data, which for a
  // stored entry is its unpacked data too. The file is incomplete all the same.
  bool crcFailed = unpackedCrc != ~header.dataCrc || nextVolumeMissing;
  if (crcFailed) {
    ReportError(archiveName, LoadMessage(encrypted ? kMsgEncryptedCrcFailed : kMsgCrcFailed),
                entryName);
    errorState.SetCode(kExitBadCrc);
  }
  if (test || !writes) return;
  if (options.clearArchiveAttribute) header.attributes &= ~kAttrArchive;
  if (crcFailed && !options.keepBroken) return;  // the open output is deleted
  if (crcFailed) output.CutHere();
  output.ApplyTimes(options.modifiedTimeKind != 0 ? &header.modified : nullptr,
                    options.createdTimeKind != 0 ? &header.created : nullptr,
                    options.accessedTimeKind != 0 ? &header.accessed : nullptr);
  output.Close();
  output.SetAttributesByName(header.attributes);
  lastEntryDone = true;
}
