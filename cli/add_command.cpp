// `quz a`: creates an archive (or a volume set, or an installer) of files and
// folders with stored data.
#include <stdio.h>

#include "app/error_state.h"
#include "cli/commands.h"
#include "cli/native_args.h"
#include "cli/terminal_ui.h"
#include "pack/archive_writer.h"
#include "pack/comment_text.h"
#include "pack/input_scan.h"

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
  for (const InputItem& item : items) totalBytes += item.info.size;

  ArchiveWriter writer(ArchiveNameOf(line.archive), options);
  PackStatus status = writer.Create();
  StoredCompressor stored;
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
      status = writer.AddFile(item.info, source, stored, nullptr);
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
