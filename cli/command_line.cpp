#include "cli/command_line.h"

const char* UsageText() {
  return "usage:\n"
         "  quz x [-y|-n|-r] [-pPASSWORD] [-o DIR] ARCHIVE   extract with folders\n"
         "  quz t [-pPASSWORD] ARCHIVE                       test every entry\n"
         "  quz l [-pPASSWORD] ARCHIVE                       list entries and comment\n"
         "  quz a [-m0..-m5] [-s|-s-] [-mcORDER[:MB]] [-p[PASSWORD]|-hp[PASSWORD]]\n"
         "        [-vSIZE] [-z FILE] [-sfx MODULE] ARCHIVE PATH...\n"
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
         "  -m0         store the data as it is\n"
         "  -m1 .. -m5  compress, fastest .. smallest (default: -m3); -m5 codes\n"
         "              text with PPMd. Solid: all text, and other data that PPMd\n"
         "              codes better than LZ (sound, images), shares one model of\n"
         "              up to 64 MB, which the extractor allocates. Not solid: text\n"
         "              files up to 16 MiB, when PPMd is smaller than LZ\n"
         "  -s          solid: each file continues the previous one's history,\n"
         "              smaller for many small similar files, but a file can only be\n"
         "              extracted by decoding everything before it. The default at\n"
         "              -m3..-m5 when more than one file is added; needs -m1..-m5\n"
         "  -s-         not solid: every file can be extracted on its own\n"
         "  -mcORDER[:MB] compress every file with PPMd of ORDER (2..64) and MB\n"
         "              megabytes of model memory (1..256, default 16); the\n"
         "              extractor needs that much memory; never solid, not with -s\n"
         "  -p[PASSWORD] encrypt the file data (AES); without PASSWORD it is asked\n"
         "              for twice on the terminal. Names stay readable.\n"
         "  -hp[PASSWORD] encrypt the data and the headers: nothing can be listed\n"
         "              without the password\n"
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

bool SolidArchive(const CommandLine& line, uint64_t fileCount) {
  if (line.solid) return true;
  if (line.notSolid || line.ppmOrder) return false;
  return line.level >= 3 && fileCount > 1;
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

// "-mcORDER[:MB]".
bool ParsePpmSwitch(const std::string& text, int& order, int& memoryMb) {
  size_t colon = text.find(':');
  std::string orderText = text.substr(0, colon);
  std::string memoryText = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  auto number = [](const std::string& digits, int low, int high, int& value) {
    if (digits.empty() || digits.size() > 3) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
  };
  if (!number(orderText, 2, 64, order)) return false;
  if (colon == std::string::npos) return true;
  return number(memoryText, 1, 256, memoryMb);
}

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
    } else if ((reading || command == Command::kAdd) && arg[1] == 'p') {
      line.hasPassword = true;
      line.password = arg.substr(2);
    } else if (command == Command::kAdd && arg.compare(0, 3, "-hp") == 0) {
      line.hasPassword = true;
      line.encryptHeaders = true;
      line.password = arg.substr(3);
    } else if (extracting && arg[1] == 'o') {
      if (!TakeValue(args, i, arg.substr(2), line.destination) || line.destination.empty()) {
        return "-o needs a folder";
      }
    } else if (command == Command::kAdd && arg == "-sfx") {
      if (!TakeValue(args, i, std::string(), line.sfxModule)) return "-sfx needs a module file";
    } else if (command == Command::kAdd && (arg == "-s" || arg == "-s-")) {
      line.solid = arg == "-s";
      line.notSolid = !line.solid;
    } else if (command == Command::kAdd && arg.compare(0, 3, "-mc") == 0) {
      if (!ParsePpmSwitch(arg.substr(3), line.ppmOrder, line.ppmMemoryMb)) {
        return "bad PPMd switch '" + arg + "' (-mcORDER[:MB], ORDER 2..64, MB 1..256)";
      }
    } else if (command == Command::kAdd && arg.size() == 3 && arg[1] == 'm' && arg[2] >= '0' &&
               arg[2] <= '5') {
      line.level = arg[2] - '0';
    } else if (command == Command::kAdd && arg[1] == 'v') {
      if (!ParseVolumeSize(arg.substr(2), line.volumeSize)) {
        return "bad volume size '" + arg.substr(2) + "'";
      }
    } else if (command == Command::kAdd && arg[1] == 'z') {
      if (!TakeValue(args, i, arg.substr(2), line.commentFile)) return "-z needs a comment file";
    } else if (arg.compare(0, 3, "-hp") == 0) {
      // Never echoed: the rest is a password.
      return "-hp is only for quz a";
    } else {
      return "unknown switch '" + arg + "'";
    }
  }

  if (operands.empty()) return "no archive given";
  line.archive = operands[0];
  if (line.command == Command::kAdd) {
    line.paths.assign(operands.begin() + 1, operands.end());
    if (line.paths.empty()) return "nothing to add";
    if (line.solid && line.ppmOrder) return "-mc cannot be combined with -s";
    if (line.solid && line.level == 0) return "-s needs compression (-m1 .. -m5)";
  } else if (operands.size() > 1) {
    return "unexpected argument '" + operands[1] + "'";
  }
  return std::string();
}
