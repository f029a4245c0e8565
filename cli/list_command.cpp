// `quz l`: lists the entries of an archive (following its volumes), its comment
// and totals on standard output. Pieces of an entry split over volumes are shown
// as one line. Lines starting with '!' say where the format makes extraction
// skip or stop.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "archive/volume.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "platform/wildcard.h"
#include "crypt/secure_wipe.h"
#include "extract/block_walk.h"
#include "extract/extract.h"
#include "pack/input_scan.h"
#include "platform/crc32.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// One line of the listing, built from an entry's first piece and then updated by each later piece
// found in following volumes: packed sizes add up, while crc and lastFlags end up as the last
// piece's values.
struct ListedEntry {
  std::string name;
  bool folder = false;
  uint64_t size = 0;
  uint64_t packed = 0;
  uint32_t attributes = 0;
  uint32_t unixMode = 0;  // st_mode for entries from Unix hosts, else 0
  uint32_t crc = 0;
  uint8_t method = 0;
  uint16_t firstFlags = 0;  // of the first piece seen
  uint16_t lastFlags = 0;   // of the last piece seen
  int pieces = 0;
  TimeStamp modified = {};
};

// Folders are counted but add nothing to size; packed adds every listed entry, folders included.
struct Totals {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t size = 0;
  uint64_t packed = 0;
};

// Packed size as a percentage of the unpacked size, rounded half up and capped at 9999; a zero
// size gives 0. Example: packed 250 of 1000 gives 25.0, so 25; packed 5 of 1 gives 500.
unsigned RatioOf(uint64_t packed, uint64_t size) {
  if (size == 0) return 0;
  double ratio = static_cast<double>(packed) * 100.0 / static_cast<double>(size);
  return ratio > 9999.0 ? 9999u : static_cast<unsigned>(ratio + 0.5);
}

// "drwxr-xr-x" for a Unix mode, as ls shows it.
std::string ModeText(uint32_t mode, bool folder) {
  std::string text = "----------";
  // The file-type bits: 0040000 marks a folder and 0120000 a symbolic link; a folder entry shows
  // 'd' whatever its mode says.
  uint32_t type = mode & 0170000;
  text[0] = folder || type == 0040000 ? 'd' : type == 0120000 ? 'l' : '-';
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; i++) {
    // The mask walks from the owner's read bit down to the others' execute bit: i=0 tests 0400 for
    // text[1], i=8 tests 0001 for text[9].
    if (mode & (0400u >> i)) text[static_cast<size_t>(i) + 1] = letters[i];
  }
  // The setuid, setgid and sticky bits take the execute slot of their group, lower case when that
  // execute bit is also set and upper case when it is not.
  if (mode & 04000) text[3] = (mode & 0100) ? 's' : 'S';
  if (mode & 02000) text[6] = (mode & 0010) ? 's' : 'S';
  if (mode & 01000) text[9] = (mode & 0001) ? 't' : 'T';
  return text;
}

std::string ShownText(const std::string& name, bool escape) {
  std::string shown = ShownPath(FromUtf8(name));
  return escape ? EscapeControls(shown) : shown;
}

void PrintEntry(const ListedEntry& e, Totals& totals, bool escape) {
  std::string attributes;
  if (e.unixMode != 0) {
    attributes = ModeText(e.unixMode, e.folder);
  } else {
    // Five attribute letters padded to the ten characters of a Unix mode, so both kinds line up
    // under "Attr.".
    attributes = ".....     ";
    if (e.attributes & 0x10) attributes[0] = 'D';
    if (e.attributes & 0x01) attributes[1] = 'R';
    if (e.attributes & 0x02) attributes[2] = 'H';
    if (e.attributes & 0x04) attributes[3] = 'S';
    if (e.attributes & 0x20) attributes[4] = 'A';
  }
  // Column letters: D folder, E encrypted, S solid; '<' the first piece continues one from an
  // earlier volume, '>' the last piece found still goes on in a next volume, '+' the entry spanned
  // several pieces that were all followed.
  char flags[5] = "....";
  if (e.folder) flags[0] = 'D';
  if (e.firstFlags & EncryptedFlag) flags[1] = 'E';
  if (e.firstFlags & SplitBeforeFlag) flags[2] = '<';
  else if (e.lastFlags & SplitAfterFlag) flags[2] = '>';
  else if (e.pieces > 1) flags[2] = '+';
  if (e.firstFlags & SolidEntryFlag) flags[3] = 'S';
  char method[4] = "m?";
  // Methods 0x30 to 0x35 show as m0 to m5; any other value shows as m?.
  if (e.method >= 0x30 && e.method <= 0x35) method[1] = static_cast<char>('0' + e.method - 0x30);
  // An entry without a time shows "-" in the Modified column.
  char when[24] = "-";
  if (e.modified.IsSet()) {
    snprintf(when, sizeof(when), "%04d-%02d-%02d %02d:%02d:%02d", e.modified.year,
             e.modified.month, e.modified.day, e.modified.hour, e.modified.minute,
             e.modified.second);
  }
  std::string name = ShownText(e.name, escape);
  printf("%s %14" PRIu64 " %14" PRIu64 " %4u%% %-19s %08" PRIX32 " %-3s %s %s\n",
         attributes.c_str(), e.size, e.packed, RatioOf(e.packed, e.size), when, e.crc, method,
         flags, name.c_str());
  // Folders count only in the folder total, and their packed size still adds to the packed total.
  if (e.folder) {
    totals.folders++;
  } else {
    totals.files++;
    totals.size += e.size;
  }
  totals.packed += e.packed;
}

