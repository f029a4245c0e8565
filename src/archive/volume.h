// Volumes: the two naming schemes and the change to the next volume file.
#pragma once
#include "platform/base.h"

class Archive;
class UnpackIO;

// Rewrites `name` (kNameSize bytes) in place into the name of the following volume.
// New naming: the part number inside the name goes up (setup.part9.quz becomes
// setup.part10.quz). Old naming: the extension becomes q00, q01, ... q99, r00.
// A first volume named .exe or .sfx continues as if it were .quz.
void FollowingVolumeName(char* name, bool oldNaming);

// The wide twin of the following volume's name: `wide` (kWideNameSize units) holds
// the current volume's wide name; `oldNarrow` is the current narrow name and
// `nextNarrow` the following one (FollowingVolumeName). The changed tail is replaced
// and the rest kept, so characters outside the ANSI code page survive. `wide` is
// emptied when the two names do not correspond.
void FollowingVolumeWideName(const char* oldNarrow, char* nextNarrow, WChar* wide);

// The last digit of the volume number in `name` (for name.part1of3.quz the 1).
char* VolumeNumberPos(char* name);

// Called when an entry's packed data (or the archive) continues in the next volume.
// Checks the packed-data CRC of the piece read through `io` (message 114 on a
// mismatch), opens the following volume (asking the user while it is missing),
// checks it, finds the continuation block and re-primes `io` for the new piece.
// Returns false when the user gave up: message 119 is logged and the previous
// volume is open again at its old position. `io` may be null; `command` is the
// extraction command character, used for the log line only. `found`, when given,
// tells whether a block was read in the new volume (the continuation of a split
// block, or the volume's first header); without one the archive's current
// records still describe the previous volume.
bool SwitchToNextVolume(Archive& archive, UnpackIO* io, char command, bool* found = nullptr);
