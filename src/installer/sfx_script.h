// The settings that the installation script produces, read by the installation
// flow. The script interpreter fills them; until it runs every field keeps its
// zero default. The overwrite mode lives in the engine's run state, where the
// replace prompt reads it.
#pragma once
#include "platform/base.h"

struct SfxScript {
  char* scriptText;        // the archive comment, owned; null without one
  int32_t scriptLength;    // the script runs only when this is 1 or more
  char* text;              // joined Text blocks, owned
  char* licenseText;       // the License block, owned
  char licenseCaption[kNameSize];  // License=caption, empty for the dialog's own
  int32_t silentMode;      // 0 dialogs, 1 hidden, 2 unattended (any digit from Silent=)
  bool tempMode;           // extraction goes to a temporary folder removed at the end
  bool tempDeclined;       // the TempMode question was answered No
  bool savePath;           // the chosen destination is remembered per default path
  char defaultPath[kNameSize];
  // The temporary folder this run named in stage 1; the only one it may remove.
  char tempFolder[kNameSize];
};

// Every temporary destination's name starts with this.
constexpr char kTempFolderPrefix[] = "QuzSFX";
