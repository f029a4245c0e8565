/*
 * Turns the program's arguments into a CommandLine and supplies the usage and version texts.
 * ParseCommandLine resets the line and picks the command from the first argument. It then walks
 * the rest: each non-switch argument becomes an operand, paired with the -C folder in force at
 * that point, and each switch is matched against the branches its command allows. After the walk
 * it settles whether the argument after -sfx was a module or the archive, splits the operands into
 * archive and paths, and refuses switch combinations that cannot work together. Every parser
 * returns either false or an error message; an empty message means the line is usable.
 * SolidArchive, ParseVolumeSize and ParseThreadCount are also called by other code.
 */
#include "cli/command_line.h"

#include "cli/native_args.h"
#include "pack/installer_branding.h"
#include "runtime/build_version.h"

// Returns one string literal built from adjacent pieces, so the text has static storage and the
// caller neither copies nor frees it.
const char* UsageText() {
  return "usage:\n"
         "  quz x [-y|-n|-r] [-v] [-o DIR] [-x MASK] ARCHIVE [MEMBER...]  extract\n"
         "  quz t [-v] [-x MASK] ARCHIVE [MEMBER...]        test every entry\n"
         "  quz l [-x MASK] ARCHIVE [MEMBER...]             list entries and comment\n"
         "  quz a [-m0..-m5] [-s|-s-] [-mcORDER[:MB]] [-p[PASSWORD]|-hp[PASSWORD]]\n"
         "        [-mt[N]] [-f] [-h] [-v] [-vSIZE] [-z FILE] [-x MASK]\n"
         "        [-sfx [MODULE] [-l FILE] [--icon ICO] [--image BMP]\n"
         "        [--version-string NAME=VALUE]...] ARCHIVE [-C DIR] PATH...\n"
         "                                                 create an archive\n"
         "  quz lang template [INSTALLER] > lang.txt     texts to translate (see -l)\n"
         "  quz --version\n"
         "\n"
         "MEMBER and MASK: entry names or wildcards (* any run, ? one character;\n"
         "case ignored; '/' or '\\' between folders). A name without wildcards also\n"
         "selects everything below it; \"*.txt\" matches in every folder, \"doc/*.txt\"\n"
         "below doc. A MEMBER that selects nothing is a warning (exit code 1).\n"
         "  -x MASK     leave out what MASK matches (repeatable; x, t, l and a;\n"
         "              for quz a a MASK without a folder matches in any folder:\n"
         "              -x .git -x '*.o')\n"
         "\n"
         "extract switches:\n"
         "  -y          replace existing files\n"
         "  -n          keep existing files (each one is reported; exit code 1)\n"
         "  -r          write beside existing files under a new name\n"
         "              (default: ask; without a terminal existing files are kept\n"
         "              and reported as with -n)\n"
         "  -v          name every file as it is extracted or tested (default:\n"
         "              quiet, only problems are shown, as tar does: a script or an\n"
         "              installer log shows what went wrong and nothing else)\n"
         "  -o DIR      destination folder, created when missing (default: here)\n"
         "Restored on Linux: times, and for archives made on Unix systems the\n"
         "permission bits (rwx for owner, group, others) as recorded, limited by\n"
         "the umask as any new file is; setuid, setgid and sticky bits never.\n"
         "Folders keep owner rwx so that their contents can be written.\n"
         "ARCHIVE may be a first volume (the others are found by their names) or\n"
         "an installer or any file with an archive appended. It must be a file:\n"
         "archives are read by seeking, not from a pipe.\n"
         "\n"
         "passwords:\n"
         "  -pPASSWORD  password for encrypted entries (quz a: encrypt the data;\n"
         "              -p alone asks twice on the terminal)\n"
         "  -hpPASSWORD quz a: encrypt the data and the headers (names too)\n"
         "  --password-file FILE  the first line of FILE is the password; \"-\" is\n"
         "              standard input. Other users can read a command line\n"
         "              while it runs (quz hides -p at start-up, but not before);\n"
         "              a file readable only by you, or a pipe, cannot be seen.\n"
         "Passwords may use any characters (at most 127 UTF-16 units); they are\n"
         "read as UTF-8 (on Windows from the wide command line or console).\n"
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
         "  -mt[N]      compress with N threads (default, and -mt alone: one per\n"
         "              processor; -mt1: one). The archive is the same whatever N;\n"
         "              files of up to 16 MiB in an archive that is not solid are\n"
         "              compressed side by side, each thread holding up to 64 MiB of\n"
         "              them; a solid archive is one stream, where the other threads\n"
         "              read ahead and one finds matches ahead of the parse (-m5)\n"
         "              or codes the finished blocks (-m1..-m4), as for a single file\n"
         "  -f          replace an existing archive (without -f quz a refuses to:\n"
         "              entries cannot be added to a finished archive)\n"
         "  -h          follow links to folders inside the folders added\n"
         "  -v          name every file as it is added\n"
         "  -vSIZE      split into volumes of at most SIZE bytes (suffix k, m or g\n"
         "              for KiB, MiB, GiB): NAME.part1.quz, NAME.part2.quz, ...\n"
         "  -z FILE     store FILE as the archive comment (the installation\n"
         "              script); UTF-8 or UTF-16 text is stored as Unicode\n"
         "  -sfx [MODULE] write a self-extracting installer: MODULE, or without it\n"
         "              the module built into quz, before the archive. With -z the\n"
         "              script is read as the installer will read it, and whatever\n"
         "              it would skip or miss is a warning (quz: SCRIPT:LINE: ...,\n"
         "              exit code 1; the installer is still written): a keyword that\n"
         "              is no command, a value out of range, a block without its },\n"
         "              a Setup program or shortcut target that the archive does not\n"
         "              hold, characters outside the ANSI code page\n"
         "  -l FILE     with -sfx: translate the installer with FILE, a copy of\n"
         "              quz lang template edited (with INSTALLER the template\n"
         "              holds that installer's translations)\n"
         "  --icon ICO  with -sfx: the installer's icon, every image of the .ico\n"
         "              file (any sizes, PNG images too)\n"
         "  --image BMP with -sfx: the picture beside the start dialog, a Windows\n"
         "              .bmp stretched to 92x302 pixels (at 100 %; up to 4 times\n"
         "              that size, of about that shape)\n"
         "  --version-string NAME=VALUE  with -sfx (repeatable): the installer's\n"
         "              version information, shown by Explorer's Properties and\n"
         "              read by inventories; NAME one of ProductName, CompanyName,\n"
         "              FileDescription, FileVersion, ProductVersion, LegalCopyright,\n"
         "              OriginalFilename, InternalName, Comments. FileVersion and\n"
         "              ProductVersion are numbers a[.b[.c[.d]]] and also set the\n"
         "              fixed version. Given once or more, the module's own\n"
         "              version information is replaced; sign the installer after\n"
         "              (quz cannot keep a signature of the module)\n"
         "  -C DIR      take the PATHs after it from DIR and store them relative to\n"
         "              it, as tar does: -C myapp . puts myapp's contents at the top\n"
         "              of the archive (repeatable; a relative DIR is taken from the\n"
         "              one before; ARCHIVE and the files of -z, -sfx and -l stay\n"
         "              relative to the current folder)\n"
         "Folders are added with everything below them. A relative PATH keeps\n"
         "its folders in the archive; an absolute PATH or one with \"..\" keeps\n"
         "only its last part. Links to files are stored as the files they lead\n"
         "to; links to folders inside a folder are left out with a warning unless\n"
         "-h is given; a broken link, a loop of links or a name Windows cannot\n"
         "create is left out with a warning (exit code 1). A PATH named on the\n"
         "command line is always followed. The archive is written under the name\n"
         "given (with -vSIZE: NAME.partN.EXT); an existing file that is not an\n"
         "archive is never replaced. The Unix permission bits are recorded.\n"
         "Times: the archive holds local time without a zone; quz uses the zone\n"
         "of its environment (TZ) both ways. Times before 1980 are kept as\n"
         "1980-01-01 (a warning says so).\n"
         "\n"
         "list columns: attributes (Unix archives: the file mode as ls shows it;\n"
         "Windows archives: D folder, R read-only, H hidden, S system, A archive),\n"
         "size, packed size, ratio, modified, CRC, method (m0 stored .. m5 best),\n"
         "flags (D folder, E encrypted, < continued from the previous volume,\n"
         "> continued in the next, S solid), name.\n"
         "\n"
         "A progress line is shown on a terminal only. Every problem is one line\n"
         "on standard error starting with \"quz:\".\n"
         "exit codes: 0 ok, 1 warning, 2 fatal error, 3 CRC error, 5 write error,\n"
         "6 open error, 7 bad command line, 8 out of memory, 9 create error,\n"
         "255 cancelled.\n";
}

