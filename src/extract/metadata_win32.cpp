// Security descriptors and streams on Windows, where the file system holds both.
#include <windows.h>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "extract/metadata.h"
#include "platform/memory.h"
#include "platform/version.h"

namespace {

bool privilegesTried = false;
bool systemAclAllowed = false;  // SeSecurityPrivilege was granted

bool EnableOnePrivilege(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES set;
  set.PrivilegeCount = 1;
  set.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &set.Privileges[0].Luid)) return false;
  // AdjustTokenPrivileges succeeds even when it assigned nothing; the last error
  // tells whether the privilege is really held.
  return AdjustTokenPrivileges(token, FALSE, &set, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

// Once per run, whatever the first attempt achieved.
void EnablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  if (EnableOnePrivilege(token, "SeSecurityPrivilege")) systemAclAllowed = true;
  EnableOnePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
}

}  // namespace

bool AlternateStreamsSupported() { return true; }

bool CheckServiceData(Archive& archive) {
  // Checked as it is decoded, kept nowhere: a stream may be far larger than what
  // is read into memory.
  return ReadServiceData(archive, nullptr, nullptr);
}

void RestoreSecurity(Archive& archive, const char* name, const WChar* wideName) {
  if (!IsNtPlatform()) return;
  ByteArray descriptor;
  if (!ReadServiceData(archive, &descriptor, nullptr)) return;
  EnablePrivileges();
  SECURITY_INFORMATION info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                              DACL_SECURITY_INFORMATION;
  if (systemAclAllowed) info |= SACL_SECURITY_INFORMATION;
  // The descriptor comes from the archive: the system is only handed one whose
  // offsets and lengths it has checked to lie inside the buffer.
  BOOL applied = FALSE;
  if (descriptor.Size() >= SECURITY_DESCRIPTOR_MIN_LENGTH &&
      IsValidSecurityDescriptor(descriptor.Data()) &&
      GetSecurityDescriptorLength(descriptor.Data()) <= descriptor.Size()) {
    if (wideName != nullptr && wideName[0] != 0)
      applied = SetFileSecurityW(reinterpret_cast<LPCWSTR>(wideName), info, descriptor.Data());
    else
      applied = SetFileSecurityA(name, info, descriptor.Data());
  }
  if (!applied) {
    ReportError(nullptr, LoadMessage(kMsgStreamFailed));
    errorState.SetCode(kExitWarning);
  }
}
