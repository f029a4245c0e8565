// Expands the paths given to `quz a` into the list of entries to archive: each
// path itself, and for a folder everything below it (a folder comes before its
// contents, siblings in name order so archives of the same tree are the same).
#pragma once
#include <string>
#include <vector>

#include "pack/archive_writer.h"

struct InputItem {
  std::u16string diskPath;  // as the file system layer takes it
  EntryInfo info;
};

struct ScanProblem {
  std::u16string path;
  std::string text;
  // True when the path was readable but left out on purpose (its name cannot be
  // stored); false when it could not be read.
  bool leftOut = false;
};

// The name a command-line path gets inside the archive, '\' between folders. A
// relative path without ".." keeps its folders ("docs/a.txt" stays docs\a.txt);
// an absolute path or one with ".." keeps only its last part, so no stored name
// leaves the extraction folder or depends on where the archive was made. "." and
// a root give an empty name: their contents go to the top of the archive.
std::u16string StoredRootName(const std::u16string& path);

// The full path of `name` as the file system layer resolves it.
std::u16string FullPathOf(const std::u16string& name);

// Appends the entries of every path; a path that cannot be read is reported in
// `problems` and left out.
void ScanInputs(const std::vector<std::u16string>& paths, std::vector<InputItem>& items,
                std::vector<ScanProblem>& problems);

// UTF-16 to UTF-8 for messages.
std::string ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16 (for names given on a POSIX command line).
std::u16string FromUtf8(const std::string& text);