// The name the entry is written under.
std::string EntryName(const WalkEntry& entry) {
  // The wide name is used when its first unit is non-zero; otherwise the narrow name is converted
  // from ANSI.
  if (entry.wideName[0] != 0) return ToUtf8(std::u16string(entry.wideName));
  return AnsiToUtf8(entry.name, strlen(entry.name));
}

}  // namespace

// Opens the archive and walks it with the same block walk that extraction uses, printing one line
// per selected entry, then the totals, then warnings for member arguments that matched nothing;
// the exit code comes from errorState.
int RunList(const CommandLine& line, TerminalUi& ui) {
  int refused = CheckArchiveInput(line.archive, ui);
  if (refused != 0) return refused;
  auto options = std::make_unique<ExtractOptions>();
  // The password is also copied into runState.passwordArg, and both copies are wiped before the
  // normal return.
  int passwordProblem = TakeGivenPassword(line, ui, options->password, kPasswordSize);
  if (passwordProblem != 0) return passwordProblem;
  CopyTruncatedWide(runState.passwordArg, options->password, kPasswordSize);
  if (!SetSelection(line, *options, ui)) return kExitUsage;
  // One flag per member argument, set through the entry's 1-based maskPosition.
  std::vector<bool> memberMatched(line.paths.size(), false);
  // Names can hold control characters: on a terminal they would act, not show,
  // and in a file or a pipe a line break would forge a line of the listing.
  const bool escape = true;
  EngineName name;
  if (!MakeEngineName(ArgToWide(line.archive), name)) {
    ui.Warn(line.archive + ": cannot open: the name is too long");
    return kExitOpenFailed;
  }
  // Reset so that the returned code reflects this run only.
  errorState.Reset();
  BuildCrcTable();
  auto archive = std::make_unique<Archive>(options.get());
  if (!archive->OpenOrReport(name.narrow, name.wide)) {
    errorState.SetCode(kExitOpenFailed);
    return errorState.code;
  }
  if (!archive->OpenAsArchive(true)) {
    ui.Warn(line.archive + ": not an archive, or damaged");
    errorState.SetCode(kExitFatal);
    return errorState.code;
  }

  printf("Archive: %s\n", escape ? EscapeControls(line.archive).c_str() : line.archive.c_str());
  std::string kind;
  const uint16_t mainFlags = archive->mainHeader.flags;
  if (archive->archiveStart) kind += ", after " + std::to_string(archive->archiveStart) + " bytes of module";
  if (mainFlags & VolumeFlag) kind += (mainFlags & FirstVolumeFlag) ? ", first volume" : ", volume";
  if (archive->solid) kind += ", solid";
  if (archive->headersEncrypted) kind += ", encrypted headers";
  if (!kind.empty()) printf("Kind: %s\n", kind.c_str() + 2);
  ByteArray comment;
  if (LoadComment(*archive, comment)) {
    std::string text =
        AnsiToUtf8(reinterpret_cast<const char*>(comment.Data()), comment.Size());
    if (escape) {
      // Line ends and tabs are the script's layout; any other control is shown.
      std::string shown;
      size_t start = 0;
      // Running i up to text.size() flushes the piece after the last line end or tab. Example:
      // "a\tb" followed by a control character gives "a", the tab, then the escaped form of the
      // rest.
      for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\t') {
          shown += EscapeControls(text.substr(start, i - start));
          if (i < text.size()) shown.push_back(text[i]);
          start = i + 1;
        }
      }
      text = shown;
    }
    printf("Comment:\n%s", text.c_str());
    // A comment that lacks a final line end gets one, and the next printf adds a blank line before
    // the table.
    if (comment.Data()[comment.Size() - 1] != '\n') printf("\n");
    printf("\n");
  }
  // The column widths here match the printf format in PrintEntry.
  printf("Attr.                Size         Packed Ratio Modified            CRC      Mth Flag Name\n");
  printf("---------- -------------- -------------- ----- ------------------- -------- --- ---- ----\n");

  // The walk of the extraction itself: an entry is listed exactly when `quz x`
  // with the same members would take it, under the name it would be written as.
  Totals totals;
  bool continues = false;
  BlockWalk walk(*archive, *options, 'L', &continues);
  for (;;) {
    WalkStep step = walk.Next();
    // Service blocks are skipped without a line.
    if (step == WalkStep::kService) continue;
    if (step == WalkStep::kVolumeLabel) {
      // What follows its header, its data area included, is read as blocks.
      std::string label = ShownText(EntryName(walk.Entry()), escape);
      printf("! %s: a volume label, not extracted; the blocks that follow its header are read as entries\n",
             label.c_str());
      continue;
    }
    if (step == WalkStep::kClosed) {
      printf("! entries after this point are not extracted: they follow a %s in the same volume\n",
             walk.ClosingReason());
      break;
    }
    // Any other step, such as the end of the archive or a failure, ends the listing.
    if (step != WalkStep::kEntry) break;
    const WalkEntry& entry = walk.Entry();
    // Unselected entries are still passed, so that the walk moves beyond their data.
    if (!entry.selected) {
      walk.PassEntry();
      continue;
    }
    if (!line.paths.empty()) memberMatched[static_cast<size_t>(entry.maskPosition - 1)] = true;
    const FileHeader& header = archive->fileHeader;
    ListedEntry listed;
    listed.name = EntryName(entry);
    listed.folder = archive->IsFolderEntry();
    listed.size = listed.folder ? 0 : header.fullUnpackedSize;
    listed.packed = header.fullPackedSize;
    listed.attributes = header.attributes;
    // A Unix mode is kept only from host 3 when it has type bits; for every host above 2 the
    // attributes become a plain D (0x10) or A (0x20).
    if (header.hostSystem == 3 && (header.attributes & 0170000) != 0)
      listed.unixMode = header.attributes;
    if (header.hostSystem > 2) listed.attributes = listed.folder ? 0x10 : 0x20;
    listed.crc = header.dataCrc;
    listed.method = header.method;
    listed.firstFlags = header.flags;
    listed.lastFlags = header.flags;
    listed.pieces = 1;
    listed.modified = header.modified;
    // The pieces in later volumes, found as extraction finds them.
    if (entry.data == EntryData::kRead) {
      while (walk.FollowPiece()) {
        listed.packed += archive->fileHeader.fullPackedSize;
        listed.crc = archive->fileHeader.dataCrc;
        listed.lastFlags = archive->fileHeader.flags;
        listed.pieces++;
      }
    }
    PrintEntry(listed, totals, escape);
    walk.PassEntry();
  }
  printf("---------- -------------- -------------- ----- ------------------- -------- --- ---- ----\n");
  printf("%" PRIu64 " files, %" PRIu64 " folders %14" PRIu64 " %14" PRIu64 " %4u%%\n",
         totals.files, totals.folders, totals.size, totals.packed,
         RatioOf(totals.packed, totals.size));
  fflush(stdout);
  // Member warnings come after the listing has been flushed, so they follow it on the terminal;
  // each one sets kExitWarning.
  for (size_t i = 0; i < line.paths.size(); i++) {
    if (!memberMatched[i]) {
      ui.Warn(line.paths[i] + ": no such entry in " + line.archive);
      errorState.SetCode(kExitWarning);
    }
  }
  SecureWipe(options->password, sizeof(options->password));
  SecureWipe(runState.passwordArg, sizeof(runState.passwordArg));
  return errorState.code;
}
