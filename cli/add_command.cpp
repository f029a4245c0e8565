// `quz a`: creates an archive (or a volume set, or an installer) of files and
// folders, stored or compressed, optionally encrypted.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "cli/builtin_module.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "cli/script_check.h"
#include "cli/terminal_ui.h"
#include "cli/translation_file.h"
#include "crypt/secure_wipe.h"
#include "pack/archive_writer.h"
#include "pack/comment_text.h"
#include "pack/crypt_encryptor.h"
#include "pack/header_encryptor.h"
#include "pack/input_scan.h"
#include "pack/installer_branding.h"
#include "pack/lz_compressor.h"
#include "pack/pack_pipeline.h"
#include "pack/ppm_compressor.h"
#include "platform/folder_walk.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/thread.h"

bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
  PackInputFile file;
  if (!file.Open(ArgToWide(name))) return false;
  bytes.clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    int64_t got = file.Read(buffer, sizeof(buffer));
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

namespace {

// A file's bytes on their way into the archive. Read on a worker thread or on
// the main one; the progress line is moved by the main thread alone, from the
// count the writer keeps.
class FileSource : public EntrySource {
 public:
  explicit FileSource(std::unique_ptr<PackInputFile> file) : file(std::move(file)) {}
  int64_t Read(uint8_t* buffer, uint32_t size) override { return file->Read(buffer, size); }
  bool Rewind() override { return file->Rewind(); }

 private:
  std::unique_ptr<PackInputFile> file;
};

// Why a file named on the command line could not be read.
std::string WhyUnreadable(const std::string& name) {
  PathFacts facts;
  uint32_t error = 0;
  if (!ReadPathFacts(ArgToWide(name), facts, error)) return ErrorText(error);
  if (facts.folder) return "it is a folder";
  if (facts.broken) return "a link to nothing";
  return ErrorText(OsGetLastError());
}

void Complain(TerminalUi& ui, const std::u16string& name, const std::string& text) {
  ui.Warn(ShownPath(name) + ": " + text);
}

// The archive is written under the name given. Volumes need an extension to
// number around (NAME.part1.EXT); a volume set named without one gets ".quz",
// which the listing of the made files shows.
std::u16string ArchiveNameOf(const CommandLine& line) {
  std::u16string name = ArgToWide(line.archive);
  if (line.volumeSize == 0) return name;
  size_t nameStart = name.find_last_of(u"\\/");
  nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot < nameStart) name += u".quz";
  return name;
}

// Whether the archive may be written where asked: never to standard output or
// a device (the writer seeks back to finish headers), never over a folder or a
// file that is not an archive, and over an archive only with -f (entries cannot
// be added to a finished archive, so writing there replaces it). 0 when it may.
int CheckArchiveOutput(const CommandLine& line, const std::u16string& name, TerminalUi& ui) {
  if (line.archive == "-") {
    ui.Warn("cannot write an archive to standard output: it is finished by seeking back; "
            "give a file name");
    return kExitUsage;
  }
  std::u16string first = line.volumeSize ? VolumeFileName(name, 1) : name;
  std::string shown = ShownPath(first);
  PathFacts facts;
  uint32_t error = 0;
  if (!ReadPathFacts(first, facts, error)) return 0;  // nothing there yet
  if (facts.folder) {
    ui.Warn(shown + ": is a folder; give the archive a file name");
    return kExitCreateFailed;
  }
  if (facts.special || (facts.link && facts.broken)) {
    ui.Warn(shown + ": not a regular file (a device, pipe or broken link); an archive is "
            "written to a file");
    return kExitCreateFailed;
  }
  if (facts.size == 0) return 0;  // an empty file holds nothing to lose
  std::vector<uint8_t> head;
  bool isArchive = false;
  {
    PackInputFile file;
    if (file.Open(first)) {
      head.resize(524288 + 16);
      int64_t got = file.Read(head.data(), static_cast<uint32_t>(head.size()));
      for (int64_t i = 0; i + 7 <= got && !isArchive; i++)
        isArchive = Archive::HasSignatureAt(head.data() + i);
    }
  }
  if (!isArchive) {
    ui.Warn(shown + ": exists and is not an archive; not replaced");
    return kExitCreateFailed;
  }
  if (!line.force) {
    ui.Warn(shown + ": exists; give -f to replace it (entries cannot be added to a "
            "finished archive)");
    return kExitCreateFailed;
  }
  return 0;
}

