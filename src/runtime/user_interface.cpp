/*
 * Holds the engine's current front end behind Ui(), starting with a built-in null one.
 * SetUserInterface swaps it, and passing null goes back to the null front end, so Ui() always
 * refers to an object.
 */
#include "runtime/user_interface.h"

namespace {

// Shows nothing, declines every question and never waits: the engine can run
// before (or without) any front end.
class NullUserInterface final : public UserInterface {
 public:
  void AppendLine(const char*, bool) override {}
  void ShowPercent(int, const char*) override {}
  void PumpOneMessage() override {}
  DialogResult GetPassword(int, const char*, WChar* out, size_t size) override {
    if (size > 0) out[0] = 0;
    // kFailed rather than kCancel: AskPassword then gets no password, but the run is not marked
    // cancelled.
    return DialogResult::kFailed;
  }
  DialogResult GetNextVolume(char*) override { return DialogResult::kFailed; }
  ReplaceAnswer GetReplace(const char*, uint64_t, uint32_t) override {
    // kNone falls to AskReplace's default branch, which keeps the existing file.
    return ReplaceAnswer::kNone;
  }
  bool GetNewName(char*) override { return false; }
  bool GetWriteRetry(const char*) override { return false; }
  void FatalStop() override {}
};

NullUserInterface nullUserInterface;
UserInterface* currentUserInterface = &nullUserInterface;

}  // namespace

UserInterface& Ui() { return *currentUserInterface; }

void SetUserInterface(UserInterface* ui) {
  currentUserInterface = ui != nullptr ? ui : &nullUserInterface;
}
