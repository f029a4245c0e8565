// The whole extraction walk over one input archive: headers, selection, names,
// the pipeline, the decoders, the CRC check and the service blocks; then the
// listing's walk over the same archive, which follows split entries without a
// pipeline.
//
// Input: byte 0 picks the run (bit 0: extract instead of test; bit 1: a password
// is known; bits 2-3: the overwrite mode), the rest is the archive file. Extracted
// files go to a private folder, which is checked after every run to hold nothing
// outside its destination, and emptied.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "runtime/user_interface.h"
#include "archive/archive.h"
#include "extract/block_walk.h"
#include "extract/extract.h"
#include "platform/paths.h"
#include "runtime/pump.h"
#include "fuzz_ui.h"

namespace fs = std::filesystem;

namespace {


FuzzUi ui;
std::string base;       // private to this process
std::string work;       // base/a/b/work: climbing three levels still lands in base
std::string archivePath;
std::string destination;

void Setup() {
  char pattern[] = "/tmp/quz_extract_fuzz.XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) abort();
  base = made;
  work = base + "/a/b/work";
  destination = work + "/dest";
  archivePath = work + "/input.quz";
  fs::create_directories(destination);
  SetUserInterface(&ui);
  atexit([] {
    std::error_code error;
    fs::remove_all(base, error);
  });
}

// Everything below base must be the input or lie inside the destination.
void CheckNothingOutside() {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(base, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string path = it->path().string();
    bool allowed = path == base + "/a" || path == base + "/a/b" || path == work ||
                   path == archivePath || path == destination ||
                   path.compare(0, destination.size() + 1, destination + "/") == 0;
    if (!allowed) {
      fprintf(stderr, "written outside the destination: %s\n", path.c_str());
      abort();
    }
  }
}

// The walk of `quz l`: every entry extraction takes, its pieces followed.
void ListingWalk(ExtractOptions& options) {
  Archive archive(&options);
  if (!archive.Open(archivePath.c_str(), nullptr, false, false)) return;
  if (!archive.OpenAsArchive(true)) return;
  bool continues = false;
  BlockWalk walk(archive, options, 'L', &continues);
  for (;;) {
    WalkStep step = walk.Next();
    if (step == WalkStep::kService || step == WalkStep::kVolumeLabel) continue;
    if (step != WalkStep::kEntry) break;
    if (walk.Entry().data == EntryData::kRead) {
      while (walk.FollowPiece()) {
      }
    }
    walk.PassEntry();
  }
}

void EmptyDestination() {
  std::error_code error;
  // Entries may have made themselves read-only.
  for (auto& entry : fs::recursive_directory_iterator(destination, error))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(destination, error);
  fs::create_directories(destination, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (base.empty()) Setup();
  if (size < 1) return 0;
  uint8_t mode = data[0];
  FILE* file = fopen(archivePath.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 1) fwrite(data + 1, 1, size - 1, file);
  fclose(file);

  ResetRunState();
  errorState.Reset();
  errorState.ForgetStop();
  ResetLogState();
  ResetPumpClock();

  ExtractOptions options;
  options.command = (mode & 1) != 0 ? 'X' : 'T';
  if ((mode & 2) != 0) CopyTruncatedWide(options.password, u"pw", kPasswordSize);
  options.overwriteMode = (mode >> 2) & 3;
  options.fileMasks.AddString("*");
  options.restoreSecurity = true;
  options.createdTimeKind = 4;
  options.accessedTimeKind = 4;
  snprintf(options.destination, sizeof(options.destination), "%s/", destination.c_str());
  options.archiveNames.AddString(archivePath.c_str());
  try {
    Extractor extractor;
    extractor.ExtractArchives(options);
  } catch (const FatalStopped&) {
  }
  errorState.ForgetStop();
  try {
    ExtractOptions listing;
    if ((mode & 2) != 0) CopyTruncatedWide(listing.password, u"pw", kPasswordSize);
    listing.fileMasks.AddString("*");
    ListingWalk(listing);
  } catch (const FatalStopped&) {
  }
  CheckNothingOutside();
  if (options.command == 'T' && !fs::is_empty(destination)) {
    fprintf(stderr, "test mode wrote a file\n");
    abort();
  }
  EmptyDestination();
  return 0;
}
