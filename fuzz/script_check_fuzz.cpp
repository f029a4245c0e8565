// The check of an installer's script (quz a -sfx -z) on any file: nothing may
// crash, hang or overrun, and every note must name a line of the file.
//
// Input: the script file. Its first line, when it starts with '#', lists the
// archive's names, separated by '|' (taken as UTF-8); the whole input is the
// script, that line included.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/script_check.h"
#include "pack/comment_text.h"
#include "pack/input_scan.h"
#include "platform/strings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FillLeadByteTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  std::vector<std::u16string> names;
  if (size > 0 && data[0] == '#') {
    std::string list;
    for (size_t i = 1; i < size && data[i] != '\n' && data[i] != '\r'; i++)
      list += static_cast<char>(data[i]);
    size_t start = 0;
    for (;;) {
      size_t bar = list.find('|', start);
      std::string name = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!name.empty()) names.push_back(FromUtf8(name));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  CommentBytes comment = PrepareComment(file);
  // A line of the file is at most one per byte, plus the one a file without a
  // final line end has.
  for (const ScriptNote& note : CheckScript(comment, names)) {
    if (note.line == 0 || note.line > size + 1 || note.text.empty()) abort();
  }
  return 0;
}
