// The installer module built into quz (`quz a -sfx` without a module file).
// Empty unless quz was configured with QUZ_EMBED_MODULE pointing at a built
// quzsfx.exe; the bytes are then generated into the build at compile time.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern const uint8_t kBuiltInModule[];
extern const size_t kBuiltInModuleSize;
