// Run-time choice between the portable cipher/hash code and the x86 instruction
// set extensions. The portable code is the reference; the fast paths are tested
// against it by forcing the portable side.
#pragma once
#include "platform/base.h"

// AES-NI with SSE2 (and the OS saving XMM state, which every supported OS does).
bool CpuHasAes();
// SHA extensions with SSE4.1.
bool CpuHasSha();

// The paths actually taken: the detected features unless forced portable.
bool UseAesInstructions();
bool UseShaInstructions();

// Test and benchmark hook: true makes every later call use the portable code.
void ForcePortableCrypto(bool on);
