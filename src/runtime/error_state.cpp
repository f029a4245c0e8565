#include "runtime/error_state.h"

#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/user_interface.h"
#include "platform/disk_file.h"
#include "platform/failure.h"
#include "platform/os.h"
#include "platform/strings.h"

ErrorState errorState;

namespace {

// The OS layer reports through this; every message and exit code is decided here.
void HandleOsFailure(OsFailure failure, const char* name) {
  const char* shown = name != nullptr ? name : "";
  switch (failure) {
    case OsFailure::kOpenFailed:
      ReportOpenFailed("", shown);
      break;
    case OsFailure::kCreateFailed:
      errorState.SetCode(kExitCreateFailed);
      ReportCreateFailed("", shown);
      break;
    case OsFailure::kNoMemory:
      ReportNoMemory();
    case OsFailure::kReadFailed:
      ReportReadFailed(shown);
    case OsFailure::kSeekFailed:
      ReportSeekFailed(shown);
    case OsFailure::kCloseFailed:
      ReportCloseFailed(shown);
  }
}

// Installed before anything can fail: this object is linked whenever the error
// state is, which every program on the engine uses.
struct FailureHandlerInstaller {
  FailureHandlerInstaller() { SetOsFailureHandler(HandleOsFailure); }
} failureHandlerInstaller;

}  // namespace

void ErrorState::SetCode(int32_t newCode) {
  switch (newCode) {
    case kExitWarning:
    case kExitCancelled:
      if (code == kExitOk) code = newCode;
      break;
    case kExitFatal:
      if (code == kExitOk || code == kExitWarning) code = newCode;
      break;
    default:
      code = newCode;
      break;
  }
}

void ErrorState::Fail(int32_t failCode) {
  // A failure inside the fatal stop itself (no memory for the last log line, a
  // pump running Cancel while "Close" waits) must not start the stop again.
  if (failing) OsExitProcess(static_cast<uint32_t>(failCode));
  failing = true;
  SetCode(failCode);
  // Output files this run created are deleted: an incomplete file must not look
  // like a finished one. Close errors are not reported any more.
  DiskFile::CloseAll();
  FatalStop();
  // The code given here, not the recorded one: Fail(2) after a recorded 3 ends with 2.
  OsExitProcess(static_cast<uint32_t>(failCode));
}

void ReportNoMemory() {
  LogError("%s", LoadMessage(kMsgNoMemory));
  errorState.Fail(kExitNoMemory);
}

void ReportCloseFailed(const char*) {
  ReportError(nullptr, "%s", LoadMessage(kMsgCloseError));
  errorState.Fail(kExitFatal);
}

void ReportReadFailed(const char* name) {
  ReportError(nullptr, LoadMessage(kMsgReadError), name);
  errorState.Fail(kExitFatal);
}

void ReportWriteFailed(const char* archiveName, const char* name) {
  ReportError(archiveName, LoadMessage(kMsgWriteError), name);
  errorState.Fail(kExitWriteFailed);
}

void ReportSeekFailed(const char*) {
  // The seek message has no text: nothing is logged, the run still ends.
  ReportError(nullptr, "%s", LoadMessage(kMsgSeekFailed));
  errorState.Fail(kExitFatal);
}

void ReportOpenFailed(const char* archiveName, const char* name) {
  ReportError(archiveName, LoadMessage(kMsgCannotOpen), name);
}

void ReportCreateFailed(const char* archiveName, const char* name) {
  ReportError(archiveName, LoadMessage(kMsgCannotCreate), name);
}

void WriteOrFail(DiskFile& file, const void* buffer, uint32_t size) {
  while (!file.Write(buffer, size)) {
    if (!file.reportErrors) return;
    if (!OfferWriteRetry(file.name)) ReportWriteFailed("", file.name);
  }
}

bool OfferWriteRetry(const char* name) {
  uint32_t lastError = OsGetLastError();
  char text[kFormattedMessageSize];
  FormatStringN(text, sizeof(text), LoadMessage(kMsgWriteError), name);
  bool retry = Ui().GetWriteRetry(text);
  OsSetLastError(lastError);
  return retry;
}
