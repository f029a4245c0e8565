// Turns a comment file into the bytes of the "CMT" block. Readers store narrow
// comment bytes as they are and convert UTF-16 comments to their ANSI code page,
// so text that is not plain ASCII is stored as UTF-16 whenever its encoding is
// known: a UTF-16 byte-order mark, a UTF-8 one, or bytes that are valid UTF-8.
// Anything else is taken to be ANSI text already and stored unchanged.
#pragma once
#include <stdint.h>

#include <vector>

struct CommentBytes {
  std::vector<uint8_t> bytes;
  bool unicode = false;  // bytes are UTF-16LE units, no byte-order mark
};

CommentBytes PrepareComment(const std::vector<uint8_t>& file);
