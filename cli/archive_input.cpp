// What `quz x`, `t` and `l` check before the engine reads an archive, so that a
// name that cannot work is refused with its reason, and how they take passwords
// and member names.
#include <stdio.h>
#include <string.h>

#include <errno.h>

#include <algorithm>
#include <vector>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "crypt/secure_wipe.h"
#include "extract/extract.h"
#include "platform/folder_walk.h"

namespace {
constexpr size_t kSignatureSearchBytes = 524288;
}  // namespace

int CheckArchiveInput(const std::string& name, TerminalUi& ui) {
  if (name == "-") {
    ui.Warn("cannot read an archive from standard input: archives are read by seeking; "
            "save it to a file first");
    return kExitOpenFailed;
  }
  PathFacts facts;
  uint32_t error = 0;
  if (!ReadPathFacts(ArgToWide(name), facts, error)) {
    ui.Warn(name + ": cannot open: " + ErrorText(error));
    return kExitOpenFailed;
  }
  if (facts.broken) {
    ui.Warn(name + ": cannot open: a link to nothing (broken link)");
    return kExitOpenFailed;
  }
  if (facts.folder) {
    ui.Warn(name + ": cannot open: it is a folder, not an archive");
    return kExitOpenFailed;
  }
  if (facts.special) {
    ui.Warn(name + ": cannot read an archive from a pipe or device: archives are read by "
            "seeking; save it to a file first");
    return kExitOpenFailed;
  }
  FILE* file = fopen(name.c_str(), "rb");
  if (file == nullptr) {
    ui.Warn(name + ": cannot open: " + strerror(errno));
    return kExitOpenFailed;
  }
  // The signature within the prefix a reader searches (an installer's module).
  std::vector<uint8_t> head(kSignatureSearchBytes + 16);
  size_t got = fread(head.data(), 1, head.size(), file);
  fclose(file);
  for (size_t i = 0; i + 7 <= got; i++) {
    if (!Archive::HasSignatureAt(head.data() + i)) continue;
    // Flags of the main header after the signature: a later volume of a set
    // holds the ends of entries that began in the volumes before it.
    if (i + 12 <= got) {
      unsigned flags = head[i + 10] | (head[i + 11] << 8);
      if ((flags & VolumeFlag) && (flags & NewNamingFlag) && !(flags & FirstVolumeFlag))
        ui.Warn(name + ": not the first volume of its set; start with the first one "
                "(NAME.part1.EXT) to read every entry");
    }
    return 0;
  }
  ui.Warn(name + ": not an archive (no archive signature found)");
  return kExitFatal;
}

namespace {

// The first line of a file or of standard input ("-"), without its line end.
bool ReadPasswordLine(const std::string& file, std::string& line, TerminalUi& ui) {
  FILE* in = file == "-" ? stdin : fopen(file.c_str(), "rb");
  if (in == nullptr) {
    ui.Warn(file + ": cannot read the password file: " + strerror(errno));
    return false;
  }
  line.clear();
  for (;;) {
    int c = fgetc(in);
    if (c == EOF || c == '\n') break;
    if (line.size() < 4096) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (in != stdin) fclose(in);
  return true;
}

}  // namespace

int TakeGivenPassword(const CommandLine& line, TerminalUi& ui, WChar* out, size_t size) {
  if (size > 0) out[0] = 0;
  if (!line.hasPassword) return 0;
  std::string given = line.password;
  if (!line.passwordFile.empty()) {
    std::string read;
    if (!ReadPasswordLine(line.passwordFile, read, ui)) return kExitOpenFailed;
    given = PasswordLineToUtf8(read);
    std::fill(read.begin(), read.end(), '\0');
  }
  if (given.empty()) return 0;  // to be asked for
  std::string problem;
  bool ok = PasswordToEngine(given, out, size, problem);
  std::fill(given.begin(), given.end(), '\0');
  if (ok) return 0;
  ui.Warn(problem);
  return kExitFatal;
}

bool SetSelection(const CommandLine& line, ExtractOptions& options, TerminalUi& ui) {
  auto add = [&ui](StringList& list, const std::string& mask) {
    std::u16string wide = ArgToWide(mask);
    for (char16_t& c : wide) {
      if (c == u'/') c = u'\\';
    }
    EngineName engineMask;
    if (!MakeEngineName(wide, engineMask)) {
      ui.Warn(mask + ": the name is too long");
      return false;
    }
    list.AddString(engineMask.narrow, engineMask.wide);
    return true;
  };
  for (const std::string& member : line.paths) {
    if (!add(options.fileMasks, member)) return false;
  }
  if (line.paths.empty()) options.fileMasks.AddString("*");
  for (const std::string& mask : line.excludes) {
    if (!add(options.excludeMasks, mask)) return false;
  }
  return true;
}
