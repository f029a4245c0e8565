// The file object and the open-file table.
#include "platform/disk_file.h"

#include <string.h>

#include "platform/failure.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/unix_mode.h"
#include "platform/version.h"

namespace {

DiskFile* openFiles[DiskFile::kOpenFileSlots];
int closeAllRunning = 0;

// A failed read from a pipe or character device is tried once more with this
// size: some devices refuse larger requests.
constexpr uint32_t kDeviceReadSize = 20000;

// Reads at least this large bypass the read-ahead buffer: they already cost one
// system call for many bytes, and copying them twice would only add work.
constexpr uint32_t kDirectReadSize = DiskFile::kReadBufferSize / 4;

}  // namespace

DiskFile::DiskFile()
    : handle(kInvalidHandle),
      createdHere(false),
      reportErrors(true),
      shareWrite(false),
      closeSerial(0) {
  name[0] = 0;
  wideName[0] = 0;
}

DiskFile::~DiskFile() {
  if (handle != kInvalidHandle) {
    if (createdHere)
      Delete();
    else
      Close();
  }
  MemFree(readBuffer);
}

void DiskFile::StoreNames(const char* newName, const WChar* newWideName) {
  if (newWideName != nullptr)
    CopyTruncatedWide(wideName, newWideName, kLongWideNameSize);
  else
    wideName[0] = 0;
  if (newName != nullptr)
    CopyTruncated(name, newName, kNameSize);
  else if (newWideName != nullptr)
    WideToAnsi(newWideName, name, kNameSize);
  else
    name[0] = 0;
}

void DiskFile::Register() {
  // With all slots taken the file simply is not registered.
  for (DiskFile*& slot : openFiles) {
    if (slot == nullptr) {
      slot = this;
      return;
    }
  }
}

void DiskFile::Unregister() {
  for (DiskFile*& slot : openFiles) {
    if (slot == this) {
      slot = nullptr;
      return;
    }
  }
}

bool DiskFile::IsRegistered(const DiskFile* file) {
  for (DiskFile* slot : openFiles)
    if (slot == file) return true;
  return false;
}

bool DiskFile::Open(const char* newName, const WChar* newWideName, bool update, bool shared) {
  uint32_t access = kGenericRead | (update ? kGenericWrite : 0);
  uint32_t share = kFileShareRead | (shared || shareWrite ? kFileShareWrite : 0);
  OsHandle opened;
  if (IsNtPlatform() && newWideName != nullptr && newWideName[0] != 0)
    opened = OsCreateFileW(newWideName, access, share, kOpenExisting, kFileFlagSequentialScan);
  else if (newName != nullptr)
    opened = OsCreateFileA(newName, access, share, kOpenExisting, kFileFlagSequentialScan);
  else
    opened = kInvalidHandle;
  createdHere = false;
  if (opened == kInvalidHandle) return false;
  handle = opened;
  bufferTracking = false;
  if (readBufferOn) StartBufferAt(0);
  StoreNames(newName, newWideName);
  Register();
  return true;
}

bool DiskFile::OpenOrReport(const char* newName, const WChar* newWideName) {
  if (Open(newName, newWideName, false, false)) return true;
  char shown[kNameSize];
  if (newName != nullptr)
    CopyTruncated(shown, newName, sizeof(shown));
  else
    WideToAnsi(WideOrEmpty(newWideName), shown, sizeof(shown));
  ReportOsFailure(OsFailure::kOpenFailed, shown);
  return false;
}

bool DiskFile::Create(const char* newName, const WChar* newWideName) {
  uint32_t access = kGenericRead | kGenericWrite;
  OsHandle created;
  if (IsNtPlatform() && newWideName != nullptr && newWideName[0] != 0)
    created = OsCreateFileW(newWideName, access, kFileShareRead, kCreateAlways, 0);
  else if (newName != nullptr)
    created = OsCreateFileA(newName, access, kFileShareRead, kCreateAlways, 0);
  else
    created = kInvalidHandle;
  handle = created;
  bufferTracking = false;
  if (readBufferOn && created != kInvalidHandle) StartBufferAt(0);
  createdHere = true;
  StoreNames(newName, newWideName);
  if (handle != kInvalidHandle) Register();
  return handle != kInvalidHandle;
}

