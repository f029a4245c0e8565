// The steps of one selected entry once its output name is known: a folder is
// created, a file's data run through the pipeline into the output, the CRC is
// checked, and times and attributes are applied.
#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "archive/archive.h"
#include "extract/extract.h"
#include "platform/unix_mode.h"
#include "extract/output_file.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/version.h"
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
    // Only a folder made here: the permissions of one the user had are theirs.
    RestoreUnixMode(destinationName, wide, recordedUnixMode, true);
  } else if (existed) {
    // A folder that was there before keeps its attributes: an archive must not
    // make the user's own folder hidden, system or read-only without asking.
    lastEntryDone = true;
  } else {
    ReportError(archiveName, LoadMessage(kMsgCannotCreateFolder), destinationName);
    errorState.SetCode(kExitCreateFailed);
  }
  if (lastEntryDone) {
    written++;
    SetPathTimes(destinationName, wide, options.modifiedTimeKind != 0 ? &header.modified : nullptr,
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
        // (Not for a long path: its narrow twin is cut, another file's name.)
        if (!narrowCut && !IsValidName(destinationName)) {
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
    // A device or pipe under the output's name would be replaced by the new file
    // (as root, /dev/null itself): the run ends as a write to it would.
    bool wideTarget = wideDestinationName[0] != 0 && IsNtPlatform();
    if (!test && options.command != 'P' && output.IsOpen() &&
        (wideTarget ? OsIsDeviceOrPipeW(wideDestinationName)
                    : OsIsDeviceOrPipeA(destinationName))) {
      ReportError(archiveName, LoadMessage(kMsgCharDevice), destinationName);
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
  // and more from an archive that cannot even hold the packed data). The reserved
  // length is cut back to what was decoded below.
  if (!test && output.IsOpen() && !archive.headerDamaged &&
      header.fullUnpackedSize / 2048 < header.fullPackedSize &&
      (header.fullUnpackedSize < 100000000 ||
       static_cast<uint64_t>(archive.Length()) > header.fullPackedSize))
    output.PresetLength(unpackedSize);

  // The temporary output is deleted when it goes out of scope uncommitted: after
  // a failed check (unless broken files are kept, which commits it below) and
  // when the run stops half-way.
  output.createdHere = true;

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
  // Data that end before the size the header gives are damaged even when their
  // CRC matches (a stored entry declared larger than its data). A header of
  // unknown size promises no length.
  bool sizeKnown = header.fullUnpackedSize != kUnknownUnpackedSize;
  bool sizeDiffers = sizeKnown && !nextVolumeMissing && unpackedWritten != unpackedSize;
  if (runState.cancelState != kRunning && (crcFailed || sizeDiffers)) {
    // Cut short by the user (Cancel, or the next volume declined): the data are
    // not damaged, only unfinished. The output is dropped all the same.
    return;
  }
  if (encrypted) {
    if (crcFailed) encryptedFailed++;
    else encryptedPassed++;
  }
  if (crcFailed) {
    // Until one encrypted entry has passed, a failure is most likely the
    // password; with it every further entry fails too, and saying so once is
    // enough.
    if (!encrypted || encryptedPassed > 0 || encryptedFailed == 1)
      ReportError(archiveName, LoadMessage(encrypted ? kMsgEncryptedCrcFailed : kMsgCrcFailed),
                  entryName);
    errorState.SetCode(kExitBadCrc);
  } else if (sizeDiffers) {
    ReportError(archiveName, LoadMessage(kMsgSizeMismatch), entryName);
    errorState.SetCode(kExitBadCrc);
    crcFailed = true;
  }
  if (test || !writes) return;
  if (options.clearArchiveAttribute) header.attributes &= ~kAttrArchive;
  if (crcFailed && !options.keepBroken) return;  // the open output is deleted
  // A length reserved up front and not filled is cut back (a broken entry kept).
  if (output.IsOpen() && output.Tell() != output.Length()) output.CutHere();
  output.ApplyTimes(options.modifiedTimeKind != 0 ? &header.modified : nullptr,
                    options.createdTimeKind != 0 ? &header.created : nullptr,
                    options.accessedTimeKind != 0 ? &header.accessed : nullptr);
  // The recorded permissions go on the open output while it still has its
  // private temporary name: it is never readable wider than recorded, and no
  // name is followed to set them.
  output.SetFinalAttributes(header.attributes, recordedUnixMode);
  // Only now, with the data checked, does the output take its name, replacing
  // the file that the user agreed to replace.
  if (!output.Commit()) {
    ReportCreateFailed(archiveName, destinationName);
    errorState.SetCode(kExitCreateFailed);
    return;
  }
  written++;
  lastEntryDone = true;
}
