#include "cli/native_args.h"

#include "pack/input_scan.h"

std::u16string ArgToWide(const std::string& arg) { return FromUtf8(arg); }