bool DiskFile::CreateTemporary(const char* target, const WChar* wideTarget) {
  bool wide = IsNtPlatform() && wideTarget != nullptr && wideTarget[0] != 0;
  size_t folderLength = target != nullptr ? static_cast<size_t>(NameStart(target) - target) : 0;
  size_t wideFolderLength = wide ? static_cast<size_t>(WideNameStart(wideTarget) - wideTarget) : 0;
  // A counter mixed with the clock: two runs in one folder rarely meet, and an
  // exclusive create settles it when they do.
  static uint32_t counter = 0;
  uint32_t seed = OsGetTickCount() * 2654435761u;
  for (int attempt = 0; attempt < 100; attempt++) {
    char part[32];
    FormatStringN(part, sizeof(part), "~quz%08x.tmp", seed + counter++);
    size_t partLength = StrLength(part);
    // Past 1023 units only where the wide name is the one used (it is then
    // required, and the narrow twin is for messages only).
    size_t wideLimit = OsHasLongPaths() ? kLongWideNameSize : kWideNameSize;
    if ((!wide && folderLength + partLength >= kNameSize) ||
        wideFolderLength + partLength >= wideLimit) {
      OsSetLastError(kErrorFilenameTooLong);
      return false;
    }
    char temporary[kNameSize];
    if (folderLength + partLength >= kNameSize) folderLength = 0;  // shown only
    CopyBytes(temporary, target, folderLength);
    CopyBytes(temporary + folderLength, part, partLength + 1);
    WChar wideTemporary[kLongWideNameSize];
    wideTemporary[0] = 0;
    if (wide) {
      CopyBytes(wideTemporary, wideTarget, wideFolderLength * sizeof(WChar));
      for (size_t i = 0; i <= partLength; i++)
        wideTemporary[wideFolderLength + i] = static_cast<WChar>(part[i]);
    }
    uint32_t access = kGenericRead | kGenericWrite;
    // An interrupt between the create and the tracking would leave the file.
    OsDeferInterrupts();
    // Private until SetFinalAttributes: the data may be someone's key file.
    OsHandle created =
        wide ? OsCreateFileW(wideTemporary, access, kFileShareRead, kCreateNew, kFileFlagPrivate)
             : OsCreateFileA(temporary, access, kFileShareRead, kCreateNew, kFileFlagPrivate);
    if (created == kInvalidHandle) {
      uint32_t error = OsGetLastError();
      OsAllowInterrupts();
      if (error == kErrorFileExists || error == kErrorAlreadyExists) continue;
      return false;
    }
    handle = created;
    bufferTracking = false;
    if (readBufferOn) StartBufferAt(0);
    createdHere = true;
    StoreNames(temporary, wide ? wideTemporary : nullptr);
    CopyTruncated(targetName, target, kNameSize);
    if (wide)
      CopyTruncatedWide(targetWideName, wideTarget, kLongWideNameSize);
    else
      targetWideName[0] = 0;
    commitPending = true;
    attributesPending = false;
    trackSlot = OsTrackTemporary(handle, name, wide ? wideName : nullptr);
    OsAllowInterrupts();
    Register();
    return true;
  }
  OsSetLastError(kErrorFileExists);
  return false;
}

void DiskFile::Untrack() {
  OsUntrackTemporary(trackSlot);
  trackSlot = -1;
}

void DiskFile::SetFinalAttributes(uint32_t attributes, uint32_t unixMode) {
  if (handle != kInvalidHandle && SetFinalMode(handle, attributes, unixMode)) return;
  attributesPending = true;
  pendingAttributes = attributes;
}

bool DiskFile::Commit() {
  if (!commitPending) {
    bool closed = Close();
    if (attributesPending) WriteAttributes(name, wideName, pendingAttributes);
    attributesPending = false;
    return closed;
  }
  bool closed = Close();
  const WChar* wideTarget = targetWideName[0] != 0 ? targetWideName : nullptr;
  bool wide = IsNtPlatform() && wideTarget != nullptr && wideName[0] != 0;
  auto move = [&]() {
    return wide ? OsMoveFileExW(wideName, wideTarget, kMoveFileReplaceExisting)
                : OsMoveFileExA(name, targetName, kMoveFileReplaceExisting);
  };
  bool moved = closed && move();
  if (!moved && closed) {
    // A read-only file in the way is replaced as a writable one would be; a
    // link's target never has its attributes changed (see OsSetFileAttributes).
    uint32_t attributes = ReadAttributes(targetName, wideTarget);
    if (attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0 &&
        !(wide ? OsIsLinkW(wideTarget) : OsIsLinkA(targetName))) {
      WriteAttributes(targetName, wideTarget, attributes & ~kAttrReadOnly);
      moved = move();
      if (!moved) WriteAttributes(targetName, wideTarget, attributes);
    }
  }
  uint32_t error = OsGetLastError();
  if (!moved) {
    RemoveFile(name, wideName);
  } else {
    StoreNames(targetName, wideTarget);
    if (attributesPending) WriteAttributes(name, wideName, pendingAttributes);
  }
  attributesPending = false;
  Untrack();
  commitPending = false;
  createdHere = false;
  OsSetLastError(error);
  return moved;
}

bool DiskFile::CreateOrReport(const char* newName, const WChar* newWideName) {
  if (Create(newName, newWideName)) return true;
  ReportOsFailure(OsFailure::kCreateFailed, name);
  return false;
}

