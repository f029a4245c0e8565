// The quz tool: extracts, tests, lists and creates Quz archives on the engine that
// the self-extractor uses, with a terminal front end instead of dialogs.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/messages.h"
#include "runtime/user_interface.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "crypt/key_derivation.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "platform/strings.h"

namespace {

int Run(int argc, char** argv);
// -p... and -hp... before "--": the arguments that hold a password.
bool IsPasswordArgument(const char* arg) {
  return arg[0] == '-' && (strncmp(arg, "-hp", 3) == 0 || arg[1] == 'p');
}

// Password arguments as UTF-8 with every character the user typed: on Windows
// argv has them in the ANSI code page, which cannot hold most scripts.
void TakePasswordArguments(int argc, char** argv, std::vector<std::string>& args) {
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) return;
    if (IsPasswordArgument(argv[i])) {
      std::fill(args[static_cast<size_t>(i - 1)].begin(), args[static_cast<size_t>(i - 1)].end(), '\0');
      args[static_cast<size_t>(i - 1)] = PasswordArgument(argc, argv, i);
    }
  }
}

// While quz runs, other users can read its command line (/proc/PID/cmdline).
// The password is overwritten there as soon as it has been copied; what was
// visible before this point cannot be taken back (--password-file avoids that).
void HidePasswordArguments(int argc, char** argv) {
  for (int i = 2; i < argc; i++) {
    char* arg = argv[i];
    if (strcmp(arg, "--") == 0) return;
    if (!IsPasswordArgument(arg)) continue;
    size_t skip = strncmp(arg, "-hp", 3) == 0 ? 3 : 2;
    for (char* c = arg + skip; *c != 0; c++) *c = '*';
  }
}

const char* ExitCodeMeaning(int code) {
  switch (code) {
    case kExitWarning: return "finished with warnings";
    case kExitFatal: return "stopped by an error";
    case kExitBadCrc: return "damaged data found (CRC error)";
    case kExitWriteFailed: return "a file could not be written";
    case kExitOpenFailed: return "a file could not be opened";
    case kExitNoMemory: return "out of memory";
    case kExitCreateFailed: return "a file could not be created";
    case kExitCancelled: return "cancelled";
    default: return "failed";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An interrupt removes the unfinished output (tracked by the file layer) and
  // ends the run with the cancel code instead of leaving a half-written file.
  // Said as every other problem is: one line that starts with the tool's name.
  static char interrupted[kMessageSize + 8];
  snprintf(interrupted, sizeof(interrupted), "quz: %s", MessageTableText(kMsgInterrupted));
  OsInstallInterruptHandler(interrupted, kExitCancelled);
  // The engine reports through exit codes; only the C++ library around it can
  // throw, and nothing may leave the tool as an abort.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "quz: %s\n", MessageTableText(kMsgNoMemory));
    DiskFile::CloseAll();
    return kExitNoMemory;
  } catch (...) {
    DiskFile::CloseAll();
    return kExitFatal;
  }
}

namespace {

int Run(int argc, char** argv) {
  OsSetCommandLine(argc, argv);
  FillLeadByteTable();
  std::vector<std::string> args(argv + 1, argv + argc);
  TakePasswordArguments(argc, argv, args);
  HidePasswordArguments(argc, argv);
  if (args.empty()) {
    fputs(UsageText(), stderr);
    return kExitUsage;
  }
  CommandLine line;
  std::string problem = ParseCommandLine(args, line);
  for (std::string& arg : args) std::fill(arg.begin(), arg.end(), '\0');
  if (!problem.empty()) {
    fprintf(stderr, "quz: %s\n(quz --help shows the usage)\n", problem.c_str());
    return kExitUsage;
  }
  if (line.command == Command::kHelp) {
    fputs(UsageText(), stdout);
    return 0;
  }
  if (line.command == Command::kVersion) {
    fputs(VersionText(), stdout);
    return 0;
  }

  TerminalUi ui;
  SetUserInterface(&ui);
  int code = 0;
  switch (line.command) {
    case Command::kAdd: code = RunAdd(line, ui); break;
    case Command::kLangTemplate: code = RunLangTemplate(line, ui); break;
    case Command::kList:
      // A listing is the output; "Extracting from" lines of volume changes are not.
      ui.SetShowNormalLines(false);
      code = RunList(line, ui);
      break;
    case Command::kExtract:
    case Command::kTest: code = RunExtract(line, ui); break;
    default: break;
  }
  // A listing or report that did not reach its reader (a closed pipe, a full
  // disk) is no success.
  if ((fflush(stdout) != 0 || ferror(stdout)) && code == 0) code = kExitWriteFailed;
  // Every failing run says why in at least one line.
  if (code != 0 && ui.ProblemLines() == 0) ui.Warn(ExitCodeMeaning(code));
  ui.ClearProgress();
  SetUserInterface(nullptr);
  std::fill(line.password.begin(), line.password.end(), '\0');
  WipeKeyCache();  // derived keys and the passwords they came from
  return code;
}

}  // namespace
