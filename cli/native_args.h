// Command-line arguments and file names as the system hands them to the tool:
// UTF-8 on POSIX systems, the ANSI code page on Windows.
#pragma once
#include <string>

std::u16string ArgToWide(const std::string& arg);

// A path or stored name (UTF-16, either separator) as the terminal shows it:
// UTF-8, with '/' between folders on POSIX systems and '\' on Windows.
std::string ShownPath(const std::u16string& path);
// A message about paths (UTF-8) with the separators the terminal shows.
std::string ShownText(std::string text);
