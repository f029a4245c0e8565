// One walk over the blocks of an archive, shared by extraction, testing and the
// listing, so that a listing shows exactly the entries an extraction meets. The
// walk decides, in one place, what the format makes of odd block sequences:
// volume labels (whose data area is read as further headers), the closing marks
// (blocks 0x76 and 0x79 and the service block "AV", after which the file headers
// of the same volume end the archive), unknown blocks, the change to the next
// volume at an end block or after a split entry, and where the walk goes on after
// each entry.
//
//   BlockWalk walk(archive, options, command, &continueFlag);
//   for (;;) {
//     WalkStep step = walk.Next();
//     if (step == WalkStep::kEntry) { ...handle walk.Entry()...; walk.PassEntry(); }
//     else if (step != WalkStep::kService && step != WalkStep::kVolumeLabel) break;
//   }
#pragma once
#include "platform/base.h"

class Archive;
struct ExtractOptions;

enum class WalkStep {
  kEntry,        // a file header that extraction handles (Entry() describes it)
  kService,      // a service block; the walk moves past it on the next call
  kVolumeLabel,  // a volume label: nothing is extracted, and the next header is read
                 // right after this one, from what would be its data area
  kClosed,       // a file header after a closing mark in the same volume: the
                 // archive ends here, whatever follows
  kAllFound,     // every mask named one entry exactly and each was found: the
                 // archive ends here
  kEnd,          // the end block of the last volume, nothing more to read, or a
                 // next volume that could not be opened (exit code 1 recorded)
};

// What becomes of an entry's data area.
enum class EntryData {
  kSkipped,  // not read (an entry no mask selects, outside a solid archive)
  kRead,     // read through the pipeline: selected, or decoded to keep a solid
             // stream in step; the walk goes on after the entry's last piece
  kHeaders,  // a folder entry that is handled: nothing skips its data area, so the
             // next header is read where its data start
};

struct WalkEntry {
  // The name the entry is written under: OEM converted to ANSI, the Unicode name
  // where the archive gave one and it converts, made safe (no drive, root or
  // "..", '\' between folders), and the version suffix cut where the options
  // take one version. Masks are matched against this name.
  char name[kNameSize] = {};
  // The wide twin, made safe the same way; empty when the archive gave none.
  WChar wideName[kWideNameSize] = {};
  bool wideInUse = false;  // the archive gave a Unicode name
  bool selected = false;
  bool exact = false;      // the first matching mask equals the name
  int maskPosition = 0;    // 1-based position of the first matching file mask, or 0
  EntryData data = EntryData::kSkipped;
};

class BlockWalk {
 public:
  // `continueFlag` holds whether the current entry goes on in the next volume; the
  // extractor's data pipeline shares it and updates it as it crosses volumes.
  // `command` is the run's command character, for the volume change's log line.
  BlockWalk(Archive& archive, ExtractOptions& options, char command, bool* continueFlag);
  BlockWalk(const BlockWalk&) = delete;
  BlockWalk& operator=(const BlockWalk&) = delete;

  WalkStep Next();
  // The entry of the last kEntry step; extraction may cut its names further.
  WalkEntry& Entry() { return entry; }

  // After an entry whose data were read (as far as the pipeline got): when the
  // current piece goes on in the next volume, opens that volume and makes the
  // continuation piece current, as the pipeline does. True when a piece became
  // current; false when there is none, or the volume is missing (the walk then
  // ends, with exit code 1).
  bool FollowPiece();
  // Moves past the current entry: past its data area, or past its last piece
  // when it was read (following the pieces the pipeline did not reach); nothing
  // for a folder whose data area is read as headers.
  void PassEntry();

  // What made the closing mark, for the listing ("block 0x76", "service block AV").
  const char* ClosingReason() const { return closingReason; }

 private:
  WalkStep FileStep();
  // Opens the next volume; false, with exit code 1 and the walk ended, when it is
  // missing.
  bool ChangeVolume(bool* found);

  Archive& archive;
  ExtractOptions& options;
  char command;
  bool* continueFlag;
  WalkEntry entry;
  bool closingMark = false;
  const char* closingReason = "";
  bool moveAfterService = false;
  bool ended = false;
  uint32_t matched = 0;   // selected file entries
  bool allExact = true;   // every selected entry matched its mask exactly
};

// Moves to the next block, or to the end of the file when a damaged size puts the
// next block beyond it: the following read then finds nothing and reports the
// unexpected end, where a seek that far could fail by itself and end the run.
void MoveToNextBlockWithin(Archive& archive);
