// Keying a cipher (data or header) derives its key through a process-wide cache
// of recent keys that has no lock of its own, and builds shared tables on first
// use. The writer's threads key their ciphers only while holding this lock.
#pragma once
#include "platform/thread.h"

OsMutex& KeyDerivationLock();
