/*
 * Detects on the first query whether the x86 processor reports AES and SHA instruction support,
 * and keeps the answer in a file-local record. The Use functions combine that answer with the
 * force-portable switch to pick the cipher and hash code path. Other architectures always report
 * neither feature.
 */
#include "crypt/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define QUZ_X86 1
#endif

namespace {

struct Features {
  bool detected;
  bool aes;
  bool sha;
};

Features features;
bool forcePortable;

void Detect() {
  if (features.detected) return;
  // Marked before querying, so a failed cpuid leaves both features false and is not tried again.
  features.detected = true;
#if defined(QUZ_X86)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return;
  unsigned maxLeaf = eax;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return;
  bool sse2 = (edx >> 26) & 1;
  bool ssse3 = (ecx >> 9) & 1;
  bool sse41 = (ecx >> 19) & 1;
  features.aes = sse2 && ((ecx >> 25) & 1);
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.sha = sse2 && ssse3 && sse41 && ((ebx >> 29) & 1);
  }
#endif
}

}  // namespace

bool CpuHasAes() {
  Detect();
  return features.aes;
}

bool CpuHasSha() {
  Detect();
  return features.sha;
}

bool UseAesInstructions() { return !forcePortable && CpuHasAes(); }
bool UseShaInstructions() { return !forcePortable && CpuHasSha(); }
void ForcePortableCrypto(bool on) { forcePortable = on; }