// QUZ_VERSION_TEXT has to expand to a string literal, because it is joined to the text around it
// by literal concatenation.
const char* VersionText() {
  return "quz " QUZ_VERSION_TEXT "\n";
}

// Precedence: -s always wins, then -s- or -mc force a non-solid archive, and otherwise only level
// 3 or higher with more than one file is solid. For example, -m2 with ten files is not solid, and
// -m4 with a single file is not solid either.
bool SolidArchive(const CommandLine& line, uint64_t fileCount) {
  if (line.solid) return true;
  if (line.notSolid || line.ppmOrder) return false;
  return line.level >= 3 && fileCount > 1;
}

// Accepts decimal digits followed by at most one unit letter (k, m or g, any case). For example,
// "64m" gives 64 × 2^20 = 67108864 bytes; "12mb", "k" and "0" are all refused.
bool ParseVolumeSize(const std::string& text, uint64_t& size) {
  if (text.empty()) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    // Checked before each multiply: value*10 plus any digit up to 9 then cannot wrap past
    // UINT64_MAX.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // No leading digit, as in "m" or "-5".
  if (i == 0) return false;
  uint64_t unit = 1;
  if (i < text.size()) {
    // Exactly one character may follow the digits, and it must be a unit letter.
    if (i + 1 != text.size()) return false;
    switch (text[i]) {
      case 'k': case 'K': unit = 1ull << 10; break;
      case 'm': case 'M': unit = 1ull << 20; break;
      case 'g': case 'G': unit = 1ull << 30; break;
      default: return false;
    }
  }
  // Zero is refused, and so is a size whose product with the unit would overflow. For example,
  // "16777216g" is 2^24 × 2^30 = 2^54, which is accepted.
  if (value == 0 || value > UINT64_MAX / unit) return false;
  size = value * unit;
  return true;
}

