#include "cli/command_line.h"

const char* UsageText() {
  return "usage:\n"
         "  quz x [-y|-n|-r] [-pPASSWORD] [-o DIR] ARCHIVE   extract with folders\n"
         "  quz t [-pPASSWORD] ARCHIVE                       test every entry\n"
         "  quz l [-pPASSWORD] ARCHIVE                       list entries and comment\n"
         "  quz a [-vSIZE] [-z FILE] [-sfx MODULE] ARCHIVE PATH...\n"
         "                                                  create an archive\n"
         "\n"
         "extract switches:\n"
         "  -y          overwrite existing files\n"
         "  -n          keep existing files\n"
         "  -r          write beside existing files under a new name\n"
         "              (default: ask; without a terminal existing files are kept)\n"
         "  -pPASSWORD  password for encrypted entries\n"
         "  -o DIR      destination folder, created when missing (default: here)\n"
         "ARCHIVE may be a first volume (the others are found by their names) or\n"
         "an installer or any file with an archive appended.\n"
         "\n"
         "create switches:\n"
         "  -vSIZE      split into volumes of at most SIZE bytes (suffix k, m or g\n"
         "              for KiB, MiB, GiB): NAME.part1.quz, NAME.part2.quz, ...\n"
         "  -z FILE     store FILE as the archive comment (the installation\n"
         "              script); UTF-8 or UTF-16 text is stored as Unicode\n"
         "  -sfx MODULE write MODULE before the archive: a self-extracting file\n"
         "Folders are added with everything below them. A relative PATH keeps\n"
         "its folders in the archive; an absolute PATH or one with \"..\" keeps\n"
         "only its last part. An existing ARCHIVE is replaced; a name without\n"
         "an extension gets \".quz\".\n"
         "\n"
         "list columns: attributes (D folder, R read-only, H hidden, S system,\n"
         "A archive), size, packed size, ratio, modified, CRC, method (m0 stored\n"
         ".. m5 best), flags (D folder, E encrypted, < continued from the\n"
         "previous volume, > continued in the next, S solid), name.\n"
         "\n"
         "exit codes: 0 ok, 1 warning, 2 fatal error, 3 CRC error, 5 write error,\n"
         "6 open error, 7 bad command line, 8 out of memory, 9 create error,\n"
         "255 cancelled.\n";
}

bool ParseVolumeSize(const std::string& text, uint64_t& size) {
  if (text.empty()) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i == 0) return false;
  uint64_t unit = 1;
  if (i < text.size()) {
    if (i + 1 != text.size()) return false;
    switch (text[i]) {
      case 'k': case 'K': unit = 1ull << 10; break;
      case 'm': case 'M': unit = 1ull << 20; break;
      case 'g': case 'G': unit = 1ull << 30; break;
      default: return false;
    }
  }
  if (value == 0 || value > UINT64_MAX / unit) return false;
  size = value * unit;
  return true;
}

namespace {

bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& inlineValue,
               std::string& value) {
  if (!inlineValue.empty()) {
    value = inlineValue;
    return true;
  }
  if (i + 1 >= args.size()) return false;
  value = args[++i];
  return true;
}

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
  line = CommandLine();
  if (args.empty()) return "no command given";
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "-?" || name == "help") {
    line.command = Command::kHelp;
    return std::string();
  }
  if (name == "x") line.command = Command::kExtract;
  else if (name == "t") line.command = Command::kTest;
  else if (name == "l") line.command = Command::kList;
  else if (name == "a") line.command = Command::kAdd;
  else return "unknown command '" + name + "'";

  std::vector<std::string> operands;
  bool switchesEnded = false;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (switchesEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      switchesEnded = true;
      continue;
    }
    if (arg == "--help") {
      line.command = Command::kHelp;
      return std::string();
    }
    const Command command = line.command;
    const bool extracting = command == Command::kExtract;
    const bool reading = extracting || command == Command::kTest || command == Command::kList;
    if (extracting && (arg == "-y" || arg == "-n" || arg == "-r")) {
      line.overwriteMode = arg == "-y" ? 1 : arg == "-n" ? 2 : 3;
    } else if (reading && arg[1] == 'p') {
      line.hasPassword = true;
      line.password = arg.substr(2);
    } else if (extracting && arg[1] == 'o') {
      if (!TakeValue(args, i, arg.substr(2), line.destination) || line.destination.empty()) {
        return "-o needs a folder";
      }
    } else if (command == Command::kAdd && arg == "-sfx") {
      if (!TakeValue(args, i, std::string(), line.sfxModule)) return "-sfx needs a module file";
    } else if (command == Command::kAdd && arg[1] == 'v') {
      if (!ParseVolumeSize(arg.substr(2), line.volumeSize)) {
        return "bad volume size '" + arg.substr(2) + "'";
      }
    } else if (command == Command::kAdd && arg[1] == 'z') {
      if (!TakeValue(args, i, arg.substr(2), line.commentFile)) return "-z needs a comment file";
    } else {
      return "unknown switch '" + arg + "'";
    }
  }

  if (operands.empty()) return "no archive given";
  line.archive = operands[0];
  if (line.command == Command::kAdd) {
    line.paths.assign(operands.begin() + 1, operands.end());
    if (line.paths.empty()) return "nothing to add";
  } else if (operands.size() > 1) {
    return "unexpected argument '" + operands[1] + "'";
  }
  return std::string();
}
