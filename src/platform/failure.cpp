/*
 * Keeps the one installed failure handler; ReportOsFailure only calls it, while FailOs calls it
 * and then exits with 8 for kNoMemory and 2 for every other kind.
 */
#include "platform/failure.h"

#include "platform/os.h"

namespace {

OsFailureHandler failureHandler = nullptr;

}  // namespace

void SetOsFailureHandler(OsFailureHandler handler) { failureHandler = handler; }

void ReportOsFailure(OsFailure failure, const char* name) {
  if (failureHandler != nullptr) failureHandler(failure, name);
}

void FailOs(OsFailure failure, const char* name) {
  if (failureHandler != nullptr) failureHandler(failure, name);
  OsExitProcess(failure == OsFailure::kNoMemory ? 8u : 2u);
}
