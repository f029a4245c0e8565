// The OS layer on POSIX systems: the Win32 calls the engine uses, with their
// failure conventions, over open/read/lseek/stat/readdir. See os.h for the model.
// Text conversion lives in os_text_posix.cpp, time and process in os_clock_posix.cpp.
#include <atomic>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/os_posix_internal.h"

namespace os_posix {

namespace {
thread_local uint32_t lastError = 0;
}  // namespace

void SetError(uint32_t code) { lastError = code; }

// ---------------------------------------------------------------------------
// Errors.

namespace {

// ENOENT is "file not found" when the folder exists and "path not found" when it
// does not, as Windows tells the two apart.
uint32_t MissingCode(const char* native) {
  char parent[kNativePathSize];
  snprintf(parent, sizeof(parent), "%s", native);
  size_t length = strlen(parent);
  while (length > 1 && parent[length - 1] == '/') parent[--length] = 0;
  char* slash = strrchr(parent, '/');
  if (slash == nullptr) return kErrorFileNotFound;
  if (slash == parent)
    slash[1] = 0;
  else
    *slash = 0;
  struct stat st;
  if (stat(parent, &st) == 0 && S_ISDIR(st.st_mode)) return kErrorFileNotFound;
  return kErrorPathNotFound;
}

}  // namespace

uint32_t MapErrno(int error, const char* native) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return native != nullptr ? MissingCode(native) : kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EROFS:
      return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EXDEV:
      return kErrorNotSameDevice;
    case ELOOP:
      return kErrorCantResolveFilename;
    case ESPIPE:
      return kErrorSeek;
    case EPIPE:
      return kErrorBrokenPipe;
    default:
      return kErrorGenFailure;
  }
}

void SetErrno(const char* native) { SetError(MapErrno(errno, native)); }

// ---------------------------------------------------------------------------
// Changes below the write root.

