// The quz tool: extracts, tests, lists and creates Quz archives on the engine that
// the self-extractor uses, with a terminal front end instead of dialogs.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/user_interface.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/terminal_ui.h"
#include "crypt/key_derivation.h"
#include "platform/os.h"
#include "platform/strings.h"

int main(int argc, char** argv) {
  OsSetCommandLine(argc, argv);
  FillLeadByteTable();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    fputs(UsageText(), stderr);
    return kExitUsage;
  }
  CommandLine line;
  std::string problem = ParseCommandLine(args, line);
  if (!problem.empty()) {
    fprintf(stderr, "quz: %s\n(quz --help shows the usage)\n", problem.c_str());
    return kExitUsage;
  }
  if (line.command == Command::kHelp) {
    fputs(UsageText(), stdout);
    return 0;
  }

  TerminalUi ui;
  SetUserInterface(&ui);
  int code = 0;
  switch (line.command) {
    case Command::kAdd: code = RunAdd(line, ui); break;
    case Command::kList:
      // A listing is the output; "Extracting from" lines of volume changes are not.
      ui.SetShowNormalLines(false);
      code = RunList(line);
      break;
    case Command::kExtract:
    case Command::kTest: code = RunExtract(line); break;
    default: break;
  }
  SetUserInterface(nullptr);
  std::fill(line.password.begin(), line.password.end(), '\0');
  WipeKeyCache();  // derived keys and the passwords they came from
  return code;
}
