// The front end of the extraction fuzz targets: it agrees to replace (the most a
// user could allow must still be safe), gives no password and no next volume,
// and turns a fatal stop into an exception that unwinds back to the target
// instead of ending the process.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include "runtime/error_state.h"
#include "runtime/user_interface.h"

struct FatalStopped {};

class FuzzUi : public UserInterface {
 public:
  void AppendLine(const char*, bool) override {}
  void ShowPercent(int, const char*) override {}
  void PumpOneMessage() override {}
  DialogResult GetPassword(int, const char*, WChar* out, size_t size) override {
    if (size > 0) out[0] = 0;
    return DialogResult::kCancel;
  }
  DialogResult GetNextVolume(char*) override { return DialogResult::kFailed; }
  ReplaceAnswer GetReplace(const char*, uint64_t, uint32_t) override {
    return ReplaceAnswer::kYes;
  }
  bool GetNewName(char*) override { return false; }
  bool GetWriteRetry(const char*) override { return false; }
  void FatalStop() override {
    if (getenv("QUZ_FUZZ_VERBOSE") != nullptr) fprintf(stderr, "fatal stop, code %d\n", errorState.code);
    throw FatalStopped();
  }
};
