// What the archive writer's folder walk needs to know about a path: whether it
// is a symbolic link (and whether that link leads anywhere), which folder it
// really is (to stop loops), its Unix mode, and whether its name survives the
// trip through Unicode. Used by `quz a` only; the module never walks folders.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct PathFacts {
  std::u16string name;     // the last part; valid only when nameValid
  std::string shownName;   // the last part for messages: UTF-8, bad bytes as \xNN
  bool nameValid = true;   // the name on disk is Unicode text (UTF-8 on POSIX)
  bool link = false;       // a symbolic link (a reparse point on Windows)
  bool broken = false;     // a link whose target does not exist (or cannot be reached)
  bool folder = false;     // the path (for a link: its target) is a folder
  bool special = false;    // neither a regular file nor a folder (device, pipe, socket)
  uint64_t size = 0;
  uint64_t modified = 0;   // file time, UTC, 100 ns since 1601
  uint64_t created = 0;
  uint32_t attributes = 0; // Windows attribute bits (read-only, hidden, system, archive)
  uint32_t unixMode = 0;   // the full st_mode of the target; 0 where there is none
  uint64_t device = 0;     // identity of the target: equal pairs are the same folder
  uint64_t inode = 0;      // (0, 0 where the system gives no identity)
  uint32_t error = 0;      // listed, but could not be looked at: the OS error code
};

// Facts about one path given by the user (links followed for the target facts).
// False when nothing exists under that name; `error` then holds the OS error code.
bool ReadPathFacts(const std::u16string& path, PathFacts& facts, uint32_t& error);

// The entries of a folder, without "." and "..", in the order the system gives.
// False when the folder cannot be listed; `error` holds the OS error code.
bool ListFolder(const std::u16string& folder, std::vector<PathFacts>& entries, uint32_t& error);

// The text of an OS error code for a message ("no such file or folder").
std::string ErrorText(uint32_t error);

// Whether this system records Unix modes (and what `quz a` stores as the host).
bool HostHasUnixModes();
