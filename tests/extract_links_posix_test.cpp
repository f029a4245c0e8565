// Links that already stand in the destination: extraction never follows one out
// of it, never writes through one, and never rewrites a hard link's other name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "extract/extract.h"
#include "support/archive_bytes.h"
#include "support/extract_fixtures.h"

namespace fs = std::filesystem;
using archive_bytes::Bytes;
using archive_bytes::Entry;

namespace {

constexpr uint16_t kFolderBits = 0x00E0;

Bytes StoredBlock(const std::string& name, const std::string& content) {
  return archive_bytes::EntryBlock(archive_bytes::StoredFile(name, content));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

struct LinkCase {
  const char* label;
  // Prepares the destination; `outside` is a folder beside it holding
  // target.txt ("outside").
  std::function<void(const std::string& destination, const std::string& outside)> prepare;
  std::vector<Bytes> (*blocks)();
  bool overwriteAll;
  int expectedCode;
  // Checked in the destination afterwards (relative name, expected content; an
  // empty content means the name must not be a regular file).
  std::vector<std::pair<std::string, std::string>> expectedFiles;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

class ExtractLinkTest : public ExtractTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ExtractLinkTest, NothingOutsideTheDestinationChanges) {
  const LinkCase& c = GetParam();
  std::string outside = root + "/outside";
  fs::create_directories(outside);
  WriteFile(outside + "/target.txt", "outside");
  c.prepare(destination, outside);
  std::string path = WriteArchive("l.quz", Archive(c.blocks()));
  bool all = c.overwriteAll;
  EXPECT_EQ(c.expectedCode, Run(path, [all](ExtractOptions& o) {
              if (all) o.overwriteMode = kOverwriteAll;
            })) << ui.Transcript();

  std::vector<std::string> outsideNow;
  for (auto& entry : fs::directory_iterator(outside)) outsideNow.push_back(entry.path().filename());
  EXPECT_EQ(std::vector<std::string>{"target.txt"}, outsideNow);
  EXPECT_EQ("outside", ReadFile(outside + "/target.txt"));
  struct stat st;
  ASSERT_EQ(0, stat((outside + "/target.txt").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777u);
  for (const auto& [name, content] : c.expectedFiles) {
    std::string full = destination + "/" + name;
    if (content.empty()) {
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(full))) << name;
    } else {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(full))) << name;
      EXPECT_EQ(content, ReadFile(full)) << name;
    }
  }
  for (auto& entry : fs::recursive_directory_iterator(destination))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("~quz")) << entry.path();
}

