// The quz command line:
//   quz x [-y|-n|-r] [-v] [-pPASSWORD] [-o DIR | -oDIR] [-x MASK] ARCHIVE [MEMBER...]
//   quz t [-v] [-pPASSWORD] [-x MASK] ARCHIVE [MEMBER...]
//   quz l [-pPASSWORD] [-x MASK] ARCHIVE [MEMBER...]
//   quz a [-m0..-m5] [-s|-s-] [-mcORDER[:MB]] [-mt[N]] [-p[PASSWORD]|-hp[PASSWORD]] [-f] [-h]
//         [-v] [-vSIZE[k|m|g]] [-z COMMENTFILE] [-sfx [MODULE] [-l LANGFILE] [--icon ICO]
//         [--image BMP] [--version-string NAME=VALUE]...] [-x MASK] ARCHIVE [-C DIR] PATH...
//   quz lang template [INSTALLER]
//   --password-file FILE (x, t, l, a): the password is the first line of FILE
//   ("-": standard input).
// Switches may stand anywhere after the command; "--" ends them.
#pragma once
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

enum class Command { kNone, kHelp, kVersion, kExtract, kTest, kList, kAdd, kLangTemplate };

constexpr int kDefaultLevel = 3;
constexpr int kDefaultPpmMemoryMb = 16;
constexpr unsigned kMaxThreads = 64;

struct CommandLine {
  Command command = Command::kNone;
  // x: 0 ask, 1 overwrite all (-y), 2 skip existing (-n), 3 rename (-r).
  int overwriteMode = 0;
  bool hasPassword = false;
  std::string password;     // -p, -hp: empty when it is to be asked for
  std::string destination;  // -o
  uint64_t volumeSize = 0;  // -v
  std::string commentFile;  // -z
  std::string sfxModule;    // -sfx
  std::string langFile;     // -l: the installer's translation table
  std::string iconFile;     // --icon: the installer's icon (.ico)
  std::string imageFile;    // --image: the picture beside the start dialog (.bmp)
  // --version-string NAME=VALUE, in the order given (names checked, each once).
  std::vector<std::pair<std::string, std::string>> versionStrings;
  int level = kDefaultLevel;  // -m: 0 stored, 1..5 LZ (5 may choose PPMd)
  // -s and -s- (the last one given wins); neither: solid at -m3..-m5 when more
  // than one file is added (SolidArchive).
  bool solid = false;     // -s
  bool notSolid = false;  // -s-
  int ppmOrder = 0;           // -mc: every entry PPMd with this order (0: not forced)
  int ppmMemoryMb = kDefaultPpmMemoryMb;
  unsigned threads = 0;       // -mt: 0 one per processor, otherwise -mtN
  bool encryptHeaders = false;  // -hp
  std::string passwordFile;  // --password-file
  bool verbose = false;      // -v: every file is named as it is worked on
  bool force = false;        // -f: an existing archive may be replaced
  bool followLinks = false;  // -h: links to folders are followed
  bool sfxBuiltIn = false;   // -sfx without a module file: the module inside quz
  std::vector<std::string> excludes;  // -x
  std::string archive;  // lang template: the installer whose translations to show, if any
  std::vector<std::string> paths;  // a: what to archive; x, t, l: members to select
  // a: the folder of each path (-C, in force where the path stood; empty: the
  // current folder).
  std::vector<std::string> pathFolders;
};

// Empty on success, otherwise the message for the user (the caller prints it
// with the usage hint and exits with kExitUsage).
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& line);

// "-mt" values: empty for one thread per processor (0), or 1..kMaxThreads.
bool ParseThreadCount(const std::string& text, unsigned& threads);

// "-v" values: bytes, or with k, m, g a multiple of 1024, 1024^2, 1024^3.
bool ParseVolumeSize(const std::string& text, uint64_t& size);

// Whether `quz a` writes a solid archive of `fileCount` files: -s always, -s- never,
// otherwise at -m3..-m5 with more than one file (not with -mc, whose entries each
// start a model of their own).
bool SolidArchive(const CommandLine& line, uint64_t fileCount);

const char* UsageText();
const char* VersionText();
