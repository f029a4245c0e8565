/*
 * Holds the one process-wide mutex that KeyDerivationLock returns.
 */
#include "pack/key_lock.h"

namespace {
OsMutex keyDerivationLock;
}  // namespace

OsMutex& KeyDerivationLock() { return keyDerivationLock; }