namespace {

// O_PATH opens a folder the process may search but not read, and asks nothing
// of it; elsewhere a read-only open has to do.
#ifdef O_PATH
constexpr int kFolderOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The root as the two conversions give it (from the wide and the narrow form:
// callers reach the same names through either), without trailing '/'; an empty
// one is the current folder.
constexpr int kRootForms = 2;
char writeRoots[kRootForms][kNativePathSize];
bool writeRootSet[kRootForms];

// The part of `native` below a root, or null when it lies elsewhere (also the
// root itself). `root` receives the root to open.
const char* BelowRoot(const char* native, const char** root) {
  for (int i = 0; i < kRootForms; i++) {
    if (!writeRootSet[i]) continue;
    const char* r = writeRoots[i];
    const char* rest;
    if (r[0] == 0) {
      if (native[0] == '/') continue;
      rest = native;
      *root = ".";
    } else {
      size_t length = strlen(r);
      if (strncmp(native, r, length) != 0) continue;
      // "/" is the one root that keeps its separator.
      if (native[length] != '/' && r[length - 1] != '/') continue;
      rest = native + length;
      *root = r;
    }
    while (*rest == '/') rest++;
    if (*rest != 0) return rest;
  }
  return nullptr;
}

}  // namespace

bool OpenParentFolder(const char* native, ParentFolder* parent) {
  parent->fd = AT_FDCWD;
  parent->name = native;
  const char* root = nullptr;
  const char* rest = BelowRoot(native, &root);
  if (rest == nullptr) return true;
  int fd = open(root, kFolderOpen);
  if (fd < 0) {
    SetError(errno == ENOENT ? kErrorPathNotFound : MapErrno(errno, nullptr));
    return false;
  }
  for (;;) {
    const char* end = rest;
    while (*end != 0 && *end != '/') end++;
    size_t length = static_cast<size_t>(end - rest);
    const char* next = end;
    while (*next == '/') next++;
    bool last = *next == 0;
    if (length >= sizeof(parent->part)) {
      close(fd);
      SetError(kErrorFilenameTooLong);
      return false;
    }
    memcpy(parent->part, rest, length);
    parent->part[length] = 0;
    bool dot = length == 1 && rest[0] == '.';
    bool dotDot = length == 2 && rest[0] == '.' && rest[1] == '.';
    if (dotDot || (dot && last)) {
      // Names below the root are made safe before they get here; one that still
      // climbs or names a folder itself is not walked.
      close(fd);
      SetError(kErrorAccessDenied);
      return false;
    }
    if (last) break;
    if (!dot) {
      int child = openat(fd, parent->part, kFolderOpen | O_NOFOLLOW);
      int error = errno;
      close(fd);
      if (child < 0) {
        // A missing folder is "path not found", as Windows says; a file or a link
        // where a folder should be fails alike (ENOTDIR or ELOOP).
        SetError(error == ENOENT ? kErrorPathNotFound : MapErrno(error, nullptr));
        return false;
      }
      fd = child;
    }
    rest = next;
  }
  parent->fd = fd;
  parent->name = parent->part;
  return true;
}

int ChangeModeAt(const ParentFolder& at, mode_t mode) {
  if (fchmodat(at.fd, at.name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  int error = errno;
  // Systems that cannot change a name's own mode say so (as they do for a link,
  // which has none to change): the name is then changed by itself unless it is a
  // link now.
  if (error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) return -1;
  struct stat st;
  if (fstatat(at.fd, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(st.st_mode)) return 0;
  return fchmodat(at.fd, at.name, mode, 0);
}

void CloseParentFolder(ParentFolder* parent) {
  if (parent->fd != AT_FDCWD) close(parent->fd);
  parent->fd = AT_FDCWD;
}


}  // namespace os_posix

using namespace os_posix;

uint32_t OsGetLastError() { return lastError; }

void OsSetLastError(uint32_t code) { lastError = code; }

namespace {

// ---------------------------------------------------------------------------
// Handles and finds.

inline int Fd(OsHandle handle) { return static_cast<int>(handle); }

void StatToAttributes(const struct stat& st, uint32_t* attributes) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0 && !S_ISDIR(st.st_mode)) a |= kAttrReadOnly;
  *attributes = a;
}

struct FindState {
  DIR* dir;
  bool single;  // a pattern without wildcards: one result, already given
  char folder[kNativePathSize];
  WChar mask[kMaxPath];
};

// Windows' listing match: '*' any run, '?' one character, case ignored; "*.*"
// takes every name and a trailing ".*" or "." also matches names without a dot.
WChar FoldUnit(WChar c) {
  if (c >= 'a' && c <= 'z') return static_cast<WChar>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WChar>(c - 32);
  return c;
}

bool FindMatch(const WChar* mask, const WChar* name, int depth) {
  if (depth > 64) return false;
  while (*mask != 0) {
    if (*mask == '*') {
      while (*mask == '*') mask++;
      if (*mask == 0) return true;
      if (mask[0] == '.' && mask[1] == '*' && mask[2] == 0) return true;
      for (const WChar* n = name;; n++) {
        if (FindMatch(mask, n, depth + 1)) return true;
        if (*n == 0) return false;
      }
    }
    if (*name == 0) return (mask[0] == '.' && (mask[1] == 0 || (mask[1] == '*' && mask[2] == 0)));
    if (*mask != '?' && FoldUnit(*mask) != FoldUnit(*name)) return false;
    mask++;
    name++;
  }
  return *name == 0;
}

bool FillFromPath(const char* path, const char* nameOnDisk, OsFindDataW* data) {
  struct stat st;
  if (stat(path, &st) != 0 && lstat(path, &st) != 0) return false;
  memset(data, 0, sizeof(*data));
  StatToAttributes(st, &data->attributes);
  data->lastWriteTime = ToFileTime(st.st_mtim);
  data->lastAccessTime = ToFileTime(st.st_atim);
  data->creationTime = data->lastWriteTime;
#if defined(STATX_BTIME)
  struct statx sx;
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec birth;
    birth.tv_sec = sx.stx_btime.tv_sec;
    birth.tv_nsec = sx.stx_btime.tv_nsec;
    data->creationTime = ToFileTime(birth);
  }
#endif
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->sizeHigh = static_cast<uint32_t>(size >> 32);
  data->sizeLow = static_cast<uint32_t>(size);
  NativeToWide(nameOnDisk, data->fileName, kMaxPath);
  return true;
}

void FindDataToAnsi(const OsFindDataW& wide, OsFindDataA* narrow) {
  narrow->attributes = wide.attributes;
  narrow->creationTime = wide.creationTime;
  narrow->lastAccessTime = wide.lastAccessTime;
  narrow->lastWriteTime = wide.lastWriteTime;
  narrow->sizeHigh = wide.sizeHigh;
  narrow->sizeLow = wide.sizeLow;
  size_t length = 0;
  while (wide.fileName[length] != 0) length++;
  int bytes = EncodeCodePage(kCpAcp, wide.fileName, length, narrow->fileName, kMaxPath - 1, '?',
                             nullptr);
  narrow->fileName[bytes < 0 ? 0 : bytes] = 0;
  narrow->alternateFileName[0] = 0;
}

bool FindNext(FindState* state, OsFindDataW* data) {
  if (state->single || state->dir == nullptr) {
    SetError(kErrorNoMoreFiles);
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(state->dir);
    if (entry == nullptr) {
      // A null with errno set is a folder that could not be read to its end
      // (an I/O error, a file system the 32-bit interface cannot describe): the
      // caller must not take the part it saw for the whole folder.
      SetError(errno == 0 ? kErrorNoMoreFiles : MapErrno(errno, nullptr));
      return false;
    }
    WChar wideName[kMaxPath];
    NativeToWide(entry->d_name, wideName, kMaxPath);
    if (!FindMatch(state->mask, wideName, 0)) continue;
    char path[kNativePathSize];
    if (snprintf(path, sizeof(path), "%s/%s", state->folder, entry->d_name) <
        static_cast<int>(sizeof(path))) {
      if (FillFromPath(path, entry->d_name, data)) return true;
      // Gone since it was listed: no longer part of the folder.
      if (errno == ENOENT) continue;
    }
    // Listed but not looked at (no search right on the folder, a path too long):
    // still part of the folder, handed out with what the folder itself tells, as
    // a Windows listing gives every name; acting on it gives the reason.
    memset(data, 0, sizeof(*data));
    data->attributes = entry->d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
    NativeToWide(entry->d_name, data->fileName, kMaxPath);
    return true;
  }
}

OsHandle FindFirst(const char* native, OsFindDataW* data) {
  const char* slash = strrchr(native, '/');
  const char* last = slash != nullptr ? slash + 1 : native;
  FindState* state = static_cast<FindState*>(calloc(1, sizeof(FindState)));
  if (state == nullptr) {
    SetError(kErrorNotEnoughMemory);
    return kInvalidHandle;
  }
  if (slash == nullptr)
    strcpy(state->folder, ".");
  else if (slash == native)
    strcpy(state->folder, "/");
  else
    snprintf(state->folder, sizeof(state->folder), "%.*s", static_cast<int>(slash - native),
             native);
  if (strpbrk(last, "*?") == nullptr) {
    // A plain name: one look-up, no listing.
    if (*last == 0 || !FillFromPath(native, last, data)) {
      if (*last == 0)
        SetError(kErrorFileNotFound);
      else
        SetErrno(native);
      free(state);
      return kInvalidHandle;
    }
    state->single = true;
    return reinterpret_cast<OsHandle>(state);
  }
  NativeToWide(last, state->mask, kMaxPath);
  state->dir = opendir(state->folder);
  if (state->dir == nullptr) {
    SetError(errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : MapErrno(errno, nullptr));
    free(state);
    return kInvalidHandle;
  }
  if (!FindNext(state, data)) {
    closedir(state->dir);
    free(state);
    SetError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  return reinterpret_cast<OsHandle>(state);
}

// Windows refuses to write to or delete a read-only file; the POSIX permission
// bit stands for that attribute, and root would ignore it, so it is tested here.
// A symbolic link is never read-only itself: replacing or deleting it leaves its
// target alone, so the target's mode does not count.
bool IsReadOnlyFile(const ParentFolder& at) {
  struct stat st;
  return fstatat(at.fd, at.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IWUSR) == 0;
}

OsHandle CreateAt(const char* native, const ParentFolder& at, uint32_t access,
                  uint32_t disposition, uint32_t flags);

OsHandle CreateNative(const char* native, uint32_t access, uint32_t disposition, uint32_t flags) {
  // Anything that may create or change a file is confined below the write root;
  // a plain read goes by the name.
  bool changes = (access & kGenericWrite) != 0 || disposition != kOpenExisting;
  ParentFolder at;
  if (!changes) {
    at.fd = AT_FDCWD;
    at.name = native;
  } else if (!OpenParentFolder(native, &at)) {
    return kInvalidHandle;
  }
  OsHandle handle = CreateAt(native, at, access, disposition, flags);
  CloseParentFolder(&at);
  return handle;
}

OsHandle CreateAt(const char* native, const ParentFolder& at, uint32_t access,
                  uint32_t disposition, uint32_t flags) {
  struct stat st;
  bool exists = fstatat(at.fd, at.name, &st, 0) == 0;
  bool isFolder = exists && S_ISDIR(st.st_mode);
  if (isFolder && (flags & kFileFlagBackupSemantics) == 0) {
    SetError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  int mode;
  if (isFolder)
    mode = O_RDONLY | O_DIRECTORY;
  else if ((access & kGenericWrite) != 0)
    mode = (access & kGenericRead) != 0 ? O_RDWR : O_WRONLY;
  else
    mode = O_RDONLY;
  switch (disposition) {
    case kCreateNew:
      mode |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      mode |= O_CREAT | O_TRUNC;
      break;
    case kOpenAlways:
      mode |= O_CREAT;
      break;
    case kTruncateExisting:
      mode |= O_TRUNC;
      break;
    case kOpenExisting:
      break;
    default:
      SetError(kErrorInvalidParameter);
      return kInvalidHandle;
  }
  if (exists && disposition == kCreateNew) {
    SetError(kErrorFileExists);
    return kInvalidHandle;
  }
  bool wantsWrite = (access & kGenericWrite) != 0 || disposition == kCreateAlways ||
                    disposition == kTruncateExisting;
  if (exists && !isFolder && wantsWrite && (st.st_mode & S_IWUSR) == 0) {
    SetError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  // A file is created or rewritten only under its own name: a symbolic link in
  // its place is refused (ELOOP) instead of being written through. Below the
  // write root that holds for a folder opened to change it too.
  if (wantsWrite && (!isFolder || at.fd != AT_FDCWD)) mode |= O_NOFOLLOW;
  // A private file is its owner's alone from the first byte: a mode given later
  // would not take back a descriptor someone opened meanwhile.
  mode_t permissions = (flags & kFileFlagPrivate) != 0 ? 0600 : 0666;
  int fd;
  do {
    fd = openat(at.fd, at.name, mode | O_CLOEXEC, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError(errno == EEXIST ? kErrorFileExists : MapErrno(errno, native));
    return kInvalidHandle;
  }
  // Windows reports an existing file that was opened or replaced anyway.
  SetError(exists && (disposition == kCreateAlways || disposition == kOpenAlways)
               ? kErrorAlreadyExists
               : kErrorSuccess);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files.

OsHandle OsCreateFileA(const char* name, uint32_t access, uint32_t, uint32_t disposition,
                       uint32_t flags) {
  char native[kNativePathSize];
  if (!AnsiToNative(name, native, false)) return kInvalidHandle;
  return CreateNative(native, access, disposition, flags);
}

OsHandle OsCreateFileW(const WChar* name, uint32_t access, uint32_t, uint32_t disposition,
                       uint32_t flags) {
  char native[kNativePathSize];
  if (!WideToNative(name, native, false)) return kInvalidHandle;
  return CreateNative(native, access, disposition, flags);
}

bool OsReadFile(OsHandle file, void* buffer, uint32_t size, uint32_t* done) {
  uint32_t total = 0;
  // Whether the file is a regular one matters only after a short read, so the
  // question is asked then and not before every read: an fstat per read was 2.5%
  // of a stored extraction (perf), and a quarter of the system calls of a listing.
  int regular = -1;  // not asked yet
  while (total < size) {
    ssize_t n = read(Fd(file), static_cast<uint8_t*>(buffer) + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      SetErrno(nullptr);
      if (errno == EISDIR) SetError(kErrorInvalidFunction);
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
    if (total == size) break;
    // Pipes and devices return what is there, as ReadFile does for them.
    if (regular < 0) {
      struct stat st;
      regular = fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
    }
    if (regular == 0) break;
  }
  if (done != nullptr) *done = total;
  SetError(kErrorSuccess);
  return true;
}

bool OsWriteFile(OsHandle file, const void* buffer, uint32_t size, uint32_t* done) {
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = write(Fd(file), static_cast<const uint8_t*>(buffer) + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      SetErrno(nullptr);
      return false;
    }
    if (n == 0) {
      if (done != nullptr) *done = total;
      SetError(kErrorDiskFull);
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  if (done != nullptr) *done = total;
  SetError(kErrorSuccess);
  return true;
}

uint32_t OsSetFilePointer(OsHandle file, int32_t distance, int32_t* high, uint32_t method) {
  int64_t offset = high != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  int whence = method == kFileBegin ? SEEK_SET : method == kFileCurrent ? SEEK_CUR : SEEK_END;
  if (method > kFileEnd) {
    SetError(kErrorInvalidParameter);
    return kInvalidSetFilePointer;
  }
  // The target must not lie before the start (Windows: ERROR_NEGATIVE_SEEK).
  // Only a backward move needs the base: a Tell used to cost two lseeks.
  off_t base = 0;
  if (offset >= 0) {
    // Any base will do.
  } else if (whence == SEEK_CUR) {
    base = lseek(Fd(file), 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    struct stat st;
    base = fstat(Fd(file), &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    SetErrno(nullptr);
    return kInvalidSetFilePointer;
  }
  if (offset < 0 && static_cast<int64_t>(base) < -offset) {
    SetError(kErrorNegativeSeek);
    return kInvalidSetFilePointer;
  }
  off_t result = lseek(Fd(file), static_cast<off_t>(offset), whence);
  if (result < 0) {
    SetErrno(nullptr);
    return kInvalidSetFilePointer;
  }
  if (high == nullptr && result > 0xFFFFFFFFll) {
    SetError(kErrorInvalidParameter);
    return kInvalidSetFilePointer;
  }
  if (high != nullptr) *high = static_cast<int32_t>(static_cast<uint64_t>(result) >> 32);
  SetError(kErrorSuccess);
  return static_cast<uint32_t>(result);
}

bool OsSetEndOfFile(OsHandle file) {
  off_t position = lseek(Fd(file), 0, SEEK_CUR);
  if (position < 0 || ftruncate(Fd(file), position) != 0) {
    SetErrno(nullptr);
    return false;
  }
  return true;
}

uint32_t OsGetFileSize(OsHandle file, uint32_t* high) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) {
    SetErrno(nullptr);
    return kInvalidSetFilePointer;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(kErrorInvalidFunction);
    return kInvalidSetFilePointer;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  *high = static_cast<uint32_t>(size >> 32);
  SetError(kErrorSuccess);
  return static_cast<uint32_t>(size);
}

bool OsSetFileTime(OsHandle file, const uint64_t*, const uint64_t* lastAccess,
                   const uint64_t* lastWrite) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (lastAccess != nullptr) times[0] = FromFileTime(*lastAccess);
  if (lastWrite != nullptr) times[1] = FromFileTime(*lastWrite);
  if (futimens(Fd(file), times) != 0) {
    SetErrno(nullptr);
    return false;
  }
  return true;
}

uint32_t OsGetFileType(OsHandle file) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) {
    SetErrno(nullptr);
    return kFileTypeUnknown;
  }
  if (S_ISCHR(st.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return kFileTypePipe;
  return kFileTypeDisk;
}

bool OsCloseHandle(OsHandle file) {
  if (file == kInvalidHandle || close(Fd(file)) != 0) {
    SetError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

OsHandle OsGetStdHandle(int which) { return which; }

// ---------------------------------------------------------------------------
// Names.

namespace {

uint32_t AttributesNative(const char* native) {
  struct stat st;
  // A link whose target is missing still takes the name: it exists as a file.
  if (stat(native, &st) != 0 && lstat(native, &st) != 0) {
    SetErrno(native);
    return kInvalidAttributes;
  }
  uint32_t attributes;
  StatToAttributes(st, &attributes);
  return attributes;
}

bool SetAttributesAt(const char* native, const ParentFolder& at, uint32_t attributes) {
  struct stat st;
  if (fstatat(at.fd, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetErrno(native);
    return false;
  }
  // chmod would change the link's target, which is not ours to change.
  if (S_ISLNK(st.st_mode)) return true;
  // Only the read-only bit has a POSIX form; on folders Windows ignores it too.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return true;
  if (ChangeModeAt(at, mode) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

bool SetAttributesNative(const char* native, uint32_t attributes) {
  ParentFolder at;
  if (!OpenParentFolder(native, &at)) return false;
  bool done = SetAttributesAt(native, at, attributes);
  CloseParentFolder(&at);
  return done;
}

bool DeleteAt(const char* native, const ParentFolder& at) {
  struct stat st;
  if (fstatat(at.fd, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetErrno(native);
    return false;
  }
  if (S_ISDIR(st.st_mode) || IsReadOnlyFile(at)) {
    SetError(kErrorAccessDenied);
    return false;
  }
  if (unlinkat(at.fd, at.name, 0) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

bool DeleteNative(const char* native) {
  ParentFolder at;
  if (!OpenParentFolder(native, &at)) return false;
  bool done = DeleteAt(native, at);
  CloseParentFolder(&at);
  return done;
}

bool CreateDirectoryNative(const char* native) {
  ParentFolder at;
  if (!OpenParentFolder(native, &at)) return false;
  bool done = mkdirat(at.fd, at.name, 0777) == 0;
  if (!done) SetError(errno == ENOENT ? kErrorPathNotFound : MapErrno(errno, native));
  CloseParentFolder(&at);
  return done;
}

bool RemoveDirectoryNative(const char* native) {
  ParentFolder at;
  if (!OpenParentFolder(native, &at)) return false;
  bool done = unlinkat(at.fd, at.name, AT_REMOVEDIR) == 0;
  if (!done) SetErrno(native);
  CloseParentFolder(&at);
  return done;
}

bool MoveAt(const char* from, const ParentFolder& source, const char* to,
            const ParentFolder& destination, uint32_t flags) {
  struct stat st;
  if (fstatat(source.fd, source.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetErrno(from);
    return false;
  }
  struct stat target;
  if (fstatat(destination.fd, destination.name, &target, AT_SYMLINK_NOFOLLOW) == 0) {
    if ((flags & kMoveFileReplaceExisting) == 0) {
      SetError(kErrorAlreadyExists);
      return false;
    }
    if (S_ISDIR(target.st_mode) || IsReadOnlyFile(destination)) {
      SetError(kErrorAccessDenied);
      return false;
    }
  }
  if (renameat(source.fd, source.name, destination.fd, destination.name) != 0) {
    SetErrno(to);
    return false;
  }
  return true;
}

bool MoveNative(const char* from, const char* to, uint32_t flags) {
  if (flags & kMoveFileDelayUntilReboot) {
    // There is no restart queue; Windows answers the same to a caller without
    // the right to use it.
    SetError(kErrorAccessDenied);
    return false;
  }
  ParentFolder source;
  if (!OpenParentFolder(from, &source)) return false;
  // An output moved over its target stays in its folder: the walk made for the
  // source serves the target too (a fifth of the system calls of extracting
  // small files).
  const char* fromSlash = strrchr(from, '/');
  const char* toSlash = strrchr(to, '/');
  const char* toName = toSlash != nullptr ? toSlash + 1 : nullptr;
  bool sameFolder = source.fd != AT_FDCWD && toName != nullptr && fromSlash != nullptr &&
                    fromSlash - from == toSlash - to &&
                    strncmp(from, to, static_cast<size_t>(fromSlash - from)) == 0 &&
                    toName[0] != 0 && strcmp(toName, ".") != 0 && strcmp(toName, "..") != 0;
  ParentFolder destination;
  if (sameFolder) {
    destination.fd = source.fd;
    destination.name = toName;
  } else if (!OpenParentFolder(to, &destination)) {
    CloseParentFolder(&source);
    return false;
  }
  bool moved = MoveAt(from, source, to, destination, flags);
  if (!sameFolder) CloseParentFolder(&destination);
  CloseParentFolder(&source);
  return moved;
}

// Lexical normalisation as GetFullPathName does it: relative names are joined to
// the current folder, "." parts dropped, ".." parts remove the part before them.
bool FullNative(const char* native, char* out, size_t size) {
  char joined[2 * kNativePathSize];
  if (native[0] == '/') {
    snprintf(joined, sizeof(joined), "%s", native);
  } else {
    char cwd[kNativePathSize];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
    snprintf(joined, sizeof(joined), "%s/%s", cwd, native);
  }
  size_t o = 0;
  const char* p = joined;
  while (*p != 0) {
    while (*p == '/') p++;
    const char* start = p;
    while (*p != 0 && *p != '/') p++;
    size_t length = static_cast<size_t>(p - start);
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      while (o > 0 && out[o - 1] != '/') o--;
      if (o > 0) o--;
      continue;
    }
    if (o + 1 + length + 1 > size) return false;
    out[o++] = '/';
    memcpy(out + o, start, length);
    o += length;
  }
  // A trailing separator of the input stays, as Windows keeps it.
  size_t inputLength = strlen(native);
  if (o == 0 || (inputLength > 0 && native[inputLength - 1] == '/' && out[o - 1] != '/')) {
    if (o + 2 > size) return false;
    out[o++] = '/';
  }
  out[o] = 0;
  return true;
}

uint32_t CopyOutAnsi(const char* native, char* out, uint32_t size) {
  char ansi[kNativePathSize];
  NativeToAnsi(native, ansi, sizeof(ansi), true);
  uint32_t length = static_cast<uint32_t>(strlen(ansi));
  if (out == nullptr || length + 1 > size) return length + 1;
  memcpy(out, ansi, length + 1);
  return length;
}

}  // namespace

uint32_t OsGetFileAttributesA(const char* name) {
  char native[kNativePathSize];
  if (!AnsiToNative(name, native, false)) return kInvalidAttributes;
  return AttributesNative(native);
}

uint32_t OsGetFileAttributesW(const WChar* name) {
  char native[kNativePathSize];
  if (!WideToNative(name, native, false)) return kInvalidAttributes;
  return AttributesNative(native);
}

bool OsSetFileAttributesA(const char* name, uint32_t attributes) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && SetAttributesNative(native, attributes);
}

bool OsSetFileAttributesW(const WChar* name, uint32_t attributes) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && SetAttributesNative(native, attributes);
}

bool OsDeleteFileA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && DeleteNative(native);
}

bool OsDeleteFileW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && DeleteNative(native);
}

bool OsCreateDirectoryA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && CreateDirectoryNative(native);
}

bool OsCreateDirectoryW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && CreateDirectoryNative(native);
}

bool OsRemoveDirectoryA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false) && RemoveDirectoryNative(native);
}

bool OsRemoveDirectoryW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false) && RemoveDirectoryNative(native);
}

bool OsMoveFileExA(const char* from, const char* to, uint32_t flags) {
  char nativeFrom[kNativePathSize];
  char nativeTo[kNativePathSize];
  return AnsiToNative(from, nativeFrom, false) && AnsiToNative(to, nativeTo, false) &&
         MoveNative(nativeFrom, nativeTo, flags);
}

bool OsMoveFileExW(const WChar* from, const WChar* to, uint32_t flags) {
  char nativeFrom[kNativePathSize];
  char nativeTo[kNativePathSize];
  return WideToNative(from, nativeFrom, false) && WideToNative(to, nativeTo, false) &&
         MoveNative(nativeFrom, nativeTo, flags);
}

namespace {

bool IsLinkNative(const char* native) {
  struct stat st;
  return lstat(native, &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool OsIsLinkA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false, false) && IsLinkNative(native);
}

bool OsIsLinkW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false, false) && IsLinkNative(native);
}

bool OsResolveLinkW(const WChar* name, WChar* out, uint32_t size) {
  char native[kNativePathSize];
  if (!WideToNative(name, native, false, false)) return false;
  char resolved[PATH_MAX];
  if (realpath(native, resolved) == nullptr) {
    SetError(errno == ENOENT ? kErrorFileNotFound : MapErrno(errno, nullptr));
    return false;
  }
  NativeToWide(resolved, out, size);
  if (out[0] == 0) {
    SetError(kErrorFilenameTooLong);
    return false;
  }
  for (WChar* c = out; *c != 0; c++)
    if (*c == '/') *c = '\\';
  return true;
}

namespace {

bool IsDeviceOrPipeNative(const char* native) {
  struct stat st;
  return lstat(native, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                                     S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

bool OsIsDeviceOrPipeA(const char* name) {
  char native[kNativePathSize];
  return AnsiToNative(name, native, false, false) && IsDeviceOrPipeNative(native);
}

bool OsIsDeviceOrPipeW(const WChar* name) {
  char native[kNativePathSize];
  return WideToNative(name, native, false, false) && IsDeviceOrPipeNative(native);
}

bool OsHasDeviceNames() { return false; }

void OsSetWriteRoot(const char* folder, const WChar* wideFolder) {
  const bool given[kRootForms] = {wideFolder != nullptr, folder != nullptr};
  for (int i = 0; i < kRootForms; i++) {
    char* root = writeRoots[i];
    writeRootSet[i] = given[i] && (i == 0 ? WideToNative(wideFolder, root, false, false)
                                          : AnsiToNative(folder, root, false, false));
    if (!writeRootSet[i]) continue;
    size_t length = strlen(root);
    while (length > 1 && root[length - 1] == '/') root[--length] = 0;
  }
  // One form is enough when the two agree.
  if (writeRootSet[0] && writeRootSet[1] && strcmp(writeRoots[0], writeRoots[1]) == 0)
    writeRootSet[1] = false;
}

// ---------------------------------------------------------------------------
// Interruption. The handler only uses calls that are safe in a signal handler
// (unlink, write, _exit); the names are kept in native form for it.

namespace {

// The names of the tracked files; a null entry is a free slot. The table grows
// with the run (a volume set keeps every volume tracked until the end) and is
// changed only while interrupts are held back, so a handler never walks it
// half-changed: one that comes meanwhile waits for OsAllowInterrupts.
char** trackedNames = nullptr;
int trackedCount = 0;  // slots handed out, free or not
int trackedCapacity = 0;
const char* volatile interruptMessage = nullptr;
volatile uint32_t interruptCode = 255;
// The signal may arrive on any thread, also on one that holds interrupts back:
// the handler then only marks it, and the last holder finishes. Sequentially
// consistent flags on both sides mean one of them always sees the other.
std::atomic<int> deferCount{0};
std::atomic<int> interruptSeen{0};
std::atomic<int> finishing{0};

void UnlinkTracked() {
  for (int i = 0; i < trackedCount; i++)
    if (trackedNames[i] != nullptr) unlink(trackedNames[i]);
}

// Only the first caller goes on; any other one (the handler on another thread,
// or the main thread on its way out) waits for it to end the process.
void TakeTheEnd() {
  if (finishing.exchange(1) != 0) {
    for (;;) pause();
  }
}

QUZ_NORETURN void FinishInterrupt() {
  TakeTheEnd();
  UnlinkTracked();
  const char* message = interruptMessage;
  if (message != nullptr) {
    ssize_t ignored = write(2, message, strlen(message));
    ignored = write(2, "\n", 1);
    (void)ignored;
  }
  _exit(static_cast<int>(interruptCode));
}

void OnInterrupt(int) {
  interruptSeen.store(1);
  if (deferCount.load() != 0) return;
  FinishInterrupt();
}

}  // namespace

namespace os_posix {

void EndWithoutTemporaries(int code) {
  // Held back for good: an interrupt from now on changes nothing.
  OsDeferInterrupts();
  TakeTheEnd();
  UnlinkTracked();
  _exit(code);
}

}  // namespace os_posix

void OsDeferInterrupts() {
  deferCount.fetch_add(1);
  if (interruptSeen.load() != 0) FinishInterrupt();
}

void OsAllowInterrupts() {
  if (deferCount.fetch_sub(1) == 1 && interruptSeen.load() != 0) FinishInterrupt();
}

void OsInstallInterruptHandler(const char* message, uint32_t exitCode) {
  interruptMessage = message;
  interruptCode = exitCode;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = OnInterrupt;
  // The handler returns while interrupts are held back: calls it interrupted
  // go on rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Either signal would end the process in the middle of a write, with its
  // temporary file left behind; ignored, the write fails (EFBIG, EPIPE) and the
  // run reports it and cleans up as after any failed write.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof(ignore));
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int OsTrackTemporary(OsHandle, const char* name, const WChar* wideName) {
  char native[kNativePathSize];
  bool converted = wideName != nullptr && wideName[0] != 0
                       ? WideToNative(wideName, native, false, false)
                       : name != nullptr && AnsiToNative(name, native, false, false);
  if (!converted) return -1;
  size_t length = strlen(native) + 1;
  char* copy = static_cast<char*>(malloc(length));
  if (copy == nullptr) return -1;
  memcpy(copy, native, length);
  OsDeferInterrupts();
  int slot = 0;
  while (slot < trackedCount && trackedNames[slot] != nullptr) slot++;
  if (slot == trackedCapacity) {
    int capacity = trackedCapacity == 0 ? 32 : trackedCapacity * 2;
    void* grown = realloc(trackedNames, static_cast<size_t>(capacity) * sizeof(char*));
    if (grown == nullptr) {
      OsAllowInterrupts();
      free(copy);
      return -1;
    }
    trackedNames = static_cast<char**>(grown);
    trackedCapacity = capacity;
  }
  trackedNames[slot] = copy;
  if (slot == trackedCount) trackedCount++;
  OsAllowInterrupts();
  return slot;
}

void OsUntrackTemporary(int slot) {
  if (slot < 0 || slot >= trackedCount) return;
  OsDeferInterrupts();
  char* name = trackedNames[slot];
  trackedNames[slot] = nullptr;
  OsAllowInterrupts();
  free(name);
}

uint32_t OsGetFullPathNameA(const char* name, uint32_t size, char* out) {
  char native[kNativePathSize];
  char full[kNativePathSize];
  // Full paths are computed, not opened: no character is refused here.
  if (!AnsiToNative(name, native, true, false)) return 0;
  if (!FullNative(native, full, sizeof(full))) {
    SetError(kErrorFilenameTooLong);
    return 0;
  }
  return CopyOutAnsi(full, out, size);
}

uint32_t OsGetFullPathNameW(const WChar* name, uint32_t size, WChar* out) {
  char native[kNativePathSize];
  char full[kNativePathSize];
  if (!WideToNative(name, native, true, false)) return 0;
  if (!FullNative(native, full, sizeof(full))) {
    SetError(kErrorFilenameTooLong);
    return 0;
  }
  WChar wide[kNativePathSize];
  NativeToWide(full, wide, kNativePathSize);
  uint32_t length = 0;
  while (wide[length] != 0) {
    if (wide[length] == '/') wide[length] = '\\';
    length++;
  }
  if (out == nullptr || length + 1 > size) return length + 1;
  memcpy(out, wide, (length + 1) * sizeof(WChar));
  return length;
}

uint32_t OsGetCurrentDirectoryA(uint32_t size, char* out) {
  char cwd[kNativePathSize];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) {
    SetErrno(nullptr);
    return 0;
  }
  return CopyOutAnsi(cwd, out, size);
}

bool OsSetCurrentDirectoryA(const char* name) {
  char native[kNativePathSize];
  if (!AnsiToNative(name, native, false)) return false;
  if (chdir(native) != 0) {
    SetErrno(native);
    return false;
  }
  return true;
}

uint32_t OsGetTempPathA(uint32_t size, char* out) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  char native[kNativePathSize];
  size_t length = strlen(folder);
  if (length + 2 > sizeof(native)) return 0;
  memcpy(native, folder, length);
  if (native[length - 1] != '/') native[length++] = '/';
  native[length] = 0;
  return CopyOutAnsi(native, out, size);
}

// ---------------------------------------------------------------------------
// Listing.

OsHandle OsFindFirstFileA(const char* pattern, OsFindDataA* data) {
  char native[kNativePathSize];
  if (!AnsiToNative(pattern, native, true)) return kInvalidHandle;
  OsFindDataW wide;
  OsHandle handle = FindFirst(native, &wide);
  if (handle != kInvalidHandle) FindDataToAnsi(wide, data);
  return handle;
}

OsHandle OsFindFirstFileW(const WChar* pattern, OsFindDataW* data) {
  char native[kNativePathSize];
  if (!WideToNative(pattern, native, true)) return kInvalidHandle;
  return FindFirst(native, data);
}

bool OsFindNextFileA(OsHandle find, OsFindDataA* data) {
  OsFindDataW wide;
  if (!FindNext(reinterpret_cast<FindState*>(find), &wide)) return false;
  FindDataToAnsi(wide, data);
  return true;
}

bool OsFindNextFileW(OsHandle find, OsFindDataW* data) {
  return FindNext(reinterpret_cast<FindState*>(find), data);
}

bool OsFindClose(OsHandle find) {
  if (find == kInvalidHandle || find == 0) {
    SetError(kErrorInvalidHandle);
    return false;
  }
  FindState* state = reinterpret_cast<FindState*>(find);
  if (state->dir != nullptr) closedir(state->dir);
  free(state);
  return true;
}

