// The version of this build: `quz --version`, and the version resource of the
// module. Plain defines, read by the resource compiler too.
#pragma once

#define QUZ_VERSION_MAJOR 1
#define QUZ_VERSION_MINOR 0

#define QUZ_VERSION_STRINGIFY2(x) #x
#define QUZ_VERSION_STRINGIFY(x) QUZ_VERSION_STRINGIFY2(x)
// "1.0"
#define QUZ_VERSION_TEXT QUZ_VERSION_STRINGIFY(QUZ_VERSION_MAJOR) "." QUZ_VERSION_STRINGIFY(QUZ_VERSION_MINOR)
