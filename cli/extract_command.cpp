// `quz x` and `quz t`: the engine's extraction command over one archive, with the
// same selection, safe names, overwrite rules, messages and exit codes as the
// self-extractor.
#include <memory>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/messages.h"
#include "runtime/run_state.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "extract/extract.h"
#include "platform/crc32.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "crypt/secure_wipe.h"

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

int RunExtract(const CommandLine& line) {
  auto options = std::make_unique<ExtractOptions>();
  options->command = line.command == Command::kTest ? 'T' : 'X';
  options->overwriteMode = line.overwriteMode;
  if (line.hasPassword) {
    EngineName password;
    if (!MakeEngineName(ArgToWide(line.password), password)) {
      LogError("The password is too long");
      return kExitFatal;
    }
    CopyTruncated(options->password, password.narrow, kPasswordSize);
    CopyTruncated(runState.passwordArg, password.narrow, kPasswordSize);
    SecureWipe(password.narrow, sizeof(password.narrow));
    SecureWipe(password.wide, sizeof(password.wide));
  }
  if (!line.destination.empty() && options->command == 'X') {
    EngineName destination;
    if (!PrepareDestination(ArgToWide(line.destination), destination)) {
      ReportError(nullptr, LoadMessage(kMsgCannotCreateFolder),
                  line.destination.c_str());
      return kExitCreateFailed;
    }
    CopyTruncated(options->destination, destination.narrow, kNameSize);
    CopyTruncatedWide(options->wideDestination, destination.wide, kWideNameSize);
  }
  EngineName archive;
  if (!MakeEngineName(ArgToWide(line.archive), archive)) {
    ReportError(nullptr, LoadMessage(kMsgCannotOpen), line.archive.c_str());
    return kExitOpenFailed;
  }
  options->archiveNames.AddString(archive.narrow, archive.wide);
  options->fileMasks.AddString("*");

  errorState.Reset();
  BuildCrcTable();
  {
    auto extractor = std::make_unique<Extractor>();
    extractor->ExtractArchives(*options);
  }
  SecureWipe(options->password, sizeof(options->password));
  SecureWipe(runState.passwordArg, sizeof(runState.passwordArg));
  // As at the end of the module's run: a run the user stopped, with nothing else
  // recorded, ends with the cancel code.
  if (errorState.code == kExitOk && runState.cancelState != kRunning) errorState.SetCode(kExitCancelled);
  return errorState.code;
}
