// Expands the paths given to `quz a` into the list of entries to archive: each
// path itself, and for a folder everything below it (a folder comes before its
// contents, siblings in name order so archives of the same tree are the same).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "pack/archive_writer.h"

struct InputItem {
  std::u16string diskPath;  // as the file system layer takes it
  EntryInfo info;
};

struct ScanProblem {
  ScanProblem(std::u16string path, std::string text, bool leftOut = false,
              std::string shown = std::string())
      : path(std::move(path)), text(std::move(text)), leftOut(leftOut), shown(std::move(shown)) {}
  std::u16string path;
  std::string text;
  // True when the path was left out on purpose (its name cannot be stored, a
  // link was not followed): a warning; false when it could not be read.
  bool leftOut = false;
  // The path for messages when `path` cannot show it (a name that is no UTF-8).
  std::string shown;
};

// How the walk treats links and what it leaves out.
//
// Links to files are followed: the file's contents are stored. An installer is
// extracted on Windows, where a Unix link cannot be recreated, and the program
// being installed needs the data the link stands for (libfoo.so -> libfoo.so.1).
// Links to folders inside a tree are not followed unless `followFolderLinks`
// (-h): following them stores a second copy of the folder, and a link to an
// enclosing folder never ends. A path named by the user is always followed.
// Even when following, a link back to a folder that is being walked is reported
// as a loop and left out.
struct ScanOptions {
  bool followFolderLinks = false;
  // Entry masks (stored form, '\' between folders) whose matches are left out;
  // a folder that matches is left out with everything below it. A mask without
  // a folder part also matches a name in any folder.
  std::vector<std::u16string> excludes;
};

// What the walk saw besides the entries.
struct ScanSummary {
  uint64_t before1980 = 0;  // files whose time the format can only keep as 1980-01-01
};

// The name a command-line path gets inside the archive, '\' between folders. A
// relative path without ".." keeps its folders ("docs/a.txt" stays docs\a.txt);
// an absolute path or one with ".." keeps only its last part, so no stored name
// leaves the extraction folder or depends on where the archive was made. "." and
// a root give an empty name: their contents go to the top of the archive.
std::u16string StoredRootName(const std::u16string& path);

// The same for a path taken relative to `folder` (quz a -C): the name is that of
// the path within the folder, so "." gives the folder's contents at the top.
std::u16string StoredRootName(const std::u16string& path, const std::u16string& folder);

// A path given to `quz a`, and the folder it is taken from (empty: the current
// one; an absolute path ignores it).
struct InputPath {
  InputPath(std::u16string path, std::u16string folder = std::u16string())
      : path(std::move(path)), folder(std::move(folder)) {}
  std::u16string path;
  std::u16string folder;
};

// The full path of `name` as the file system layer resolves it.
std::u16string FullPathOf(const std::u16string& name);

// Appends the entries of every path; a path that cannot be read is reported in
// `problems` and left out.
void ScanInputs(const std::vector<InputPath>& paths, const ScanOptions& options,
                std::vector<InputItem>& items, std::vector<ScanProblem>& problems,
                ScanSummary& summary);

// Whether `name` (stored form) matches one of the exclude masks.
bool IsExcludedName(const std::vector<std::u16string>& excludes, const std::u16string& name);

// UTF-16 to UTF-8 for messages.
std::string ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16 (for names given on a POSIX command line).
std::u16string FromUtf8(const std::string& text);
