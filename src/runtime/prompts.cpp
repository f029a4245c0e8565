#include "runtime/prompts.h"

#include <string.h>

#include "installer/session.h"
#include "runtime/user_interface.h"
#include "platform/os.h"

namespace {

// Copies at most size - 1 characters and terminates.
void CopyTruncated(char* out, const char* text, size_t size) {
  if (size == 0) return;
  size_t length = strlen(text);
  if (length > size - 1) length = size - 1;
  memmove(out, text, length);
  out[length] = 0;
}

}  // namespace

bool AskPassword(int kind, const char* name, char* out, size_t size) {
  if (size == 0) return false;
  if (session.passwordArg[0] != 0) {
    CopyTruncated(out, session.passwordArg, size);
    return out[0] != 0;
  }
  if (session.dialogPassword[0] != 0) {
    CopyTruncated(out, session.dialogPassword, size);
  } else {
    DialogResult result =
        Ui().GetPassword(kind, name, session.dialogPassword, sizeof(session.dialogPassword));
    if (result == DialogResult::kOk) {
      CopyTruncated(out, session.dialogPassword, size);
    } else {
      // A prompt that could not be shown gives no password but is no cancel.
      memset(session.dialogPassword, 0, sizeof(session.dialogPassword));
      out[0] = 0;
      if (result == DialogResult::kCancel) session.cancelState = kCancelled;
    }
  }
  // The first password is kept so that nothing asks again, the elevated restart
  // included.
  if (out[0] != 0) CopyTruncated(session.passwordArg, out, sizeof(session.passwordArg));
  return out[0] != 0;
}

bool AskNextVolume(char* name) { return Ui().GetNextVolume(name); }

void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
  for (;;) {
    ReplaceAnswer button;
    if (session.script.overwriteAll)
      button = ReplaceAnswer::kYes;
    else if (session.script.skipExisting)
      button = ReplaceAnswer::kNo;
    else
      button = Ui().GetReplace(name, newSize, newDosTime);
    switch (button) {
      case ReplaceAnswer::kAll:
        session.script.overwriteAll = true;
        [[fallthrough]];
      case ReplaceAnswer::kYes:
        // A read-only file could not be overwritten otherwise.
        OsSetFileAttributesA(name, 0);
        *answer = 'Y';
        return;
      case ReplaceAnswer::kNoToAll:
        session.script.skipExisting = true;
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
        session.cancelState = kCancelled;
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
