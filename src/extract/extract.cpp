// The extraction loop: archives, blocks, and the per-entry decisions (selection,
// versions, output names, freshen/update, method) before the data steps.
#include "extract/extract.h"

#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/prompts.h"
#include "runtime/run_state.h"
#include "archive/archive.h"
#include "archive/volume.h"
#include "crypt/secure_wipe.h"
#include "extract/metadata.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wildcard.h"
#include "unpack/unpacker.h"

namespace {

bool IsDriveLetter(char c) {
  char upper = UpperOemChar(c);
  return upper >= 'A' && upper <= 'Z';
}

}  // namespace

Extractor::Extractor() {
  // The 4 MB window is allocated and zeroed by the first compressed entry: a run
  // of stored entries never touches it (zeroing it up front cost a thousand page
  // faults, 3% of a 1 GiB stored extraction).
  decoder = NewObject<Unpacker>(static_cast<UnpackStream*>(this));
}

Extractor::~Extractor() {
  DeleteObject(decoder);
  SecureWipe(password, sizeof(password));
}

void Extractor::ExtractArchives(ExtractOptions& options) {
  BuildCrcTable();
  passwordRefused = false;
  command = options.command;
  // Names are checked for links below the destination before each entry is
  // written; the system then keeps every change inside it, so that a folder
  // swapped for a link after the check cannot take the file elsewhere.
  bool confined = (options.command == 'E' || options.command == 'X') &&
                  !(options.command == 'X' && options.pathMode == kPathsAbsolute);
  if (confined)
    OsSetWriteRoot(options.destination,
                   options.wideDestination[0] != 0 ? options.wideDestination : nullptr);
  // Ended however the run ends, also by a fatal stop that unwinds.
  struct WriteRootGuard {
    bool set;
    ~WriteRootGuard() {
      if (set) OsSetWriteRoot(nullptr, nullptr);
    }
  } guard{confined};
  options.archiveNames.RewindList();
  while (options.archiveNames.CopyNextString(archiveName, wideArchiveName, kNameSize)) {
    // A password typed for one archive's encrypted headers does not carry over.
    WChar savedPassword[kPasswordSize];
    memcpy(savedPassword, options.password, sizeof(savedPassword));
    ExtractArchive(options);
    memcpy(options.password, savedPassword, sizeof(savedPassword));
    SecureWipe(savedPassword, sizeof(savedPassword));
  }
  if (processed == 0 && options.command != 'I') {
    if (!passwordRefused) ReportError(archiveName, LoadMessage(kMsgNothingFound));
    // A declined password prompt or a Cancel before the first entry is the user
    // stopping the run: record that first,
    // or the warning below would make a cancelled run look like a damaged one.
    if (passwordRefused || runState.cancelState != kRunning) errorState.SetCode(kExitCancelled);
    errorState.SetCode(kExitWarning);
  }
}

void Extractor::ExtractArchive(ExtractOptions& options) {
  Archive archive(&options);
  const WChar* wideArchive = wideArchiveName[0] != 0 ? wideArchiveName : nullptr;
  if (!archive.OpenOrReport(archiveName, wideArchive)) {
    errorState.SetCode(kExitOpenFailed);
    return;
  }
  if (!archive.OpenAsArchive(true)) {
    ReportError(archiveName, "%s", LoadMessage(kMsgBadArchive));
    if (HasExtension(archiveName, "quz")) errorState.SetCode(kExitWarning);
    return;
  }
  if (!archive.IsOpen()) return;

  archiveSize = archive.Length();
  if (options.password[0] != 0) CopyTruncatedWide(password, options.password, kPasswordSize);
  lastEntryDone = false;
  if (options.command == 'T' || options.command == 'I') options.test = true;
  encryptedPassed = 0;
  encryptedFailed = 0;

  BlockWalk walk(archive, options, command, &continueInNextVolume);
  for (;;) {
    WalkStep step = walk.Next();
    if (step == WalkStep::kService) {
      if (lastEntryDone) {
        ApplyServiceData(options, archive, destinationName,
                         wideDestinationName[0] != 0 ? wideDestinationName : nullptr);
      }
      continue;
    }
    lastEntryDone = false;
    if (step == WalkStep::kVolumeLabel) continue;
    if (step != WalkStep::kEntry || !ProcessFileHeader(options, archive, walk)) break;
  }
  if (encryptedFailed > 0 && encryptedPassed == 0) passwordWrong = true;
  source = nullptr;
  destination = nullptr;
}