// The password for encryption, UTF-16 as the extractor derives its key from. An empty -p asks on the terminal, twice, without echo;
// with no terminal to ask there is nobody to wait for. Nothing here ever prints
// the password. Empty result: refused (the reason is logged).
bool TakePassword(const CommandLine& line, TerminalUi& ui, WChar* wide, size_t size) {
  if (TakeGivenPassword(line, ui, wide, size) != 0) return false;
  if (wide[0] != 0) return true;
  std::string typed;
  {
    if (!IsTerminal(stdin)) {
      ui.Warn("a password is needed: give it as -pPASSWORD or --password-file FILE, or run on "
              "a terminal");
      return false;
    }
    char first[kPasswordSize * 4] = {};
    char second[kPasswordSize * 4] = {};
    fputs("Enter password: ", stderr);
    fflush(stderr);
    bool gotFirst = ReadHiddenLine(stdin, first, sizeof(first));
    fputs("Reenter password: ", stderr);
    fflush(stderr);
    bool gotSecond = gotFirst && ReadHiddenLine(stdin, second, sizeof(second));
    bool same = gotSecond && strcmp(first, second) == 0;
    if (same) typed = first;
    SecureWipe(first, sizeof(first));
    SecureWipe(second, sizeof(second));
    if (!same) {
      ui.Warn("the passwords do not match");
      return false;
    }
  }
  std::string problem;
  bool ok = PasswordToEngine(typed, wide, size, problem);
  std::fill(typed.begin(), typed.end(), '\0');
  if (!ok) ui.Warn(problem);
  return ok;
}

std::unique_ptr<EntryCompressor> MakeCompressor(const CommandLine& line, bool solid,
                                               uint64_t totalBytes) {
  if (line.ppmOrder) return std::make_unique<PpmEntryCompressor>(line.ppmOrder, line.ppmMemoryMb);
  if (line.level == 0) return std::make_unique<StoredCompressor>();
  if (line.level == 5) return std::make_unique<BestEntryCompressor>(solid, totalBytes);
  return std::make_unique<LzEntryCompressor>(line.level, solid);
}

// Puts the translation file of -l right after the module, where the module's
// loader looks for its table (before the archive, within its search reach).
int AddTranslation(const CommandLine& line, std::vector<uint8_t>& module, TerminalUi& ui) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(line.langFile, file)) {
    Complain(ui, ArgToWide(line.langFile),
             "cannot read the translation file: " + WhyUnreadable(line.langFile));
    return kExitOpenFailed;
  }
  std::vector<uint8_t> block;
  size_t lineNumber = 0;
  std::string problem = BuildTranslationBlock(file, block, &lineNumber);
  if (!problem.empty()) {
    std::string where = lineNumber != 0 ? ":" + std::to_string(lineNumber) : std::string();
    ui.Warn(ShownPath(ArgToWide(line.langFile)) + where + ": " + problem);
    return kExitFatal;
  }
  problem = CheckModuleForTranslation(module);
  if (!problem.empty()) {
    Complain(ui, line.sfxBuiltIn ? u"the built-in module" : ArgToWide(line.sfxModule), problem);
    return kExitFatal;
  }
  module.insert(module.end(), block.begin(), block.end());
  problem = CheckSfxModule(module);
  if (!problem.empty()) {
    Complain(ui, ArgToWide(line.langFile), "with the translation table: " + problem);
    return kExitFatal;
  }
  return 0;
}

