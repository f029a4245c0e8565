// The NT-platform test, asked once per process.
#include "platform/version.h"

#include "platform/os.h"

namespace {
int64_t platformId = -1;  // -1: not asked yet
uint32_t majorVersion = 0;
}  // namespace

uint32_t NtMajorVersion() {
  if (platformId == -1) {
    OsVersionInfo info = {};
    if (OsGetVersionExA(&info)) {
      platformId = info.platformId;
      majorVersion = info.majorVersion;
    } else {
      platformId = 0;
    }
  }
  return platformId == kVerPlatformWin32Nt ? majorVersion : 0;
}
