// `quz x` and `quz t`: the engine's extraction command over one archive, with the
// same selection, safe names, overwrite rules, messages and exit codes as the
// self-extractor, quiet unless -v, and a verdict at the end of a test.
#include <inttypes.h>
#include <stdio.h>

#include <memory>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "crypt/secure_wipe.h"
#include "extract/extract.h"
#include "platform/crc32.h"
#include "platform/folder_walk.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Creates the destination folder chain; true when it exists as a folder after.
bool PrepareDestination(const std::u16string& given, EngineName& destination) {
  std::u16string folder = given;
  for (char16_t& c : folder) {
    if (c == u'/') c = u'\\';
  }
  if (folder.back() != u'\\') folder += u'\\';
  if (!MakeEngineName(folder, destination)) return false;
  EnsureFolders(destination.narrow, destination.wide, false);
  return AttrIsFolder(ReadAttributes(destination.narrow, destination.wide));
}

}  // namespace

int RunExtract(const CommandLine& line, TerminalUi& ui) {
  const bool testing = line.command == Command::kTest;
  int refused = CheckArchiveInput(line.archive, ui);
  if (refused != 0) return refused;

  auto options = std::make_unique<ExtractOptions>();
  options->command = testing ? 'T' : 'X';
  // -n keeps every existing file; the front end answers the question the engine
  // asks, so that each kept file is reported and counted.
  options->overwriteMode = line.overwriteMode == 2 ? 0 : line.overwriteMode;
  ui.SetKeepExisting(line.overwriteMode == 2);
  ui.SetShowNormalLines(line.verbose);
  ui.SetTesting(testing);
  int passwordProblem = TakeGivenPassword(line, ui, options->password, kPasswordSize);
  if (passwordProblem != 0) return passwordProblem;
  CopyTruncatedWide(runState.passwordArg, options->password, kPasswordSize);
  if (!line.destination.empty() && !testing) {
    EngineName destination;
    if (!PrepareDestination(ArgToWide(line.destination), destination)) {
      ui.Warn(line.destination + ": cannot create the destination folder");
      return kExitCreateFailed;
    }
    CopyTruncated(options->destination, destination.narrow, kNameSize);
    CopyTruncatedWide(options->wideDestination, destination.wide, kWideNameSize);
  }
  EngineName archive;
  if (!MakeEngineName(ArgToWide(line.archive), archive)) {
    ui.Warn(line.archive + ": cannot open: the name is too long");
    return kExitOpenFailed;
  }
  options->archiveNames.AddString(archive.narrow, archive.wide);
  if (!SetSelection(line, *options, ui)) return kExitUsage;

  // The work is the archive's size: the engine's percentages are shown as bytes.
  PathFacts facts;
  uint32_t ignored = 0;
  if (ReadPathFacts(ArgToWide(line.archive), facts, ignored)) ui.SetProgressTotal(facts.size);

  errorState.Reset();
  BuildCrcTable();
  uint64_t done = 0;
  {
    auto extractor = std::make_unique<Extractor>();
    extractor->ExtractArchives(*options);
    done = extractor->Processed();
  }
  SecureWipe(options->password, sizeof(options->password));
  SecureWipe(runState.passwordArg, sizeof(runState.passwordArg));
  ui.ClearProgress();
  // As at the end of the module's run: a run the user stopped, with nothing else
  // recorded, ends with the cancel code.
  if (errorState.code == kExitOk && runState.cancelState != kRunning) errorState.SetCode(kExitCancelled);

  if (ui.KeptCount() > 0) {
    ui.Warn(std::to_string(ui.KeptCount()) + " existing file" +
            (ui.KeptCount() == 1 ? " was" : "s were") + " kept, not extracted (-y replaces)");
    errorState.SetCode(kExitWarning);
  }
  if (!line.paths.empty() && done == 0 && ui.KeptCount() == 0) {
    ui.Warn(line.archive + ": no entry matches the names given");
    errorState.SetCode(kExitWarning);
  }
  if (testing) {
    if (errorState.code == kExitOk) {
      printf("%s: OK, %" PRIu64 " entr%s tested\n", line.archive.c_str(), done,
             done == 1 ? "y" : "ies");
      fflush(stdout);
    } else {
      ui.Warn(line.archive + ": the test found problems (see above; exit code " +
              std::to_string(errorState.code) + ")");
    }
  }
  return errorState.code;
}