// The script of an installer is read as the module will read it: what it would
// skip without a word is a warning here, while the author can still fix it.
void CheckInstallerScript(const CommandLine& line, const CommentBytes& script,
                          const std::vector<InputItem>& items, TerminalUi& ui) {
  std::vector<std::u16string> names;
  names.reserve(items.size());
  for (const InputItem& item : items) names.push_back(item.info.name);
  std::string shown = ShownPath(ArgToWide(line.commentFile));
  for (const ScriptNote& note : CheckScript(script, names)) {
    ui.Warn(shown + ":" + std::to_string(note.line) + ": " + note.text);
    errorState.SetCode(kExitWarning);
  }
}

// Reads a file named by a switch; 0, or the exit code after saying why not.
int ReadSwitchFile(const std::string& name, const char* what, std::vector<uint8_t>& bytes,
                   TerminalUi& ui) {
  if (ReadWholeFile(name, bytes)) return 0;
  Complain(ui, ArgToWide(name), std::string("cannot read the ") + what + ": " + WhyUnreadable(name));
  return kExitOpenFailed;
}

// Gives the installer its author's icon, side picture and version information
// (--icon, --image, --version-string), written into the module's resources.
int BrandInstaller(const CommandLine& line, std::vector<uint8_t>& module, TerminalUi& ui) {
  InstallerBranding branding;
  if (!line.iconFile.empty()) {
    int refused = ReadSwitchFile(line.iconFile, "icon", branding.icon, ui);
    if (refused != 0) return refused;
    std::string problem = CheckIconFile(branding.icon);
    if (!problem.empty()) {
      Complain(ui, ArgToWide(line.iconFile), problem);
      return kExitFatal;
    }
  }
  if (!line.imageFile.empty()) {
    int refused = ReadSwitchFile(line.imageFile, "picture", branding.image, ui);
    if (refused != 0) return refused;
    std::string problem = CheckBitmapFile(branding.image);
    if (!problem.empty()) {
      Complain(ui, ArgToWide(line.imageFile), problem);
      return kExitFatal;
    }
  }
  for (const auto& given : line.versionStrings) {
    branding.versionStrings.push_back(VersionString{given.first, ArgToWide(given.second)});
  }
  const std::u16string moduleName = line.sfxBuiltIn ? u"the built-in module" : ArgToWide(line.sfxModule);
  std::string problem = BrandModule(module, branding);
  if (!problem.empty()) {
    Complain(ui, moduleName, "cannot take the icon, picture or version strings: " + problem);
    return kExitFatal;
  }
  problem = CheckSfxModule(module);
  if (!problem.empty()) {
    Complain(ui, moduleName, "with the icon, picture or version strings: " + problem);
    return kExitFatal;
  }
  return 0;
}

int ExitCodeOf(PackStatus status) {
  switch (status) {
    case PackStatus::kCreateFailed: return kExitCreateFailed;
    case PackStatus::kWriteFailed: return kExitWriteFailed;
    default: return kExitFatal;
  }
}

}  // namespace

