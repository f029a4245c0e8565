/*
 * Gives each extraction test its own root folder under the shared temp folder, named after the
 * suite and test, with the destination folder inside it. Archives are built from byte blocks,
 * written under the root and extracted through Run. Run fills installer-default options and the
 * fixture's masks, then records the processed count and returns the process-wide error code. SetUp
 * must reset run, error, log and pump state and install the front end before any of this. TearDown
 * uninstalls the front end and deletes the root. The remaining helpers read the tree, files and
 * log lines back for assertions.
 */
#include "support/extract_fixtures.h"

#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/error_state.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "runtime/pump.h"

namespace fs = std::filesystem;
using archive_bytes::Bytes;

// The base call only counts the stop. The transcript printed afterwards marks error lines with a
// leading '!', so a death-test pattern has to allow for that mark.
void TranscriptUi::FatalStop() {
  FakeUi::FatalStop();
  fprintf(stderr, "%s", Transcript().c_str());
}

void SetInstallerDefaults(ExtractOptions& options, const std::string& destination) {
  options.command = 'X';
  options.restoreSecurity = true;
  options.modifiedTimeKind = 4;
  options.createdTimeKind = 4;
  options.accessedTimeKind = 4;
  // snprintf always terminates within the buffer and cuts a path that does not fit; the result
  // always ends in '/'.
  snprintf(options.destination, sizeof(options.destination), "%s/", destination.c_str());
}

void ExtractTest::SetUp() {
  ResetRunState();
  errorState.Reset();
  ResetLogState();
  ResetPumpClock();
  SetUserInterface(&ui);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised test names contain '/', which would nest folders; for example "P/Suite.Case/0"
  // becomes "P_Suite.Case_0", one folder name.
  for (char& c : name)
    if (c == '/') c = '_';
  root = archive_bytes::TempFolder() + "/extract/" + name;
  std::error_code error;
  // Clears leftovers of an earlier run of the same test; the error_code overloads make a missing
  // folder a no-op instead of an exception.
  fs::remove_all(root, error);
  destination = root + "/dest";
  // Also creates the root, since create_directories makes every missing parent.
  fs::create_directories(destination, error);
}

void ExtractTest::TearDown() {
  SetUserInterface(nullptr);
  std::error_code error;
  // Read-only leftovers must not stop the clean-up.
  for (auto& entry : fs::recursive_directory_iterator(root, error))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
  // Errors are swallowed so a failing clean-up never fails the test itself.
  fs::remove_all(root, error);
}

// Binary mode keeps the bytes unchanged on every platform; an existing file of that name is
// overwritten. The root must already exist, which SetUp ensures.
std::string ExtractTest::WriteArchive(const std::string& fileName, const Bytes& bytes) {
  std::string path = root + "/" + fileName;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Blocks go out in the given order between the main block and the end block; an empty list gives
// an archive with no entries.
Bytes ExtractTest::Archive(const std::vector<Bytes>& blocks, uint16_t mainFlags) {
  Bytes out = archive_bytes::Signature();
  archive_bytes::PutBytes(out, archive_bytes::MainBlock(mainFlags));
  for (const Bytes& block : blocks) archive_bytes::PutBytes(out, block);
  archive_bytes::PutBytes(out, archive_bytes::EndBlock());
  return out;
}

Bytes ExtractTest::Stored(const std::string& name, const std::string& content, uint16_t flags) {
  return archive_bytes::EntryBlock(archive_bytes::StoredFile(name, content, flags));
}

// The order matters: defaults first, then the archive and masks, and `adjust` last, so it can
// override any of them, masks included.
int ExtractTest::Run(const std::string& archivePath,
                     const std::function<void(ExtractOptions&)>& adjust) {
  ExtractOptions options;
  SetInstallerDefaults(options, destination);
  options.archiveNames.AddString(archivePath.c_str());
  for (const std::string& mask : masks) options.fileMasks.AddString(mask.c_str());
  if (adjust) adjust(options);
  Extractor extractor;
  extractor.ExtractArchives(options);
  // Kept so tests can check how many entries the extractor handled in this run.
  processed = extractor.Processed();
  // errorState is global; it only reflects this run because SetUp reset it.
  return errorState.code;
}

// Sorting makes the result independent of directory iteration order; a missing folder or an
// iteration error yields an empty or partial list rather than throwing.
static std::vector<std::string> Tree(const std::string& base) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto& entry : fs::recursive_directory_iterator(base, error))
    names.push_back(fs::relative(entry.path(), base).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ExtractTest::TreeUnderRoot() const { return Tree(root); }
std::vector<std::string> ExtractTest::TreeUnderDestination() const { return Tree(destination); }

// A missing file reads as an empty string, because inserting an unopened buffer writes nothing.
std::string ExtractTest::ReadDestinationFile(const std::string& relative) const {
  std::ifstream in(destination + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ExtractTest::DestinationHas(const std::string& relative) const {
  std::error_code error;
  // The error_code overload turns an access error into false.
  return fs::exists(destination + "/" + relative, error);
}

void ExtractTest::WriteDestinationFile(const std::string& relative,
                                       const std::string& content) const {
  fs::path path = fs::path(destination) / relative;
  std::error_code error;
  // Parent folders are created first, so nested relative paths work in an empty destination.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::vector<std::string> ExtractTest::ErrorLines() const {
  std::vector<std::string> errors;
  for (const LoggedLine& line : ui.lines)
    if (line.isError) errors.push_back(line.text);
  return errors;
}

// Matches whole lines only, error or not; a substring does not count.
bool ExtractTest::Logged(const std::string& text) const {
  for (const LoggedLine& line : ui.lines)
    if (line.text == text) return true;
  return false;
}

void ExtractTest::ClearDestination() const {
  std::error_code error;
  fs::remove_all(destination, error);
  fs::create_directories(destination, error);
}

std::string ExtractTest::Literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern;
}
