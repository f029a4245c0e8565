// Command-line arguments and file names as the system hands them to the tool:
// UTF-8 on POSIX systems, the ANSI code page on Windows.
#pragma once
#include <string>

std::u16string ArgToWide(const std::string& arg);

// Passwords travel through the tool as UTF-8 on every platform, so that each
// source gives the same characters to the key derivation.
// argv[index] of a password switch (-p..., -hp...) as UTF-8. On Windows it is
// taken from the wide command line, which keeps characters that the ANSI code
// page of argv would have replaced; elsewhere argv is already UTF-8.
std::string PasswordArgument(int argc, char** argv, int index);
// The first line of a password file or of piped input as UTF-8 (a UTF-8 byte
// order mark dropped). On Windows a line that is not valid UTF-8 is taken to be
// in the ANSI code page, the form such files had before; elsewhere it is left
// as it is (and refused later when it is not UTF-8).
std::string PasswordLineToUtf8(const std::string& line);

// A path or stored name (UTF-16, either separator) as the terminal shows it:
// UTF-8, with '/' between folders on POSIX systems and '\' on Windows.
std::string ShownPath(const std::u16string& path);
// A message about paths (UTF-8) with the separators the terminal shows.
std::string ShownText(std::string text);