int RunAdd(const CommandLine& line, TerminalUi& ui) {
  PackOptions options;
  options.volumeSize = line.volumeSize;
  ui.SetShowNormalLines(line.verbose);
  const std::u16string archiveName = ArchiveNameOf(line);
  int refused = CheckArchiveOutput(line, archiveName, ui);
  if (refused != 0) return refused;

  std::unique_ptr<AesEntryEncryptor> encryptor;
  std::unique_ptr<AesHeaderEncryptor> headerEncryptor;
  if (line.hasPassword) {
    WChar password[kPasswordSize] = {};
    if (!TakePassword(line, ui, password, kPasswordSize)) {
      // No password to encrypt with: nothing is written, as when the user cancels.
      errorState.SetCode(kExitCancelled);
      return errorState.code;
    }
    // Unpack version 29: the key derivation without the SHA-1 quirk.
    encryptor = std::make_unique<AesEntryEncryptor>(password, false);
    if (line.encryptHeaders) {
      headerEncryptor = std::make_unique<AesHeaderEncryptor>(password);
      options.headerEncryptor = headerEncryptor.get();
    }
    SecureWipe(password, sizeof(password));
  }
  CommentBytes script;
  if (!line.commentFile.empty()) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(line.commentFile, text)) {
      Complain(ui, ArgToWide(line.commentFile),
               "cannot read the comment file: " + WhyUnreadable(line.commentFile));
      return kExitOpenFailed;
    }
    script = PrepareComment(text);
    options.hasComment = true;
    options.comment = script.bytes;
    options.commentUnicode = script.unicode;
  }
  if (line.sfxBuiltIn) {
    if (kBuiltInModuleSize == 0) {
      ui.Warn("this quz has no installer module built in; give one: -sfx MODULE (build "
              "quzsfx.exe, or configure quz with -DQUZ_EMBED_MODULE=path/to/quzsfx.exe)");
      return kExitFatal;
    }
    options.sfxModule.assign(kBuiltInModule, kBuiltInModule + kBuiltInModuleSize);
  } else if (!line.sfxModule.empty()) {
    if (!ReadWholeFile(line.sfxModule, options.sfxModule)) {
      Complain(ui, ArgToWide(line.sfxModule),
               "cannot read the module: " + WhyUnreadable(line.sfxModule));
      return kExitOpenFailed;
    }
    std::string problem = CheckSfxModule(options.sfxModule);
    if (!problem.empty()) {
      Complain(ui, ArgToWide(line.sfxModule), problem);
      return kExitFatal;
    }
  }

  if (!line.iconFile.empty() || !line.imageFile.empty() || !line.versionStrings.empty()) {
    int refused = BrandInstaller(line, options.sfxModule, ui);
    if (refused != 0) return refused;
  }
  // After the branding: the translation table follows the module's image.
  if (!line.langFile.empty()) {
    int refused = AddTranslation(line, options.sfxModule, ui);
    if (refused != 0) return refused;
  }

  std::vector<InputPath> paths;
  for (size_t i = 0; i < line.paths.size(); i++) {
    std::string folder = i < line.pathFolders.size() ? line.pathFolders[i] : std::string();
    paths.emplace_back(ArgToWide(line.paths[i]), folder.empty() ? std::u16string() : ArgToWide(folder));
  }
  std::vector<InputItem> items;
  std::vector<ScanProblem> problems;
  ScanOptions scan;
  scan.followFolderLinks = line.followLinks;
  for (const std::string& mask : line.excludes) scan.excludes.push_back(ArgToWide(mask));
  ScanSummary summary;
  ScanInputs(paths, scan, items, problems, summary);
  for (const ScanProblem& problem : problems) {
    std::string shown = problem.shown.empty() ? ShownPath(problem.path) : problem.shown;
    ui.Warn(ShownText(shown + ": " + problem.text));
    errorState.SetCode(problem.leftOut ? kExitWarning : kExitOpenFailed);
  }
  if (items.empty() && !problems.empty()) return errorState.code;
  if (items.empty()) {
    ui.Warn("nothing to add: every path was left out by -x");
    return kExitWarning;
  }
  if (summary.before1980 > 0) {
    // The header's time cannot go back further; the data are intact.
    ui.Warn(std::to_string(summary.before1980) + " file" + (summary.before1980 == 1 ? " is" : "s are") +
            " dated before 1980, which an archive cannot record; stored as 1980-01-01");
  }

  // A comment past the readers' limit is refused when the archive is written.
  if (options.hasComment && (line.sfxBuiltIn || !line.sfxModule.empty()) &&
      options.comment.size() <= kServiceMemoryLimit)
    CheckInstallerScript(line, script, items, ui);

  uint64_t totalBytes = 0;
  uint64_t fileCount = 0;
  for (const InputItem& item : items) {
    totalBytes += item.info.size;
    if (!item.info.folder) fileCount++;
  }
  options.solid = SolidArchive(line, fileCount);
  std::unique_ptr<EntryCompressor> compressor = MakeCompressor(line, options.solid, totalBytes);

  ArchiveWriter writer(archiveName, options);
  PackStatus status = writer.Create();
  unsigned threads = line.threads;
  if (threads == 0) {
    threads = std::min(OsProcessorCount(), kMaxThreads);
    // Every thread of -mc has a model of its own: by default they share 1 GiB.
    if (line.ppmOrder) threads = std::max(1u, std::min(threads, 1024u / unsigned(line.ppmMemoryMb)));
  }
  // A solid archive is one stream for one compressor, and a single file leaves
  // the writer's other threads nothing to do: the compressor may use a second
  // thread of its own (level 5 searches ahead of its parse, levels 1-4 code
  // their blocks on it).
  const bool secondThread = threads > 1 && (options.solid || fileCount == 1);
  compressor->UseSecondThread(secondThread);
  PackPipeline::CompressorMaker makeCompressor;
  if (!options.solid) {
    makeCompressor = [&line, totalBytes, secondThread] {
      std::unique_ptr<EntryCompressor> made = MakeCompressor(line, false, totalBytes);
      made->UseSecondThread(secondThread);
      return made;
    };
  }
  // Every coder but level 5's starts each entry of a non-solid archive afresh
  // (the LZ coder clears its tables and keeps only its memory), so a thread may
  // reuse its coder and an entry comes out the same whichever thread coded what
  // before it. Level 5 keeps trial state of its own: it gets a new coder per entry.
  bool reuseCompressors = line.ppmOrder != 0 || line.level != 5;
  PackPipeline pipeline(writer, *compressor, makeCompressor, reuseCompressors, encryptor.get(),
                        threads);
  // Files are opened as they are queued, ahead of their turn; what failed is told
  // at the file's turn, so that messages come in the order of the files.
  std::vector<uint32_t> openErrors(items.size(), 0);
  size_t queued = 0;
  std::string shown;
  pipeline.SetProgress([&] {
    ui.ShowBytes(std::min(pipeline.BytesRead(), totalBytes), totalBytes, shown);
  });
  for (size_t i = 0; status == PackStatus::kOk && i < items.size(); i++) {
    while (queued < items.size() && pipeline.HasRoom(items[queued].info.size)) {
      const InputItem& next = items[queued];
      std::unique_ptr<PackInputFile> file;
      if (!next.info.folder) {
        file.reset(new PackInputFile);
        if (!file->Open(next.diskPath)) {
          openErrors[queued] = OsGetLastError();
          file.reset();
        }
      }
      std::unique_ptr<EntrySource> source;
      if (file) source.reset(new FileSource(std::move(file)));
      pipeline.Queue(next.info, std::move(source));
      queued++;
    }
    const InputItem& item = items[i];
    if (!item.info.folder && writer.IsOwnFile(FullPathOf(item.diskPath))) {
      pipeline.DropNext();
      continue;
    }
    shown = ShownPath(item.info.name);
    ui.Info("Adding " + shown);
    if (!item.info.folder && openErrors[i] != 0) {
      pipeline.DropNext();
      Complain(ui, item.diskPath, "cannot open the file: " + ErrorText(openErrors[i]));
      errorState.SetCode(kExitOpenFailed);
      continue;
    }
    status = pipeline.WriteNext();
    if (status == PackStatus::kSkipped) {
      Complain(ui, item.diskPath, writer.Message() + "; not added");
      errorState.SetCode(kExitWarning);
      status = PackStatus::kOk;
    }
    ui.ShowBytes(std::min(pipeline.BytesRead(), totalBytes), totalBytes, shown);
  }
  if (status == PackStatus::kOk) status = writer.Finish(false);
  if (headerEncryptor && headerEncryptor->Failed() && status == PackStatus::kOk) {
    // A header that could not be sealed was left out: the archive is unreadable.
    Complain(ui, archiveName, "cannot encrypt the headers (no random source)");
    writer.Abandon();
    errorState.SetCode(kExitFatal);
    return errorState.code;
  }
  if (status == PackStatus::kOk) status = writer.Commit();
  if (status != PackStatus::kOk) {
    std::u16string name = writer.Files().empty() ? archiveName : writer.Files().back();
    Complain(ui, name, writer.Message());
    writer.Abandon();
    errorState.SetCode(ExitCodeOf(status));
    return errorState.code;
  }
  ui.ClearProgress();
  return errorState.code;
}
