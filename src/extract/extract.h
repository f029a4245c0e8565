// The extraction command: opens each archive of the options, walks its blocks,
// selects entries by mask, builds safe output names, creates folders and files
// under the overwrite policy, runs the data through the pipeline and the decoder,
// checks the CRC and applies times, attributes and service data.
//
// Callers: the Windows module (install and silent modes) and the quz tool
// (`quz x`, `quz t`). Both construct ExtractOptions, fill what they need, and run
//   Extractor extractor;
//   extractor.ExtractArchives(options);
// then read errorState.code. Fatal conditions end the process through
// errorState.Fail and never come back.
#pragma once
#include "extract/block_walk.h"
#include "extract/string_list.h"
#include "extract/unpack_io.h"
#include "platform/base.h"

class Unpacker;
class Archive;

enum OverwriteMode : int32_t {
  kOverwriteAsk = 0,
  kOverwriteAll = 1,
  kOverwriteSkipAll = 2,
  kOverwriteRename = 3,  // "name(n).ext"
};

enum PathMode : int32_t {
  kPathsFull = 0,       // full relative paths
  kPathsNone = 2,       // name part only
  kPathsAbsolute = 5,   // with command 'X': no destination prefix, "C_\" back to "C:\"
};

struct ExtractOptions {
  // Folder prefix put before every entry path; empty means the current folder.
  // Include the trailing separator.
  char destination[kNameSize] = {};
  // Wide twin; when empty the narrow one converted is used.
  WChar wideDestination[kWideNameSize] = {};
  // Password for encrypted headers and data (the -p switch), UTF-16.
  WChar password[kPasswordSize] = {};
  int32_t overwriteMode = kOverwriteAsk;  // OverwriteMode; 'A' at the prompt sets All
  bool clearArchiveAttribute = false;     // drop attribute bit 0x20
  bool freshen = false;                   // only replace existing, older files
  bool update = false;                    // replace older files, create missing ones
  int32_t pathMode = kPathsFull;          // PathMode
  bool keepScanning = false;              // do not stop when every mask found its entry
  bool restoreSecurity = false;           // apply "ACL" service data
  bool keepBroken = false;                // keep an output whose CRC failed
  bool test = false;                      // check entries, write nothing
  bool shareWrite = false;                // open archives allowing other writers
  // 0 ignore versioned entries, 1 take all versions, n >= 2 only version n - 1.
  int32_t version = 0;
  // Non-zero: apply that time from the header to the output.
  int32_t modifiedTimeKind = 4;
  int32_t createdTimeKind = 0;
  int32_t accessedTimeKind = 0;
  // 'X' extract with paths, 'E' names only, 'T' test, 'I' test quietly (no
  // warning when nothing was found), 'P' no folders and no device check.
  char command = 0;
  StringList fileMasks;
  StringList excludeMasks;
  StringList includeOnlyMasks;  // when not empty an entry must match one of them
  StringList archiveNames;
};

class Extractor : public UnpackIO {
 public:
  Extractor();
  ~Extractor() override;

  // The whole command over every archive name of the options.
  void ExtractArchives(ExtractOptions& options);

  // Files and folders handled in the whole run (extracted, tested or created).
  uint32_t Processed() const { return processed; }
  // Files written and folders made or found, in the whole run.
  uint32_t Written() const { return written; }
  // An archive had encrypted entries and none of them decrypted with the password
  // given: the password, not the data, is what was wrong.
  bool PasswordWrong() const { return passwordWrong; }

 private:
  void ExtractArchive(ExtractOptions& options);
  // The steps of one file entry that the walk handed over; false ends the archive.
  bool ProcessFileHeader(ExtractOptions& options, Archive& archive, BlockWalk& walk);
  void BuildDestinationNames(ExtractOptions& options, bool wideInUse);
  bool ExtractFolder(ExtractOptions& options, Archive& archive, bool mayWrite, bool solidSkip);
  void ExtractData(ExtractOptions& options, Archive& archive, bool& mayWrite, bool& solidSkip);
  // The checks an output name must pass before anything is created under it; false
  // (reported, exit code recorded) when the entry must not be written.
  bool OutputNameAllowed(ExtractOptions& options, bool folder);

  Unpacker* decoder = nullptr;
  uint32_t processed = 0;
  uint32_t written = 0;
  // Encrypted entries of the current archive whose check passed and failed.
  uint32_t encryptedPassed = 0;
  uint32_t encryptedFailed = 0;
  bool passwordWrong = false;
  char archiveName[kNameSize] = {};
  WChar wideArchiveName[kWideNameSize] = {};
  WChar password[kPasswordSize] = {};  // wiped on destruction
  bool lastEntryDone = false;
  uint32_t recordedUnixMode = 0;  // st_mode of an entry from a Unix host, else 0
  char destinationName[kNameSize] = {};
  // Past 1023 units only where the system takes long paths; the narrow twin is
  // then cut and serves messages only (narrowCut).
  WChar wideDestinationName[kLongWideNameSize] = {};
  bool narrowCut = false;
  // Where the entry's own part of the destination names begins, and whether the
  // names had to be cut to fit.
  size_t destinationPrefix = 0;
  size_t wideDestinationPrefix = 0;
  bool absolutePath = false;
  bool destinationTooLong = false;
  bool passwordRefused = false;
  // Per-entry working names.
  char entryName[kNameSize] = {};
  WChar wideEntryName[kWideNameSize] = {};
};

// Entry selection, on the name an entry is written under (see WalkEntry). Returns
// 0 when `name`/`wideName` is not selected, otherwise the 1-based position of the
// first file mask that matches; `exact` tells whether that mask equals the name
// (case ignored).
int IsEntrySelected(ExtractOptions& options, const char* name, const WChar* wideName,
                    bool* exact, int mode);
bool IsExcluded(ExtractOptions& options, const char* name);
bool MatchesAnyMask(StringList& list, const char* name, int mode);