// "-mt" (0: one thread per processor) or "-mtN".
bool ParseThreadCount(const std::string& text, unsigned& threads) {
  // An empty text is "-mt" alone. Zero in threads tells RunAdd to use one thread per processor, up
  // to kMaxThreads.
  if (text.empty()) {
    threads = 0;
    return true;
  }
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The bound is checked after every digit, so a long run of digits is refused as soon as it
    // passes kMaxThreads and never keeps growing.
    if (value > kMaxThreads) return false;
  }
  // "-mt0" and "-mt00" are refused: zero is kept to mean "-mt" alone.
  if (value == 0) return false;
  threads = value;
  return true;
}

namespace {

// "-mcORDER[:MB]".
bool ParsePpmSwitch(const std::string& text, int& order, int& memoryMb) {
  // The order comes before the colon and the memory after it. Without a colon memoryMb is left
  // untouched, so the caller's default stays. For example, "8:64" gives order 8 with 64 MB, while
  // "8" sets only the order.
  size_t colon = text.find(':');
  std::string orderText = text.substr(0, colon);
  std::string memoryText = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  auto number = [](const std::string& digits, int low, int high, int& value) {
    // At most three digits keeps the int small before the range test, so "0064" is refused even
    // though 64 is in range.
    if (digits.empty() || digits.size() > 3) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
  };
  // "-mc" alone leaves the order text empty and is refused.
  if (!number(orderText, 2, 64, order)) return false;
  if (colon == std::string::npos) return true;
  return number(memoryText, 1, 256, memoryMb);
}

bool IsAbsolutePath(const std::string& path) {
  // Reads path[0] without a length check. Its one caller passes a folder already checked to be
  // non-empty. A drive form such as "C:" counts as absolute.
  return path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
}

// "--name VALUE" or "--name=VALUE"; false when `arg` is another switch, and
// *missing when it is this one without a value.
bool TakeLongValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                   std::string& value, bool* missing) {
  const std::string& arg = args[i];
  if (arg.compare(0, name.size(), name) != 0) return false;
  // In the separate-argument form the next argument is consumed and i is advanced past it. An
  // empty next argument counts as missing and is not consumed.
  if (arg.size() == name.size()) {
    *missing = i + 1 >= args.size() || args[i + 1].empty();
    if (!*missing) value = args[++i];
    return true;
  }
  // A name followed by anything other than '=' is some other switch.
  if (arg[name.size()] != '=') return false;
  value = arg.substr(name.size() + 1);
  *missing = value.empty();
  return true;
}

bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& inlineValue,
               std::string& value) {
  // Text attached to the switch letter takes precedence. Otherwise the next argument is taken even
  // if it starts with '-', so "-x -v" uses "-v" as the mask. Only running out of arguments fails.
  if (!inlineValue.empty()) {
    value = inlineValue;
    return true;
  }
  if (i + 1 >= args.size()) return false;
  value = args[++i];
  return true;
}

// quz lang template [INSTALLER]
std::string ParseLangCommand(const std::vector<std::string>& args, CommandLine& line) {
  // args[0] is "lang". The optional third argument is kept in line.archive as the installer to
  // read translations from.
  if (args.size() < 2 || args[1] != "template") {
    return "lang needs a subcommand: quz lang template [INSTALLER] > lang.txt";
  }
  if (args.size() > 3) return "quz lang template takes at most one installer";
  line.command = Command::kLangTemplate;
  if (args.size() == 3) line.archive = args[2];
  return std::string();
}

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
  // Starts from a fresh CommandLine so that nothing from an earlier parse carries over.
  line = CommandLine();
  if (args.empty()) return "no command given";
  const std::string& name = args[0];
  // Help and version are checked before the command, so they work without a command word.
  if (name == "--help" || name == "-h" || name == "-?" || name == "help") {
    line.command = Command::kHelp;
    return std::string();
  }
  if (name == "--version" || name == "-V") {
    line.command = Command::kVersion;
    return std::string();
  }
  if (name == "x") line.command = Command::kExtract;
  else if (name == "t") line.command = Command::kTest;
  else if (name == "l") line.command = Command::kList;
  else if (name == "a") line.command = Command::kAdd;
  else if (name == "lang") return ParseLangCommand(args, line);
  else return "unknown command '" + name + "'";

  // operands and operandFolders stay index-aligned throughout, including when the -sfx operand is
  // erased later.
  std::vector<std::string> operands;
  std::vector<std::string> operandFolders;  // the -C folder in force at each operand
  std::string folder;
  bool switchesEnded = false;
  // -sfx MODULE: the argument after -sfx, unless it turns out to be the archive.
  bool sfxTookNext = false;
  // Position in operands of the argument -sfx took tentatively. It is meaningful only while
  // sfxTookNext is true.
  size_t sfxOperandIndex = 0;
  std::string overwriteSwitch;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters, so it is an operand. As an archive name it is
    // refused later, when the archive is checked for reading or writing.
    if (switchesEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      operandFolders.push_back(folder);
      continue;
    }
    // Everything after "--" is an operand, even if it starts with '-'.
    if (arg == "--") {
      switchesEnded = true;
      continue;
    }
    if (arg == "--help") {
      line.command = Command::kHelp;
      return std::string();
    }
    if (arg == "--version") {
      line.command = Command::kVersion;
      return std::string();
    }
    // The long switches --icon, --image and --version-string are tried only for quz a; for other
    // commands they end up as unknown switches.
    const Command command = line.command;
    const bool extracting = command == Command::kExtract;
    const bool adding = command == Command::kAdd;
    std::string value;
    bool missing = false;
    if (adding && TakeLongValue(args, i, "--icon", value, &missing)) {
      if (missing) return "--icon needs an icon file (.ico)";
      if (!line.iconFile.empty()) return "--icon given twice";
      line.iconFile = value;
      continue;
    }
    if (adding && TakeLongValue(args, i, "--image", value, &missing)) {
      if (missing) return "--image needs a bitmap file (.bmp)";
      if (!line.imageFile.empty()) return "--image given twice";
      line.imageFile = value;
      continue;
    }
    if (adding && TakeLongValue(args, i, "--version-string", value, &missing)) {
      size_t equals = value.find('=');
      // An empty NAME (equals == 0), a missing '=' and a missing value all give the same usage
      // message.
      if (missing || equals == std::string::npos || equals == 0) {
        return "--version-string needs NAME=VALUE (such as ProductName=\"My App\")";
      }
      std::string key = value.substr(0, equals);
      std::string problem = CheckVersionString(key, ArgToWide(value.substr(equals + 1)));
      if (!problem.empty()) return "--version-string " + value + ": " + problem;
      for (const auto& given : line.versionStrings) {
        if (given.first == key) return "--version-string " + key + " given twice";
      }
      line.versionStrings.emplace_back(key, value.substr(equals + 1));
      continue;
    }
    // Accepted for every command. Length 15 is the bare name; anything longer got here through the
    // "=" form, whose value starts at index 16. An empty value then takes the next argument.
    if (arg == "--password-file" || arg.compare(0, 16, "--password-file=") == 0) {
      std::string value = arg.size() > 15 ? arg.substr(16) : std::string();
      if (value.empty() && (i + 1 >= args.size() || (value = args[++i]).empty()))
        return "--password-file needs a file (- for standard input)";
      line.passwordFile = value;
      line.hasPassword = true;
    } else if (extracting && (arg == "-y" || arg == "-n" || arg == "-r")) {
      // Repeating the same one of -y, -n or -r is allowed; mixing two different ones is refused.
      if (!overwriteSwitch.empty() && overwriteSwitch != arg)
        return overwriteSwitch + " and " + arg + " cannot be combined (-y replaces, -n keeps, "
               "-r renames existing files)";
      overwriteSwitch = arg;
      // Overwrite modes: 1 replaces existing files, 2 keeps them, 3 writes under a new name.
      line.overwriteMode = arg == "-y" ? 1 : arg == "-n" ? 2 : 3;
    } else if (arg == "-v" && command != Command::kList) {
      line.verbose = true;
    } else if (arg[1] == 'x' && command != Command::kNone) {
      std::string mask;
      if (!TakeValue(args, i, arg.substr(2), mask) || mask.empty()) return "-x needs a mask";
      line.excludes.push_back(mask);
    } else if (arg[1] == 'p') {
      line.hasPassword = true;
      line.password = arg.substr(2);
    } else if (adding && arg.compare(0, 3, "-hp") == 0) {
      line.hasPassword = true;
      line.encryptHeaders = true;
      line.password = arg.substr(3);
    } else if (extracting && arg[1] == 'o') {
      if (!TakeValue(args, i, arg.substr(2), line.destination) || line.destination.empty()) {
        return "-o needs a folder";
      }
    } else if (adding && arg == "-sfx") {
      line.sfxBuiltIn = true;
      if (i + 1 < args.size() && !switchesEnded && !(args[i + 1].size() >= 2 && args[i + 1][0] == '-')) {
        sfxTookNext = true;
        sfxOperandIndex = operands.size();
        operands.push_back(args[++i]);
        operandFolders.push_back(folder);
      }
    } else if (adding && arg[1] == 'l') {
      if (!TakeValue(args, i, arg.substr(2), line.langFile) || line.langFile.empty())
        return "-l needs a translation file";
    } else if (adding && (arg == "-f" || arg == "-h")) {
      (arg == "-f" ? line.force : line.followLinks) = true;
    } else if (adding && (arg == "-s" || arg == "-s-")) {
      // Whichever of -s and -s- comes last wins, because each one sets both flags.
      line.solid = arg == "-s";
      line.notSolid = !line.solid;
    } else if (adding && arg.compare(0, 3, "-mt") == 0) {
      if (!ParseThreadCount(arg.substr(3), line.threads)) {
        return "bad thread count '" + arg.substr(3) + "' (-mt for all processors, -mtN for N, 1.." +
               std::to_string(kMaxThreads) + ")";
      }
    } else if (adding && arg.compare(0, 3, "-mc") == 0) {
      if (!ParsePpmSwitch(arg.substr(3), line.ppmOrder, line.ppmMemoryMb)) {
        return "bad PPMd switch '" + arg + "' (-mcORDER[:MB], ORDER 2..64, MB 1..256)";
      }
    } else if (adding && arg.size() == 3 && arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5') {
      line.level = arg[2] - '0';
    } else if (adding && arg[1] == 'v') {
      // A bare "-v" is already taken as verbose for add, so what reaches here is "-v" followed by
      // a size.
      if (!ParseVolumeSize(arg.substr(2), line.volumeSize)) {
        return "bad volume size '" + arg.substr(2) + "'";
      }
    } else if (adding && arg[1] == 'C') {
      std::string dir;
      if (!TakeValue(args, i, arg.substr(2), dir) || dir.empty()) return "-C needs a folder";
      // As tar: a relative folder is taken from the one before it.
      folder = folder.empty() || IsAbsolutePath(dir) ? dir : folder + "/" + dir;
    } else if (adding && arg[1] == 'z') {
      if (!TakeValue(args, i, arg.substr(2), line.commentFile)) return "-z needs a comment file";
    } else if (arg.compare(0, 3, "-hp") == 0) {
      // Never echoed: the rest is a password.
      return "-hp is only for quz a";
    } else {
      return "unknown switch '" + arg + "'";
    }
  }
  // A bare -p next to --password-file is allowed, since it leaves the password empty; only a -p
  // that carries text conflicts.
  if (!line.passwordFile.empty() && !line.password.empty())
    return "-p and --password-file cannot be combined";

  if (sfxTookNext) {
    // Two operands (archive and a path) must remain for the argument after -sfx
    // to be the module; otherwise it was the archive and the built-in module is meant.
    if (operands.size() >= 3) {
      line.sfxModule = operands[sfxOperandIndex];
      line.sfxBuiltIn = false;
      operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(sfxOperandIndex));
      operandFolders.erase(operandFolders.begin() + static_cast<std::ptrdiff_t>(sfxOperandIndex));
    }
  }
  if (operands.empty()) return "no archive given";
  // The first remaining operand is the archive, and the rest are the member names or paths.
  line.archive = operands[0];
  line.paths.assign(operands.begin() + 1, operands.end());
  if (line.command == Command::kAdd) {
    // One folder per path, index-aligned with line.paths. An empty folder means the path is taken
    // relative to the current folder.
    line.pathFolders.assign(operandFolders.begin() + 1, operandFolders.end());
    if (line.paths.empty()) return "nothing to add";
    // -mc already makes SolidArchive return false, so an explicit -s together with -mc is refused
    // rather than silently ignored.
    if (line.solid && line.ppmOrder) return "-mc cannot be combined with -s";
    if (line.solid && line.level == 0) return "-s needs compression (-m1 .. -m5)";
    // The branding and translation switches are kept until here, because whether -sfx was given is
    // known only after the whole line has been read.
    const bool installer = line.sfxBuiltIn || !line.sfxModule.empty();
    if (!line.langFile.empty() && !installer) return "-l translates an installer: it needs -sfx";
    if ((!line.iconFile.empty() || !line.imageFile.empty() || !line.versionStrings.empty()) &&
        !installer) {
      return "--icon, --image and --version-string brand an installer: they need -sfx";
    }
  }
  return std::string();
}