bool DiskFile::Close() {
  bool closed = true;
  bufferTracking = false;
  if (handle != kInvalidHandle) {
    closed = OsCloseHandle(handle);
    if (closed || closeAllRunning == 0) Unregister();
    handle = kInvalidHandle;
    if (!closed && reportErrors) {
      closeSerial++;
      FailOs(OsFailure::kCloseFailed, name);
    }
  }
  closeSerial++;
  return closed;
}

bool DiskFile::Delete() {
  if (handle != kInvalidHandle) Close();
  bool removed = RemoveFile(name, wideName);
  if (commitPending) {
    commitPending = false;
    Untrack();
  }
  return removed;
}

void DiskFile::EnableReadBuffer() {
  if (readBufferOn) return;
  readBufferOn = true;
  int64_t position;
  if (handle != kInvalidHandle && SeekInSystem(0, kFileCurrent, &position)) StartBufferAt(position);
}

void DiskFile::StartBufferAt(int64_t position) {
  bufferStart = position;
  bufferFill = 0;
  bufferPos = 0;
  bufferTracking = true;
}

void DiskFile::SyncSystemPosition() {
  if (!bufferTracking) return;
  int64_t position = bufferStart + bufferPos;
  if (bufferPos != bufferFill) {
    int64_t reached;
    if (!SeekInSystem(position, kFileBegin, &reached)) {
      bufferTracking = false;
      if (reportErrors) FailOs(OsFailure::kSeekFailed, name);
      return;
    }
  }
  StartBufferAt(position);
}

int32_t DiskFile::Read(void* buffer, uint32_t size) {
  if (!bufferTracking && readBufferOn && handle != kInvalidHandle) {
    // Tracking was given up by a write or a failure; pick it up again where the
    // system says the file is (a device without positions stays unbuffered).
    int64_t position;
    if (SeekInSystem(0, kFileCurrent, &position)) StartBufferAt(position);
  }
  if (bufferTracking) return ReadBuffered(static_cast<uint8_t*>(buffer), size);
  return ReadFromSystem(buffer, size);
}

// Listing 100,000 headers used to cost two reads (each with its own system
// calls) per header; with 64 KiB read ahead it is one read per about a thousand
// headers (bench/list_entries.sh, 100,000 entries, CPU time: quz l from 1.02 s to
// 0.08 s; tar -tvf 0.50 s in the same run).
int32_t DiskFile::ReadBuffered(uint8_t* buffer, uint32_t size) {
  uint32_t buffered = bufferFill - bufferPos;
  if (size <= buffered) {
    if (size != 0) memcpy(buffer, readBuffer + bufferPos, size);
    bufferPos += size;
    return static_cast<int32_t>(size);
  }
  if (buffered != 0) memcpy(buffer, readBuffer + bufferPos, buffered);
  // The system's position is now this object's position.
  StartBufferAt(bufferStart + bufferFill);
  uint32_t rest = size - buffered;
  if (rest >= kDirectReadSize) {
    int32_t got = ReadFromSystem(buffer + buffered, rest);
    if (got < 0) {
      bufferTracking = false;
      return got;
    }
    bufferStart += got;
    return static_cast<int32_t>(buffered) + got;
  }
  if (readBuffer == nullptr) {
    readBuffer = static_cast<uint8_t*>(MemAlloc(kReadBufferSize));
    if (readBuffer == nullptr) FailNoMemory();
  }
  int32_t got = ReadFromSystem(readBuffer, kReadBufferSize);
  if (got < 0) {
    bufferTracking = false;
    return got;
  }
  bufferFill = static_cast<uint32_t>(got);
  uint32_t take = rest < bufferFill ? rest : bufferFill;
  if (take != 0) memcpy(buffer + buffered, readBuffer, take);
  bufferPos = take;
  return static_cast<int32_t>(buffered + take);
}

int32_t DiskFile::ReadFromSystem(void* buffer, uint32_t size) {
  uint32_t done = 0;
  if (OsReadFile(handle, buffer, size, &done)) return static_cast<int32_t>(done);
  if (IsCharDeviceOrPipe() && size > kDeviceReadSize)
    return ReadFromSystem(buffer, kDeviceReadSize);
  if (!reportErrors) return -1;
  FailOs(OsFailure::kReadFailed, name);
}

bool DiskFile::Write(const void* buffer, uint32_t size) {
  if (size == 0) return true;
  // The write moves the system's position past what this object tracks.
  SyncSystemPosition();
  bufferTracking = false;
  uint32_t written = 0;
  if (OsWriteFile(handle, buffer, size, &written)) return true;
  // Bytes that did get out are taken back, so that a retry of the whole buffer
  // writes nothing twice.
  if (written > 0 && written < size) Seek(Tell() - written, kFileBegin);
  return false;
}