bool Extractor::ProcessFileHeader(ExtractOptions& options, Archive& archive, BlockWalk& walk) {
  FileHeader& header = archive.fileHeader;
  WalkEntry& entry = walk.Entry();
  CopyTruncated(entryName, entry.name, sizeof(entryName));
  CopyTruncatedWide(wideEntryName, entry.wideName, kWideNameSize);

  // Normalizing replaces a Unix host's mode; it is kept for the permission bits.
  recordedUnixMode = header.hostSystem == 3 ? header.attributes : 0;
  archive.NormalizeAttributes();
  nextVolumeMissing = false;

  const bool selected = entry.selected;
  bool solidSkip = false;
  bool mayWrite = false;
  if (entry.data != EntryData::kSkipped) {
    if (!selected) solidSkip = true;
    if (!OnFileStart(entryName, solidSkip)) return false;

    if ((header.flags & EncryptedFlag) != 0 && password[0] == 0) {
      if (!AskPassword(1, entryName, password, kPasswordSize)) {
        LogError(nullptr);
        LogError(LoadMessage(kMsgWrongPassword), entryName);
        passwordRefused = true;
        return false;
      }
    }

    BuildDestinationNames(options, entry.wideInUse);

    mayWrite = !solidSkip && (header.flags & SplitBeforeFlag) == 0;
    if ((options.freshen || options.update) &&
        (options.command == 'E' || options.command == 'X')) {
      FoundEntry existing;
      const WChar* wide = wideDestinationName[0] != 0 ? wideDestinationName : nullptr;
      if (LookupPath(destinationName, wide, &existing)) {
        if (existing.modified.IsLaterOrEqual(header.modified)) mayWrite = false;
      } else if (options.freshen) {
        mayWrite = false;
      }
    }
    if (!(header.unpackVersion == 29 || header.unpackVersion == 36 ||
          header.method == kMethodStored)) {
      ReportError(archiveName, LoadMessage(kMsgUnknownMethod), entryName);
      mayWrite = false;
      errorState.SetCode(kExitWarning);
    }

    if (mayWrite && !options.test && (options.command == 'E' || options.command == 'X') &&
        !OutputNameAllowed(options, archive.IsFolderEntry()))
      mayWrite = false;

    if (entry.data == EntryData::kHeaders) return ExtractFolder(options, archive, mayWrite, solidSkip);
    ExtractData(options, archive, mayWrite, solidSkip);
  }

  // After every file entry, also one that was not selected.
  if (nextVolumeMissing || !archive.IsOpen()) return false;
  walk.PassEntry();
  return true;
}

void Extractor::BuildDestinationNames(ExtractOptions& options, bool wideInUse) {
  bool namesOnly = options.command == 'E' || options.pathMode == kPathsNone;
  // Absolute paths: the archive stored "C:\dir" as "C_\dir"; only when the
  // operator asked for it with 'X' and path mode 5.
  bool absolute = options.pathMode == kPathsAbsolute && options.command == 'X';
  absolutePath = absolute;
  destinationTooLong = false;

  const char* part = namesOnly ? NameStart(entryName) : entryName;
  destinationPrefix = absolute ? 0 : StrLength(options.destination);
  narrowCut = destinationPrefix + StrLength(part) >= sizeof(destinationName);
  // Where the system takes long paths, a path past 1023 characters is written
  // through its wide form, which is then always made; elsewhere it is refused.
  const bool longPaths = OsHasLongPaths() && !absolute;
  if (narrowCut) {
    if (longPaths) wideInUse = true;
    else destinationTooLong = true;
  }
  if (absolute)
    CopyTruncated(destinationName, part, sizeof(destinationName));
  else
    FormatStringN(destinationName, sizeof(destinationName), "%s%s", options.destination, part);
  if (absolute && destinationName[0] != 0 && destinationName[1] == '_' &&
      IsSeparator(destinationName[2]) && IsDriveLetter(destinationName[0]))
    destinationName[1] = ':';

  wideDestinationName[0] = 0;
  wideDestinationPrefix = 0;
  if (!wideInUse) return;
  const size_t wideSize = longPaths ? kLongWideNameSize : kWideNameSize;
  size_t used = 0;
  if (!absolute) {
    if (options.wideDestination[0] != 0)
      CopyTruncatedWide(wideDestinationName, options.wideDestination, kWideNameSize);
    else
      AnsiToWide(options.destination, wideDestinationName, kWideNameSize);
    used = WideLength(wideDestinationName);
  }
  wideDestinationPrefix = used;
  WChar convertedPart[kWideNameSize];
  const WChar* widePart = namesOnly ? WideNameStart(wideEntryName) : wideEntryName;
  if (wideEntryName[0] == 0) {
    // No Unicode name in the archive: the wide form of the narrow one.
    if (!AnsiToWide(part, convertedPart, kWideNameSize)) destinationTooLong = true;
    widePart = convertedPart;
  }
  if (used + WideLength(widePart) >= wideSize) destinationTooLong = true;
  CopyTruncatedWide(wideDestinationName + used, widePart, wideSize - used);
  if (absolute && wideDestinationName[0] != 0 && wideDestinationName[1] == '_' &&
      IsSeparator(wideDestinationName[2]))
    wideDestinationName[1] = ':';
}

bool Extractor::OutputNameAllowed(ExtractOptions& options, bool folder) {
  const WChar* wide = wideDestinationName[0] != 0 ? wideDestinationName : nullptr;
  // ".." and names made only of separators and dots are left with nothing: the
  // output would be the destination folder itself.
  bool namesOnly = options.command == 'E' || options.pathMode == kPathsNone;
  const char* part = namesOnly ? NameStart(entryName) : entryName;
  if (part[0] == 0) {
    ReportError(archiveName, "%s", LoadMessage(kMsgEmptyName));
    errorState.SetCode(kExitWarning);
    return false;
  }
  int refusal = 0;
  // A cut name would be another file's name.
  if (destinationTooLong)
    refusal = kMsgPathTooLong;
  else if (OsHasDeviceNames() && (IsDeviceName(destinationName) ||
                                  (wide != nullptr && IsDeviceName(wide))))
    refusal = kMsgDeviceName;
  // A link below the destination would take the output somewhere else. A file
  // may replace a link of its own name (the link goes, its target stays); a
  // folder would be entered through it.
  else if (!absolutePath && PathCrossesLink(destinationName, destinationPrefix, wide,
                                            wideDestinationPrefix, folder))
    refusal = kMsgThroughLink;
  if (refusal == 0) return true;
  ReportError(archiveName, LoadMessage(refusal), destinationName);
  errorState.SetCode(kExitCreateFailed);
  return false;
}
