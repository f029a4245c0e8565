// The installation script checked before it ships. The installer skips what it
// does not understand without a word (a misspelt keyword, a value out of range,
// a program that is not there), so `quz a -sfx -z SCRIPT` reads the script with
// the installer's own reader, as the installer will read it, and says what would
// go unnoticed on the user's computer.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

#include "pack/comment_text.h"

struct ScriptNote {
  size_t line;       // in the script file, from 1
  std::string text;  // UTF-8
};

// `comment`: the script as it will be stored; `archiveNames`: the entries of the
// archive (stored form, '\' between folders), where relative names of programs
// and shortcut targets are looked up as the installer finds them in its
// destination. Empty when the installer will read every line as meant.
std::vector<ScriptNote> CheckScript(const CommentBytes& comment,
                                    const std::vector<std::u16string>& archiveNames);
