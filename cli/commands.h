// The four commands of the quz tool. Each returns the process exit code.
#pragma once
#include "cli/command_line.h"

class TerminalUi;

int RunAdd(const CommandLine& line, TerminalUi& ui);
int RunList(const CommandLine& line);
// `quz x` and `quz t`.
int RunExtract(const CommandLine& line);

// Reads a whole file named on the command line; false when it cannot be read.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes);
