// The four commands of the quz tool. Each returns the process exit code.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/base.h"

class TerminalUi;
struct ExtractOptions;

int RunAdd(const CommandLine& line, TerminalUi& ui);
int RunList(const CommandLine& line, TerminalUi& ui);
// `quz x` and `quz t`.
int RunExtract(const CommandLine& line, TerminalUi& ui);
// `quz lang template [INSTALLER]`.
int RunLangTemplate(const CommandLine& line, TerminalUi& ui);

// Reads a whole file named on the command line; false when it cannot be read.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes);

// Whether `name` can be read as an archive: a file (not a pipe, a terminal or a
// folder) that exists, can be opened, and holds an archive. 0 when it can,
// otherwise the exit code, with the reason said.
int CheckArchiveInput(const std::string& name, TerminalUi& ui);

// The password given with -p or --password-file in the engine's form. 0 when
// none was given (`out` empty) or it was taken; otherwise the exit code, with
// the reason said (a password file that cannot be read, a password refused).
int TakeGivenPassword(const CommandLine& line, TerminalUi& ui, WChar* out, size_t size);

// Puts the members and exclude masks of the command line into `options` in the
// engine's form ('\' between folders); no member selects everything.
bool SetSelection(const CommandLine& line, ExtractOptions& options, TerminalUi& ui);