std::vector<LinkCase> LinkCases() {
  auto linkFolder = [](const std::string& d, const std::string& o) {
    fs::create_symlink(o, d + "/sub");
  };
  return {
      {"FolderLinkInThePath", linkFolder,
       [] { return std::vector<Bytes>{StoredBlock("sub\\x.txt", "new")}; }, false,
       kExitCreateFailed, {}},
      {"FolderLinkDeeperInThePath",
       [](const std::string& d, const std::string& o) {
         fs::create_directories(d + "/a");
         fs::create_symlink(o, d + "/a/b");
       },
       [] { return std::vector<Bytes>{StoredBlock("a\\b\\c\\x.txt", "new")}; }, true,
       kExitCreateFailed, {}},
      {"FolderEntryOnALink", linkFolder,
       [] {
         Entry folder = archive_bytes::StoredFile("sub", "", kFolderBits);
         folder.attributes = 0x11;
         return std::vector<Bytes>{archive_bytes::EntryBlock(folder)};
       },
       true, kExitCreateFailed, {}},
      // The link itself is replaced by the new file; its target stays.
      {"FileLinkReplaced",
       [](const std::string& d, const std::string& o) {
         fs::create_symlink(o + "/target.txt", d + "/link.txt");
       },
       [] {
         Entry e = archive_bytes::StoredFile("link.txt", "new");
         e.attributes = 0x21;  // read-only: must not reach the target either
         return std::vector<Bytes>{archive_bytes::EntryBlock(e)};
       },
       true, kExitOk, {{"link.txt", "new"}}},
      {"DanglingLinkReplaced",
       [](const std::string& d, const std::string& o) {
         fs::create_symlink(o + "/missing.txt", d + "/gone.txt");
       },
       [] { return std::vector<Bytes>{StoredBlock("gone.txt", "new")}; }, true,
       kExitOk, {{"gone.txt", "new"}}},
      // Without -y the link counts as a file that exists: nobody agreed, so
      // nothing was extracted (a warning).
      {"DanglingLinkNeedsConsent",
       [](const std::string& d, const std::string& o) {
         fs::create_symlink(o + "/missing.txt", d + "/gone.txt");
       },
       [] { return std::vector<Bytes>{StoredBlock("gone.txt", "new")}; }, false,
       kExitWarning, {{"gone.txt", ""}}},
      {"HardLinkKeepsItsOtherName",
       [](const std::string& d, const std::string& o) {
         fs::create_hard_link(o + "/target.txt", d + "/hard.txt");
       },
       [] { return std::vector<Bytes>{StoredBlock("hard.txt", "new")}; }, true, kExitOk,
       {{"hard.txt", "new"}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractLinkTest, ::testing::ValuesIn(LinkCases()),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.label);
                         });

// The link check and the create are two steps, and another process may swap a
// checked folder for a link between them (here: while the replace question is
// open). The entry then fails with a create error: nothing lands outside, and
// nothing changes in the folder the link points to.
TEST_F(ExtractTest, FolderSwappedForALinkAfterTheCheckIsNotFollowed) {
  struct SwapCase {
    const char* label;
    const char* entry;   // archive name; the file exists in the destination
    const char* folder;  // the folder on its way that is swapped, relative
    bool inside;         // the link points to a folder inside the destination
  };
  const SwapCase cases[] = {
      {"first level", "sub\\x.txt", "sub", false},
      {"deeper level", "a\\b\\x.txt", "a/b", false},
      {"link to a folder inside", "sub\\x.txt", "sub", true},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.label);
    ClearDestination();
    std::string outside = root + "/outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteFile(outside + "/x.txt", "outside");
    std::string relative = c.entry;
    for (char& ch : relative)
      if (ch == '\\') ch = '/';
    WriteDestinationFile(relative, "old");
    std::string swapped = destination + "/" + c.folder;
    std::string target = c.inside ? destination + "/other" : outside;
    if (c.inside) {
      fs::create_directories(target);
      WriteFile(target + "/x.txt", "outside");
    }
    ui.onReplace = [&] {
      fs::rename(swapped, destination + "/moved");
      fs::create_directory_symlink(target, swapped);
    };
    ui.replaceAnswers = {ReplaceAnswer::kYes};
    std::string path = WriteArchive("swap.quz", Archive({StoredBlock(c.entry, "new")}));
    EXPECT_EQ(kExitCreateFailed, Run(path)) << ui.Transcript();
    ui.onReplace = nullptr;
    ASSERT_EQ(1u, ui.replaceQuestions.size());
    ui.replaceQuestions.clear();

    std::vector<std::string> targetNow;
    for (auto& entry : fs::directory_iterator(target))
      targetNow.push_back(entry.path().filename());
    EXPECT_EQ(std::vector<std::string>{"x.txt"}, targetNow);
    EXPECT_EQ("outside", ReadFile(target + "/x.txt"));
    std::string inMoved = relative.substr(std::string(c.folder).size() + 1);
    EXPECT_EQ("old", ReadFile(destination + "/moved/" + inMoved));
  }
}

// An archive extracted in its own folder that holds an entry of its own name
// keeps itself when that entry fails, and is replaced only by good data.
TEST_F(ExtractTest, ArchiveHoldingItsOwnNameSurvivesABrokenEntry) {
  Entry self = archive_bytes::StoredFile("self.quz", "not the archive");
  self.useDataCrc = false;
  self.dataCrc = 0x12345678;
  Bytes bytes = Archive({archive_bytes::EntryBlock(self)});
  WriteDestinationFile("self.quz", std::string(bytes.begin(), bytes.end()));
  std::string path = destination + "/self.quz";
  EXPECT_EQ(kExitBadCrc, Run(path, [](ExtractOptions& o) { o.overwriteMode = kOverwriteAll; }));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ReadFile(path));
}

}  // namespace
