#include "crypt/secure_random.h"

#include <string.h>
#include <windows.h>

#include "platform/win32_procedure.h"

namespace {

// Both sources are looked up at run time so that no import library beyond kernel32
// is needed: BCryptGenRandom with the system-preferred generator (Vista and later),
// else RtlGenRandom (exported as SystemFunction036 by advapi32, XP and later).
typedef LONG(WINAPI* BCryptGenRandomFn)(void*, PUCHAR, ULONG, ULONG);
typedef BOOLEAN(WINAPI* RtlGenRandomFn)(PVOID, ULONG);
constexpr ULONG kUseSystemPreferredRng = 0x00000002;

bool FromBcrypt(uint8_t* out, ULONG size) {
  HMODULE library = LoadLibraryA("bcrypt.dll");
  if (library == nullptr) return false;
  auto gen = LoadProcedure<BCryptGenRandomFn>(library, "BCryptGenRandom");
  bool ok = gen != nullptr && gen(nullptr, out, size, kUseSystemPreferredRng) == 0;
  FreeLibrary(library);
  return ok;
}

bool FromAdvapi(uint8_t* out, ULONG size) {
  HMODULE library = LoadLibraryA("advapi32.dll");
  if (library == nullptr) return false;
  auto gen = LoadProcedure<RtlGenRandomFn>(library, "SystemFunction036");
  bool ok = gen != nullptr && gen(out, size) != FALSE;
  FreeLibrary(library);
  return ok;
}

}  // namespace

bool SecureRandom(void* out, size_t size) {
  uint8_t* bytes = static_cast<uint8_t*>(out);
  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    ULONG piece = size - done > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size - done);
    ok = FromBcrypt(bytes + done, piece) || FromAdvapi(bytes + done, piece);
    done += piece;
  }
  if (!ok) memset(out, 0, size);
  return ok;
}
