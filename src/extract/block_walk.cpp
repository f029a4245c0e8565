#include "extract/block_walk.h"

#include "archive/archive.h"
#include "archive/volume.h"
#include "extract/extract.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wildcard.h"
#include "runtime/error_state.h"

namespace {

// Block types that end the archive for the file headers after them in the same
// volume (as does a service block named "AV").
constexpr uint8_t kClosingBlockA = 0x76;
constexpr uint8_t kClosingBlockB = 0x79;

}  // namespace

void MoveToNextBlockWithin(Archive& archive) {
  if (archive.nextOffset > archive.Length())
    archive.Seek(0, kFileEnd);
  else
    archive.MoveToNextBlock();
}

BlockWalk::BlockWalk(Archive& archive, ExtractOptions& options, char command, bool* continueFlag)
    : archive(archive), options(options), command(command), continueFlag(continueFlag) {
  *continueFlag = false;
}

bool BlockWalk::ChangeVolume(bool* found) {
  if (SwitchToNextVolume(archive, nullptr, command, found)) return true;
  // The walk stops short of the set's end: not a success.
  errorState.SetCode(kExitWarning);
  ended = true;
  return false;
}

WalkStep BlockWalk::Next() {
  if (moveAfterService) {
    moveAfterService = false;
    // Reading the service data may have ended with the archive closed.
    if (archive.IsOpen()) MoveToNextBlockWithin(archive);
  }
  for (;;) {
    if (ended || !archive.IsOpen()) return WalkStep::kEnd;
    if (archive.ReadNextHeader() == 0) {
      // Nothing more in this volume; the entry before goes on in the next one.
      if (!*continueFlag || !archive.IsOpen()) return WalkStep::kEnd;
      bool found = false;
      if (!ChangeVolume(&found)) return WalkStep::kEnd;
      closingMark = false;
      if (!found) {
        // The records still describe the previous volume: read on from here.
        *continueFlag = false;
        continue;
      }
    }
    switch (archive.lastBlockType) {
      case kFileBlock:
        return FileStep();
      case kClosingBlockA:
      case kClosingBlockB:
        closingMark = true;
        closingReason = archive.lastBlockType == kClosingBlockA ? "block 0x76" : "block 0x79";
        MoveToNextBlockWithin(archive);
        continue;
      case kServiceBlock:
        if (StrEqual(archive.serviceHeader.name, "AV") == 0) {
          closingMark = true;
          closingReason = "service block AV";
        }
        moveAfterService = true;
        return WalkStep::kService;
      case kEndBlock:
        if ((archive.endHeader.flags & NextVolumeFlag) == 0) return WalkStep::kEnd;
        if (!ChangeVolume(nullptr)) return WalkStep::kEnd;
        closingMark = false;
        // The first header of the new volume is read again.
        archive.Seek(archive.headerOffset, kFileBegin);
        continue;
      default:
        MoveToNextBlockWithin(archive);
        continue;
    }
  }
}

WalkStep BlockWalk::FileStep() {
  if (closingMark) return WalkStep::kClosed;
  if (!options.keepScanning && matched >= options.fileMasks.Count() && allExact)
    return WalkStep::kAllFound;

  FileHeader& header = archive.fileHeader;
  OemToAnsi(header.name, header.name);
  CopyTruncated(entry.name, header.name, sizeof(entry.name));
  entry.wideName[0] = 0;
  entry.wideInUse = (header.flags & UnicodeNameFlag) != 0;
  if (entry.wideInUse) {
    WideSafeEntryPath(header.wideName, entry.wideName);
    char converted[kNameSize];
    if (WideToAnsi(entry.wideName, converted, sizeof(converted)) && IsValidName(converted))
      CopyTruncated(entry.name, converted, sizeof(entry.name));
  }
  SafeEntryPath(entry.name, entry.name);

  // The masks see the name the entry is written under: a stored "doc\..\x"
  // is written as "x", so the member "doc" must not take it, and "-x doc\*"
  // has nothing of it to leave out.
  entry.exact = false;
  entry.maskPosition =
      IsEntrySelected(options, entry.name, entry.wideName, &entry.exact, kMatchExtract);
  entry.selected = entry.maskPosition != 0;
  if (entry.selected && !entry.exact) allExact = false;

  // Not an entry; the next header follows right after this one.
  if (archive.IsVolumeLabel()) return WalkStep::kVolumeLabel;

  if ((header.flags & VersionedFlag) != 0) {
    if (!(options.version == 1 || entry.exact)) {
      if (options.version == 0) {
        entry.selected = false;
      } else if (static_cast<int32_t>(ParseVersionSuffix(entry.name, entry.wideName, false)) ==
                 options.version - 1) {
        ParseVersionSuffix(entry.name, entry.wideName, true);
      } else {
        entry.selected = false;
      }
    }
  } else if (!archive.IsFolderEntry() && options.version >= 2) {
    entry.selected = false;
  }

  if (entry.selected || archive.solid)
    entry.data = archive.IsFolderEntry() ? EntryData::kHeaders : EntryData::kRead;
  else
    entry.data = EntryData::kSkipped;
  if (entry.selected && !archive.IsFolderEntry()) matched++;

  *continueFlag = (header.flags & SplitAfterFlag) != 0;
  // Unsigned: a hostile packed size must not make the subtraction overflow.
  uint64_t dataStart = static_cast<uint64_t>(archive.nextOffset) - header.fullPackedSize;
  archive.Seek(static_cast<int64_t>(dataStart), kFileBegin);
  return WalkStep::kEntry;
}

bool BlockWalk::FollowPiece() {
  if (ended || !*continueFlag || !archive.IsOpen()) return false;
  *continueFlag = false;
  bool found = false;
  if (!ChangeVolume(&found)) return false;
  if (!found || archive.lastBlockType != kFileBlock) return false;
  *continueFlag = (archive.fileHeader.flags & SplitAfterFlag) != 0;
  return true;
}

void BlockWalk::PassEntry() {
  if (entry.data == EntryData::kHeaders) return;
  // Whether its data were read to the end or not, an entry's pieces are its own:
  // the walk goes on after the last one, as it does when the pipeline read them
  // all. (Going on in this volume instead would meet whatever follows a split
  // piece only when the data happened not to be read.)
  if (entry.data == EntryData::kRead) {
    while (FollowPiece()) {
    }
  }
  if (!ended && archive.IsOpen()) MoveToNextBlockWithin(archive);
}
