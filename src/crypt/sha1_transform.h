// The SHA-1 block transforms behind Sha1Update: the portable reference and the SHA
// instruction version. Both take `count` consecutive 64-byte blocks; with rewrite
// set, each block is left holding its schedule words W[64..79], little-endian, as
// the in-place transform of the older key scheme does.
#pragma once
#include "platform/base.h"

void Sha1TransformPortable(uint32_t state[5], uint8_t* blocks, size_t count, bool rewrite);
void Sha1TransformShaNi(uint32_t state[5], uint8_t* blocks, size_t count, bool rewrite);