bool DiskFile::TrySeek(int64_t offset, uint32_t method) {
  if (handle == kInvalidHandle) return true;
  if (offset < 0 && (method == kFileCurrent || method == kFileEnd)) {
    offset += method == kFileCurrent ? Tell() : Length();
    method = kFileBegin;
  }
  if (bufferTracking && method != kFileEnd) {
    // A position within the buffered bytes needs no system call.
    int64_t base = method == kFileCurrent ? bufferStart + bufferPos : 0;
    if (offset <= INT64_MAX - base) {
      int64_t target = base + offset;
      if (target >= bufferStart && target - bufferStart <= static_cast<int64_t>(bufferFill)) {
        bufferPos = static_cast<uint32_t>(target - bufferStart);
        return true;
      }
      offset = target;
      method = kFileBegin;
    } else {
      SyncSystemPosition();  // a relative move must start from this object's position
    }
  }
  int64_t position;
  if (!SeekInSystem(offset, method, &position)) return false;
  if (readBufferOn) StartBufferAt(position);
  return true;
}

bool DiskFile::SeekInSystem(int64_t offset, uint32_t method, int64_t* newPosition) {
  int32_t high = static_cast<int32_t>(static_cast<uint64_t>(offset) >> 32);
  OsSetLastError(kErrorSuccess);
  uint32_t low = OsSetFilePointer(handle, static_cast<int32_t>(static_cast<uint32_t>(offset)), &high,
                                  method);
  if (low == kInvalidSetFilePointer && OsGetLastError() != kErrorSuccess) return false;
  *newPosition =
      static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}

bool DiskFile::Seek(int64_t offset, uint32_t method) {
  if (!TrySeek(offset, method) && reportErrors) FailOs(OsFailure::kSeekFailed, name);
  return true;
}

int64_t DiskFile::Tell() {
  if (bufferTracking) return bufferStart + bufferPos;
  int64_t position;
  if (!SeekInSystem(0, kFileCurrent, &position)) {
    if (reportErrors) FailOs(OsFailure::kSeekFailed, name);
    return -1;
  }
  if (readBufferOn && handle != kInvalidHandle) StartBufferAt(position);
  return position;
}

int64_t DiskFile::Length() {
  if (bufferTracking) {
    // Moving to the end and back would empty the buffer; the extraction asks for
    // the length once per entry.
    uint32_t high = 0;
    OsSetLastError(kErrorSuccess);
    uint32_t low = OsGetFileSize(handle, &high);
    if (!(low == kInvalidSetFilePointer && OsGetLastError() != kErrorSuccess))
      return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  }
  PositionGuard guard(this);
  Seek(0, kFileEnd);
  return Tell();
}

uint8_t DiskFile::ReadByte() {
  uint8_t value = 0;
  Read(&value, 1);
  return value;
}

bool DiskFile::CutHere() {
  if (handle == kInvalidHandle) return false;
  SyncSystemPosition();
  return OsSetEndOfFile(handle);
}

void DiskFile::PresetLength(int64_t size) {
  if (TrySeek(size, kFileBegin)) {
    CutHere();
    Seek(0, kFileBegin);
  }
}

bool DiskFile::IsCharDeviceOrPipe() {
  if (handle == kInvalidHandle) return false;
  uint32_t type = OsGetFileType(handle);
  return type == kFileTypeChar || type == kFileTypePipe;
}

bool DiskFile::ApplyTimes(const TimeStamp* modified, const TimeStamp* created,
                          const TimeStamp* accessed) {
  bool haveModified = modified != nullptr && modified->IsSet();
  bool haveCreated = created != nullptr && created->IsSet();
  bool haveAccessed = accessed != nullptr && accessed->IsSet();
  uint64_t m = haveModified ? modified->ToFileTime() : 0;
  uint64_t c = haveCreated ? created->ToFileTime() : 0;
  uint64_t a = haveAccessed ? accessed->ToFileTime() : 0;
  return OsSetFileTime(handle, haveCreated ? &c : nullptr, haveAccessed ? &a : nullptr,
                       haveModified ? &m : nullptr);
}

bool DiskFile::CloseAll() {
  closeAllRunning++;
  bool ok = true;
  for (DiskFile*& slot : openFiles) {
    DiskFile* file = slot;
    if (file == nullptr) continue;
    file->reportErrors = false;
    bool done = file->createdHere ? file->Delete() : file->Close();
    if (done)
      slot = nullptr;
    else
      ok = false;
  }
  closeAllRunning--;
  return ok;
}

PositionGuard::PositionGuard(DiskFile* file)
    : file_(file), position_(file->Tell()), closeSerial_(file->closeSerial) {}

PositionGuard::~PositionGuard() {
  if (file_->closeSerial == closeSerial_) file_->Seek(position_, kFileBegin);
}
