// The file object and the open-file table.
#include "platform/disk_file.h"

#include "app/error_state.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"

namespace {

DiskFile* openFiles[DiskFile::kOpenFileSlots];
int closeAllRunning = 0;

// A failed read from a pipe or character device is tried once more with this
// size: some devices refuse larger requests.
constexpr uint32_t kDeviceReadSize = 20000;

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
}

void DiskFile::StoreNames(const char* newName, const WChar* newWideName) {
  if (newWideName != nullptr)
    CopyTruncatedWide(wideName, newWideName, kWideNameSize);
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
  ReportOpenFailed("", shown);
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
  createdHere = true;
  StoreNames(newName, newWideName);
  if (handle != kInvalidHandle) Register();
  return handle != kInvalidHandle;
}

bool DiskFile::CreateOrReport(const char* newName, const WChar* newWideName) {
  if (Create(newName, newWideName)) return true;
  errorState.SetCode(kExitCreateFailed);
  ReportCreateFailed("", name);
  return false;
}

bool DiskFile::Close() {
  bool closed = true;
  if (handle != kInvalidHandle) {
    closed = OsCloseHandle(handle);
    if (closed || closeAllRunning == 0) Unregister();
    handle = kInvalidHandle;
    if (!closed && reportErrors) {
      closeSerial++;
      ReportCloseFailed(name);
    }
  }
  closeSerial++;
  return closed;
}

bool DiskFile::Delete() {
  if (handle != kInvalidHandle) Close();
  return RemoveFile(name, wideName);
}

int32_t DiskFile::Read(void* buffer, uint32_t size) {
  uint32_t done = 0;
  if (OsReadFile(handle, buffer, size, &done)) return static_cast<int32_t>(done);
  if (IsCharDeviceOrPipe() && size > kDeviceReadSize) return Read(buffer, kDeviceReadSize);
  if (!reportErrors) return -1;
  ReportReadFailed(name);
}

void DiskFile::Write(const void* buffer, uint32_t size) {
  if (size == 0) return;
  for (;;) {
    uint32_t written = 0;
    if (OsWriteFile(handle, buffer, size, &written)) return;
    if (!reportErrors) return;
    if (!OfferWriteRetry(name)) ReportWriteFailed("", name);
    // Retry: bytes that did get out are taken back so nothing is written twice.
    if (written > 0 && written < size) Seek(Tell() - written, kFileBegin);
  }
}

bool DiskFile::TrySeek(int64_t offset, uint32_t method) {
  if (handle == kInvalidHandle) return true;
  if (offset < 0 && (method == kFileCurrent || method == kFileEnd)) {
    offset += method == kFileCurrent ? Tell() : Length();
    method = kFileBegin;
  }
  int32_t high = static_cast<int32_t>(static_cast<uint64_t>(offset) >> 32);
  OsSetLastError(kErrorSuccess);
  uint32_t low = OsSetFilePointer(handle, static_cast<int32_t>(static_cast<uint32_t>(offset)), &high,
                                  method);
  return !(low == kInvalidSetFilePointer && OsGetLastError() != kErrorSuccess);
}

bool DiskFile::Seek(int64_t offset, uint32_t method) {
  if (!TrySeek(offset, method) && reportErrors) ReportSeekFailed(name);
  return true;
}

int64_t DiskFile::Tell() {
  int32_t high = 0;
  OsSetLastError(kErrorSuccess);
  uint32_t low = OsSetFilePointer(handle, 0, &high, kFileCurrent);
  if (low == kInvalidSetFilePointer && OsGetLastError() != kErrorSuccess) {
    if (reportErrors) ReportSeekFailed(name);
    return -1;
  }
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t DiskFile::Length() {
  PositionGuard guard(this);
  Seek(0, kFileEnd);
  return Tell();
}

uint8_t DiskFile::ReadByte() {
  uint8_t value = 0;
  Read(&value, 1);
  return value;
}

bool DiskFile::CutHere() { return handle != kInvalidHandle && OsSetEndOfFile(handle); }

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

bool DiskFile::SetAttributesByName(uint32_t attributes) {
  return WriteAttributes(name, wideName, attributes);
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
