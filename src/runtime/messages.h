// The program's message texts, addressed by number. The engine and the Windows
// module share one table; a front end never invents its own wording for them.
#pragma once
#include "platform/base.h"

enum MessageId : int {
  kMsgSelectFolder = 100,
  kMsgExtracting = 101,            // "Extracting %s"
  kMsgSkipping = 102,              // "Skipping %s"
  kMsgUnexpectedEnd = 103,
  kMsgFileHeaderCorrupt = 104,     // "The file \"%s\" header is corrupt"
  kMsgCommentHeaderCorrupt = 105,
  kMsgCommentCorrupt = 106,
  kMsgNoMemory = 107,
  kMsgUnknownMethod = 108,         // "Unknown method in %s"
  kMsgCannotOpen = 109,            // "Cannot open %s"
  kMsgCannotCreate = 110,          // "Cannot create %s"
  kMsgCannotCreateFolder = 111,    // "Cannot create folder %s"
  kMsgEncryptedCrcFailed = 112,    // "CRC failed in the encrypted file %s (wrong password ?)"
  kMsgCrcFailed = 113,             // "CRC failed in %s"
  kMsgPackedCrcFailed = 114,       // "Packed data CRC failed in %s"
  kMsgWrongPassword = 115,         // "Wrong password for %s"
  kMsgWriteError = 116,            // "Write error in the file %s. Probably the disk is full"
  kMsgReadError = 117,             // "Read error in the file %s"
  kMsgCloseError = 118,
  kMsgVolumeAbsent = 119,
  kMsgBadArchive = 120,            // "The archive is either in unknown format or damaged"
  kMsgExtractingFrom = 121,        // "Extracting from %s"
  kMsgNextVolume = 123,
  kMsgArchiveHeaderCorrupt = 124,
  kMsgClose = 125,
  kMsgError = 126,
  kMsgErrorsEncountered = 127,
  kMsgBytes = 128,
  kMsgModifiedOn = 129,
  kMsgFolderNotAccessible = 130,
  kMsgFilesNotCreated = 131,
  kMsgFilesCorrupt = 132,
  kMsgAllFiles = 133,
  kMsgThroughLink = 140,           // "%s was not written: a folder on its path is a link"
  kMsgDeviceName = 141,            // "%s was not written: its name is the name of a device"
  kMsgPathTooLong = 142,           // "%s was not written: the path is too long"
  kMsgEmptyName = 143,             // "An entry without a usable name was skipped"
  kMsgSizeMismatch = 144,          // "%s is damaged: its size differs from its header"
  kMsgInterrupted = 145,           // "Interrupted: the run was stopped"
  kMsgNotNextVolume = 146,         // "%s is not the next volume of the archive"
  kMsgCommentTooLarge = 147,       // "The archive comment is larger than 1 MiB and was not read"
  kMsgServiceTooLarge = 148,       // "The service data %s are larger than 1 MiB and were not read"
  kMsgPasswordWrong = 163,         // final report of a run whose password decrypted nothing
  kMsgStagesSkipped = 164,         // "Shortcuts and the setup program were skipped: ..."
  kMsgCannotStart = 165,           // "Cannot start %s"
  kMsgHelpFirst = 150,             // 150..155: the default help text, in pieces
  kMsgHelpLast = 155,
  kMsgUsageSwitches = 160,         // /? and --help: the switches,
  kMsgUsageExitCodes = 161,        // the exit codes,
  kMsgUsageCaption = 162,          // and the box's caption
};

// Ids that callers request although the table has no text for them: they log
// nothing (an empty text makes LogError and ReportError write nothing).
enum SilentMessageId : int {
  kMsgSeekFailed = 516,
  kMsgNothingFound = 835,
  kMsgStreamFailed = 996,
  kMsgCharDevice = 1030,
  kMsgInvalidName = 1110,
  kMsgServiceCrc = 1135,
  kMsgServiceData1 = 1136,
  kMsgServiceData2 = 1137,
};

// The text of `id` (at most 255 characters; empty when the table has none),
// translated. The result lives in one of eight rotating buffers, so it stays valid
// until eight further calls.
const char* LoadMessage(int id);

// The untranslated text straight from the table, or null when there is none. The
// module reads it from its string table into one buffer that the next call reuses.
const char* MessageTableText(int id);

// The table in order: the text at `index` with its id in *id, or null past the
// end (the translation template lists every text).
const char* MessageTableEntry(size_t index, int* id);
