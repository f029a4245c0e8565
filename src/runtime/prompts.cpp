#include "runtime/prompts.h"

#include <string.h>

#include "runtime/run_state.h"
#include "runtime/user_interface.h"
#include "platform/os.h"
#include "platform/strings.h"

namespace {

// Copies at most size - 1 units and terminates.
void CopyTruncated(WChar* out, const WChar* text, size_t size) {
  if (size == 0) return;
  size_t length = WideLength(text);
  if (length > size - 1) length = size - 1;
  memmove(out, text, length * sizeof(WChar));
  out[length] = 0;
}

}  // namespace

bool AskPassword(int kind, const char* name, WChar* out, size_t size) {
  if (size == 0) return false;
  if (runState.passwordArg[0] != 0) {
    CopyTruncated(out, runState.passwordArg, size);
    return out[0] != 0;
  }
  if (runState.dialogPassword[0] != 0) {
    CopyTruncated(out, runState.dialogPassword, size);
  } else {
    DialogResult result =
        Ui().GetPassword(kind, name, runState.dialogPassword, kPasswordSize);
    if (result == DialogResult::kOk) {
      CopyTruncated(out, runState.dialogPassword, size);
    } else {
      // A prompt that could not be shown gives no password but is no cancel.
      memset(runState.dialogPassword, 0, sizeof(runState.dialogPassword));
      out[0] = 0;
      if (result == DialogResult::kCancel) runState.cancelState = kCancelled;
    }
  }
  // The first password is kept so that nothing asks again, the elevated restart
  // included.
  if (out[0] != 0) CopyTruncated(runState.passwordArg, out, kPasswordSize);
  return out[0] != 0;
}

bool AskNextVolume(char* name) {
  DialogResult result = Ui().GetNextVolume(name);
  // The user's Cancel stops the run like Cancel anywhere else; a volume that
  // nobody could be asked for is only missing.
  if (result == DialogResult::kCancel) runState.cancelState = kCancelled;
  return result == DialogResult::kOk;
}

void AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  for (;;) {
    ReplaceAnswer button;
    if (runState.overwriteAll)
      button = ReplaceAnswer::kYes;
    else if (runState.skipExisting)
      button = ReplaceAnswer::kNo;
    else
      button = Ui().GetReplace(name, newSize, newDosTime);
    switch (button) {
      case ReplaceAnswer::kAll:
        runState.overwriteAll = true;
        [[fallthrough]];
      case ReplaceAnswer::kYes:
        // A read-only file could not be overwritten otherwise. Not through a
        // name cut to the buffer (a long path's narrow twin): that is another
        // path; the replacing move clears the attribute of such a file itself.
        if (StrLength(name) < kNameSize - 1) OsSetFileAttributesA(name, 0);
        *answer = 'Y';
        return;
      case ReplaceAnswer::kNoToAll:
        runState.skipExisting = true;
        [[fallthrough]];
      case ReplaceAnswer::kNo:
        *answer = 'N';
        return;
      case ReplaceAnswer::kRename:
        if (Ui().GetNewName(name)) {
          *answer = 'R';
          return;
        }
        break;  // the rename was cancelled: ask again about the same file
      case ReplaceAnswer::kCancel:
        runState.cancelState = kCancelled;
        *answer = 'C';
        return;
      default:
        // The question could not be shown. Leaving the answer open would make the
        // caller ask again forever; keeping the existing file loses nothing.
        *answer = 'N';
        return;
    }
  }
}
