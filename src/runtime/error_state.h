// Exit codes, their precedence, and the one fatal-stop path of the program.
#pragma once
#include "platform/base.h"

enum ExitCode : int32_t {
  kExitOk = 0,
  kExitWarning = 1,
  kExitFatal = 2,
  kExitBadCrc = 3,
  kExitWriteFailed = 5,
  kExitOpenFailed = 6,
  kExitNoMemory = 8,
  kExitCreateFailed = 9,
  kExitCancelled = 255,
};

class ErrorState {
 public:
  int32_t code = 0;

  // Records a code under the precedence rule: 1 and 255 only over 0, 2 only over
  // 0 or 1, every other code always replaces.
  void SetCode(int32_t newCode);
  // Start of a comment read or an extraction: earlier codes do not survive it.
  void Reset() { code = 0; }
  // Records the code, closes every open file (deleting files this run created),
  // lets the front end finish and ends the process with `failCode`.
  QUZ_NORETURN void Fail(int32_t failCode);
  // For a host that survives the fatal stop (a fuzzer whose front end unwinds out
  // of it): the next Fail stops in full again instead of ending at once.
  void ForgetStop() { failing = false; }

 private:
  // Set while the fatal stop runs: a failure inside it ends the process at once.
  bool failing = false;
};

extern ErrorState errorState;

// Report-and-fail operations: each logs one message and, except the last three, ends
// the run. The archive name is accepted for the interface and never shown.
QUZ_NORETURN void ReportNoMemory();
QUZ_NORETURN void ReportCloseFailed(const char* name);
QUZ_NORETURN void ReportReadFailed(const char* name);
QUZ_NORETURN void ReportWriteFailed(const char* archiveName, const char* name);
QUZ_NORETURN void ReportSeekFailed(const char* name);
void ReportOpenFailed(const char* archiveName, const char* name);
void ReportCreateFailed(const char* archiveName, const char* name);
bool OfferWriteRetry(const char* name);

class DiskFile;
// Writes to an output file; a failed write offers Retry, and Cancel ends the run
// with 5. A file with reportErrors clear drops the failed write silently.
void WriteOrFail(DiskFile& file, const void* buffer, uint32_t size);
inline bool OfferReadRetry(const char*) { return false; }
