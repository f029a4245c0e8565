// Volume names and the change from one volume file to the next.
#include "archive/volume.h"

#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/prompts.h"
#include "archive/archive.h"
#include "extract/unpack_io.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Inserts `c` before `at`, keeping the name inside its kNameSize buffer (the last
// character is dropped when the buffer is full).
void InsertChar(char* name, char* at, char c) {
  size_t length = strlen(name);
  size_t tail = length - static_cast<size_t>(at - name);
  if (length + 1 >= kNameSize) tail--;
  memmove(at + 1, at, tail);
  at[0] = c;
  at[1 + tail] = 0;
}

void ReplaceFrom(char* name, char* at, const char* text) {
  size_t room = kNameSize - 1 - static_cast<size_t>(at - name);
  size_t length = strlen(text);
  if (length > room) length = room;
  memcpy(at, text, length);
  at[length] = 0;
}

}  // namespace

char* VolumeNumberPos(char* name) {
  char* last = name + strlen(name);
  if (last == name) return name;
  last--;
  while (last > name && !IsDigitChar(*last)) last--;
  char* scan = last;
  while (scan > name && IsDigitChar(*scan)) scan--;
  while (scan > name && *scan != '.') {
    if (IsDigitChar(*scan)) {
      // name.part1of3.quz: a second number left of the last one, both after the
      // first dot of the name part, is the volume number.
      char* dot = FindCharMb(NameStart(name), '.');
      if (dot != nullptr && dot < scan) return scan;
      break;
    }
    scan--;
  }
  return last;
}

void FollowingVolumeName(char* name, bool oldNaming) {
  char* dot = ExtensionOf(name);
  if (dot == nullptr) {
    ReplaceFrom(name, name + strlen(name), ".quz");
    dot = ExtensionOf(name);
    if (dot == nullptr) return;  // no room left for an extension
  }
  if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0)
    ReplaceFrom(name, dot + 1, "quz");

  if (!oldNaming) {
    char* digit = VolumeNumberPos(name);
    for (;;) {
      if (*digit != '9') {
        (*digit)++;
        break;
      }
      *digit = '0';
      if (digit == name || !IsDigitChar(digit[-1])) {
        InsertChar(name, digit, '1');
        break;
      }
      digit--;
    }
    return;
  }

  char* ext = dot + 1;
  if (strlen(ext) < 3 || !IsDigitChar(ext[1]) || !IsDigitChar(ext[2])) {
    ReplaceFrom(name, ext + 1, "00");
    return;
  }
  for (char* p = ext + 2;; p--) {
    if (p == ext) {
      // The letter goes up like a character (q to r); only a leading 9 that
      // overflows turns into a letter.
      if (*p == '9')
        *p = 'A';
      else
        (*p)++;
      break;
    }
    if (*p != '9') {
      (*p)++;
      break;
    }
    *p = '0';
  }
}

// The wide twin of the next volume: the tail that changed in the narrow name
// (from the character before the volume number on) replaces the corresponding
// tail of the current wide name, so characters outside the ANSI code page in the
// unchanged part survive. The replaced length is that of the old narrow tail, not
// the new one: setup.part9 -> setup.part10 grows by one character.
void FollowingVolumeWideName(const char* oldNarrow, char* nextNarrow, WChar* wide) {
  char* tail = VolumeNumberPos(nextNarrow);
  while (tail > nextNarrow && IsDigitChar(tail[-1])) tail--;
  if (tail > nextNarrow) tail--;
  size_t prefix = static_cast<size_t>(tail - nextNarrow);
  size_t common = 0;
  while (common < prefix && oldNarrow[common] != 0 && oldNarrow[common] == nextNarrow[common])
    common++;
  size_t oldTail = strlen(oldNarrow) - common;
  size_t wideLength = WideLength(wide);
  if (wideLength < oldTail) {
    wide[0] = 0;  // the names do not correspond: use the narrow name alone
    return;
  }
  WChar* at = wide + (wideLength - oldTail);
  size_t capacity = kWideNameSize - 1 - static_cast<size_t>(at - wide);
  AnsiToWide(nextNarrow + common, at, capacity);
  wide[kWideNameSize - 1] = 0;
}

