// The settings that the installation script produces, read by the prompts, the
// log and the installation flow. The script interpreter fills them; until it runs
// every field keeps its zero default.
#pragma once
#include "platform/base.h"

struct SfxScript {
  char* scriptText;        // the archive comment, owned; null without one
  int32_t scriptLength;    // the script runs only when this is 1 or more
  char* text;              // joined Text blocks, owned
  char* licenseText;       // the License block, owned
  bool overwriteAll;       // replace existing files without asking
  bool skipExisting;       // keep existing files without asking; overwriteAll wins
  bool tempMode;           // extraction goes to a temporary folder removed at the end
  bool tempDeclined;
  bool savePath;
  char defaultPath[kNameSize];
};
