// `quz a`: creates an archive (or a volume set, or an installer) of files and
// folders, stored or compressed, optionally encrypted.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "runtime/error_state.h"
#include "cli/commands.h"
#include "cli/engine_names.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "crypt/secure_wipe.h"
#include "pack/archive_writer.h"
#include "pack/comment_text.h"
#include "pack/crypt_encryptor.h"
#include "pack/header_encryptor.h"
#include "pack/input_scan.h"
#include "pack/lz_compressor.h"
#include "pack/ppm_compressor.h"
#include "platform/paths.h"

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

class FileSource : public EntrySource {
 public:
  explicit FileSource(PackInputFile& file) : file(file) {}
  int64_t Read(uint8_t* buffer, uint32_t size) override { return file.Read(buffer, size); }

 private:
  PackInputFile& file;
};

void Complain(TerminalUi& ui, const std::u16string& name, const std::string& text) {
  std::string line = ToUtf8(name) + ": " + text;
  ui.AppendLine(line.c_str(), true);
}

// A name without an extension gets ".quz": volume names are built around the
// extension, and readers look for the next volume the same way.
std::u16string ArchiveNameOf(const std::string& given) {
  std::u16string name = ArgToWide(given);
  size_t nameStart = name.find_last_of(u"\\/");
  nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot < nameStart) name += u".quz";
  return name;
}

// The password for encryption, narrow in the ANSI code page as the extractor
// derives its key from. An empty -p asks on the terminal, twice, without echo;
// with no terminal to ask there is nobody to wait for. Nothing here ever prints
// the password. Empty result: refused (the reason is logged).
bool TakePassword(const CommandLine& line, TerminalUi& ui, char* narrow, size_t size) {
  std::string typed = line.password;
  if (typed.empty()) {
    if (!IsTerminal(stdin)) {
      ui.AppendLine("A password is needed: give it as -pPASSWORD or run on a terminal", true);
      return false;
    }
    char first[kPasswordSize] = {};
    char second[kPasswordSize] = {};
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
      ui.AppendLine("The passwords do not match", true);
      return false;
    }
  }
  if (typed.empty()) {
    ui.AppendLine("The password is empty", true);
    return false;
  }
  std::u16string wide = ArgToWide(typed);
  std::fill(typed.begin(), typed.end(), '\0');
  EngineName converted;
  bool fits = MakeEngineName(wide, converted) && strlen(converted.narrow) < size;
  std::fill(wide.begin(), wide.end(), u'\0');
  if (fits) CopyTruncated(narrow, converted.narrow, size);
  SecureWipe(converted.narrow, sizeof(converted.narrow));
  SecureWipe(converted.wide, sizeof(converted.wide));
  if (!fits) ui.AppendLine("The password is too long", true);
  return fits;
}

std::unique_ptr<EntryCompressor> MakeCompressor(const CommandLine& line, bool solid,
                                               uint64_t totalBytes) {
  if (line.ppmOrder) return std::make_unique<PpmEntryCompressor>(line.ppmOrder, line.ppmMemoryMb);
  if (line.level == 0) return std::make_unique<StoredCompressor>();
  if (line.level == 5) return std::make_unique<BestEntryCompressor>(solid, totalBytes);
  return std::make_unique<LzEntryCompressor>(line.level, solid);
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

  std::unique_ptr<AesEntryEncryptor> encryptor;
  std::unique_ptr<AesHeaderEncryptor> headerEncryptor;
  if (line.hasPassword) {
    char password[kPasswordSize] = {};
    if (!TakePassword(line, ui, password, sizeof(password))) {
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
  if (!line.commentFile.empty()) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(line.commentFile, text)) {
      Complain(ui, ArgToWide(line.commentFile), "cannot read the comment file");
      return kExitOpenFailed;
    }
    CommentBytes comment = PrepareComment(text);
    options.hasComment = true;
    options.comment = std::move(comment.bytes);
    options.commentUnicode = comment.unicode;
  }
  if (!line.sfxModule.empty()) {
    if (!ReadWholeFile(line.sfxModule, options.sfxModule)) {
      Complain(ui, ArgToWide(line.sfxModule), "cannot read the module");
      return kExitOpenFailed;
    }
    std::string problem = CheckSfxModule(options.sfxModule);
    if (!problem.empty()) {
      Complain(ui, ArgToWide(line.sfxModule), problem);
      return kExitFatal;
    }
  }

  std::vector<std::u16string> paths;
  for (const std::string& path : line.paths) paths.push_back(ArgToWide(path));
  std::vector<InputItem> items;
  std::vector<ScanProblem> problems;
  ScanInputs(paths, items, problems);
  for (const ScanProblem& problem : problems) {
    Complain(ui, problem.path, problem.text);
    errorState.SetCode(problem.leftOut ? kExitWarning : kExitOpenFailed);
  }
  if (items.empty() && !problems.empty()) return errorState.code;

  uint64_t totalBytes = 0;
  uint64_t fileCount = 0;
  for (const InputItem& item : items) {
    totalBytes += item.info.size;
    if (!item.info.folder) fileCount++;
  }
  options.solid = SolidArchive(line, fileCount);
  std::unique_ptr<EntryCompressor> compressor = MakeCompressor(line, options.solid, totalBytes);

  ArchiveWriter writer(ArchiveNameOf(line.archive), options);
  PackStatus status = writer.Create();
  uint64_t doneBytes = 0;
  for (size_t i = 0; status == PackStatus::kOk && i < items.size(); i++) {
    const InputItem& item = items[i];
    if (!item.info.folder && writer.IsOwnFile(FullPathOf(item.diskPath))) continue;
    std::string shown = ToUtf8(item.info.name);
    ui.AppendLine(("Adding " + shown).c_str(), false);
    if (item.info.folder) {
      status = writer.AddFolder(item.info);
    } else {
      PackInputFile file;
      if (!file.Open(item.diskPath)) {
        Complain(ui, item.diskPath, "cannot open the file");
        errorState.SetCode(kExitOpenFailed);
        continue;
      }
      FileSource source(file);
      status = writer.AddFile(item.info, source, *compressor, encryptor.get());
      doneBytes += item.info.size;
    }
    if (status == PackStatus::kSkipped) {
      Complain(ui, item.diskPath, writer.Message() + "; not added");
      errorState.SetCode(kExitWarning);
      status = PackStatus::kOk;
    }
    int percent = totalBytes ? static_cast<int>(doneBytes * 100 / totalBytes) : 100;
    ui.ShowPercent(percent, shown.c_str());
  }
  if (status == PackStatus::kOk) status = writer.Finish();
  if (headerEncryptor && headerEncryptor->Failed() && status == PackStatus::kOk) {
    // A header that could not be sealed was left out: the archive is unreadable.
    Complain(ui, ArchiveNameOf(line.archive), "cannot encrypt the headers (no random source)");
    writer.Abandon();
    errorState.SetCode(kExitFatal);
    return errorState.code;
  }
  if (status != PackStatus::kOk) {
    std::u16string name = writer.Files().empty() ? ArchiveNameOf(line.archive)
                                                 : writer.Files().back();
    Complain(ui, name, writer.Message());
    writer.Abandon();
    errorState.SetCode(ExitCodeOf(status));
    return errorState.code;
  }
  ui.ShowPercent(100, nullptr);
  return errorState.code;
}
