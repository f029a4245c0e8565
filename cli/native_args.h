// Command-line arguments and file names as the system hands them to the tool:
// UTF-8 on POSIX systems, the ANSI code page on Windows.
#pragma once
#include <string>

std::u16string ArgToWide(const std::string& arg);
