/*
 * Implements the scripted front end and a guard that installs it. Every question first records its
 * arguments, then answers from the front of its queue. An empty queue gives the answer of a front
 * end that cannot ask: failed, none or false. The hooks onPump and onReplace run inside the calls,
 * so a test can act while the engine waits. ScopedFakeUi resets run, error and log state before
 * installing its front end, and on destruction uninstalls it before resetting run and error state.
 */
#include "support/fake_ui.h"

#include <string.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "support/password.h"

namespace {

// Same truncation rule as the host's copy: at most size-1 bytes, always terminated, nothing on
// size 0.
void CopyAnswer(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), length);
  out[length] = 0;
}

}  // namespace

// For example the lines ("a", not error) and ("b", error) give "a\n!b\n".
std::string FakeUi::Transcript() const {
  std::string text;
  for (const LoggedLine& line : lines) {
    if (line.isError) text += "!";
    text += line.text;
    text += "\n";
  }
  return text;
}

void FakeUi::AppendLine(const char* text, bool isError) { lines.push_back({text, isError}); }

void FakeUi::ShowPercent(int percent, const char* name) {
  percents.push_back(percent);
  percentNames.push_back(name != nullptr ? name : "");
}

void FakeUi::PumpOneMessage() {
  pumpCount++;
  if (onPump) onPump();
}

// The buffer is cleared before answering, so a failed or cancelled answer leaves an empty
// password; only kOk writes the queued one.
DialogResult FakeUi::GetPassword(int kind, const char* name, WChar* out, size_t size) {
  passwordKinds.push_back(kind);
  passwordQuestions.push_back(name != nullptr ? name : "");
  if (size > 0) out[0] = 0;
  if (passwordAnswers.empty()) return DialogResult::kFailed;
  PasswordAnswer answer = passwordAnswers.front();
  passwordAnswers.pop_front();
  if (answer.result == DialogResult::kOk) SetPassword(out, size, answer.password);
  return answer.result;
}

// An ok answer with an empty name keeps the engine's own proposal in the buffer. A non-ok answer
// maps to kCancel or kFailed by its cancel flag. The buffer is assumed to hold kNameSize bytes.
DialogResult FakeUi::GetNextVolume(char* name) {
  volumeQuestions.push_back(name);
  if (volumeAnswers.empty()) return DialogResult::kFailed;
  NameAnswer answer = volumeAnswers.front();
  volumeAnswers.pop_front();
  if (answer.ok && !answer.name.empty()) CopyAnswer(name, kNameSize, answer.name);
  if (answer.ok) return DialogResult::kOk;
  return answer.cancel ? DialogResult::kCancel : DialogResult::kFailed;
}

ReplaceAnswer FakeUi::GetReplace(const char* name, uint64_t newSize, uint32_t newDosTime) {
  replaceQuestions.push_back({name, newSize, newDosTime});
  // Runs after the question is recorded but before an answer is taken, even when the queue is
  // empty.
  if (onReplace) onReplace();
  if (replaceAnswers.empty()) return ReplaceAnswer::kNone;
  ReplaceAnswer answer = replaceAnswers.front();
  replaceAnswers.pop_front();
  return answer;
}

// The name is overwritten only for an ok answer; a refused answer leaves the engine's buffer as it
// was.
bool FakeUi::GetNewName(char* name) {
  newNameQuestions.push_back(name);
  if (newNameAnswers.empty()) return false;
  NameAnswer answer = newNameAnswers.front();
  newNameAnswers.pop_front();
  if (answer.ok) CopyAnswer(name, kNameSize, answer.name);
  return answer.ok;
}

bool FakeUi::GetWriteRetry(const char* text) {
  retryQuestions.push_back(text);
  if (retryAnswers.empty()) return false;
  bool retry = retryAnswers.front();
  retryAnswers.pop_front();
  return retry;
}

char FakeUi::ThousandsSeparator() {
  separatorQuestions++;
  return separator;
}

// Only counts and returns to the caller.
void FakeUi::FatalStop() { fatalStopCount++; }

ScopedFakeUi::ScopedFakeUi() {
  ResetRunState();
  errorState.Reset();
  ResetLogState();
  SetUserInterface(&ui);
}

ScopedFakeUi::~ScopedFakeUi() {
  SetUserInterface(nullptr);
  ResetRunState();
  errorState.Reset();
}