bool SwitchToNextVolume(Archive& archive, UnpackIO* io, char command, bool* foundOut) {
  (void)command;
  if (foundOut != nullptr) *foundOut = false;
  const uint8_t interruptedType = archive.lastBlockType;
  const bool wasService = interruptedType == kServiceBlock;
  const FileHeader& oldHeader =
      wasService ? static_cast<const FileHeader&>(archive.serviceHeader) : archive.fileHeader;
  const bool split = (interruptedType == kFileBlock || wasService) &&
                     (oldHeader.flags & SplitAfterFlag) != 0;
  // The stored CRC of a piece that goes on in the next volume covers its packed
  // bytes; a mismatch is only reported, the unpacked CRC decides.
  if (io != nullptr && split && oldHeader.unpackVersion >= 20 &&
      oldHeader.dataCrc != 0xFFFFFFFFu && ~io->packedCrc != oldHeader.dataCrc)
    ReportError(archive.name, LoadMessage(kMsgPackedCrcFailed), oldHeader.name);

  const int64_t position = archive.Tell();
  archive.Close();

  char current[kNameSize];
  WChar currentWide[kWideNameSize];
  memcpy(current, archive.name, sizeof(current));
  memcpy(currentWide, archive.wideName, sizeof(currentWide));
  current[kNameSize - 1] = 0;
  currentWide[kWideNameSize - 1] = 0;

  char next[kNameSize];
  WChar nextWide[kWideNameSize];
  memcpy(next, current, sizeof(next));
  FollowingVolumeName(next, (archive.mainHeader.flags & NewNamingFlag) == 0);
  nextWide[0] = 0;
  if (currentWide[0] != 0) {
    memcpy(nextWide, currentWide, sizeof(nextWide));
    FollowingVolumeWideName(current, next, nextWide);
  }

  bool triedOldNaming = false;
  while (!archive.Open(next, nextWide, false, false)) {
    if (!triedOldNaming) {
      triedOldNaming = true;
      char alternative[kNameSize];
      memcpy(alternative, current, sizeof(alternative));
      FollowingVolumeName(alternative, true);
      if (archive.Open(alternative, nullptr, false, false)) {
        memcpy(next, alternative, sizeof(next));
        nextWide[0] = 0;
        break;
      }
    }
    if (!AskNextVolume(next)) {
      ReportError(current, "%s", LoadMessage(kMsgVolumeAbsent));
      archive.Open(current, currentWide, false, false);
      archive.Seek(position, 0);
      return false;
    }
    next[kNameSize - 1] = 0;
    nextWide[0] = 0;
  }

  archive.CheckOrFail(true);
  // A file that only happens to carry the next part's name is not taken for it.
  if ((archive.mainHeader.flags & VolumeFlag) == 0) {
    ReportError(current, LoadMessage(kMsgNotNextVolume), archive.name);
    archive.Close();
    archive.Open(current, currentWide, false, false);
    archive.Seek(position, 0);
    if (io != nullptr) io->nextVolumeMissing = true;
    return false;
  }
  OnVolumeStart(archive.name);

  bool found;
  if (split)
    found = archive.FindBlockOfType(interruptedType) != 0;
  else
    found = archive.ReadNextHeader() != 0;

  if (foundOut != nullptr) *foundOut = found;
  if (found && archive.lastBlockType == kFileBlock) {
    archive.NormalizeAttributes();
    archive.Seek(archive.nextOffset - static_cast<int64_t>(archive.fileHeader.fullPackedSize), 0);
  }

  if (io != nullptr) {
    if (interruptedType == kEndBlock) {
      io->continueInNextVolume = false;
    } else if (!found) {
      // No continuation in this volume: nothing more to read for the entry, so
      // neither stale sizes nor the bytes after the main header are taken as data.
      io->continueInNextVolume = false;
      io->packedLeft = 0;
    } else {
      const FileHeader& header = archive.lastBlockType == kServiceBlock
                                     ? static_cast<const FileHeader&>(archive.serviceHeader)
                                     : archive.fileHeader;
      io->continueInNextVolume = (header.flags & SplitAfterFlag) != 0;
      io->packedLeft = static_cast<int64_t>(header.fullPackedSize);
    }
    io->archiveSize = archive.Length();
    io->packedRead = 0;
    io->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
