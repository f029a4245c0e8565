// The program's only way to touch file contents. Read, seek and close failures go
// to the fatal path (callers can assume success), write failures offer Retry, and
// a process-wide table of open files lets a fatal stop close them all, deleting
// the ones this run created.
#pragma once
#include "platform/base.h"
#include "platform/file_times.h"
#include "platform/os.h"

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Nothing is reported on failure. `name` may be null when `wideName` is given.
  bool Open(const char* name, const WChar* wideName, bool update, bool shared);
  // Read access, not shared; hands kOpenFailed to the failure handler on failure.
  bool OpenOrReport(const char* name, const WChar* wideName);
  bool Create(const char* name, const WChar* wideName);
  // Creates a new, empty file beside `target` under a name of its own (never an
  // existing one, never through a link) and remembers `target`. The file keeps
  // that temporary name, and is removed when it is deleted, when the run stops
  // or when the process is interrupted, until Commit moves it over `target`: an
  // existing file of that name stays as it was until the new data are complete.
  // Where files have Unix modes nobody but its owner can open it (kFileFlagPrivate)
  // until SetFinalAttributes.
  bool CreateTemporary(const char* target, const WChar* wideTarget);
  // Gives the file the attributes (and, from a Unix host, the mode) it is to
  // have under the target's name. Where files have Unix modes they go on the
  // open file at once (SetFinalMode), so that it is never wider under any name
  // and nothing is changed through a name; elsewhere Commit sets the attributes
  // on the name once the file has it.
  void SetFinalAttributes(uint32_t attributes, uint32_t unixMode);
  // Closes the file and moves it over its target, replacing what is there (a
  // link is replaced itself, its target is not touched; a read-only file loses
  // that attribute first). From then on the file has the target's name. False,
  // with the temporary file removed, when the move failed.
  bool Commit();
  // Whether a temporary file waits for Commit.
  bool IsTemporary() const { return commitPending; }
  // Hands kCreateFailed to the failure handler on failure.
  bool CreateOrReport(const char* name, const WChar* wideName);
  bool Close();
  bool Delete();

  // Bytes read, 0 at the end; -1 only when reportErrors is clear.
  int32_t Read(void* buffer, uint32_t size);
  // False when the system refused the write; a partial write is taken back, so
  // the caller may offer the user to retry the whole buffer.
  bool Write(const void* buffer, uint32_t size);
  bool Seek(int64_t offset, uint32_t method);
  bool TrySeek(int64_t offset, uint32_t method);
  int64_t Tell();
  int64_t Length();
  uint8_t ReadByte();
  bool CutHere();
  void PresetLength(int64_t size);
  bool IsCharDeviceOrPipe();
  bool ApplyTimes(const TimeStamp* modified, const TimeStamp* created,
                  const TimeStamp* accessed);

  bool IsOpen() const { return handle != kInvalidHandle; }

  // From now on small reads are served from a read-ahead buffer, and Tell, Seek
  // within the buffered bytes and Length cost no system call. Meant for files
  // that are read in many small pieces (archive headers); writes still work, and
  // the file position seen through this object stays exact.
  void EnableReadBuffer();
  // Size of the read-ahead buffer; reads of a quarter of it or more go straight
  // to the caller's buffer.
  static constexpr uint32_t kReadBufferSize = 65536;

  // Closes every registered file, deleting those this run created; close errors
  // are not reported. True when every one was closed.
  static bool CloseAll();
  // Whether `file` holds a slot of the open-file table (tests).
  static bool IsRegistered(const DiskFile* file);

  static constexpr int kOpenFileSlots = 256;

  OsHandle handle;
  bool createdHere;
  bool reportErrors;
  bool shareWrite;
  char name[kNameSize];
  WChar wideName[kLongWideNameSize];  // an output file's may pass 1023 units
  uint32_t closeSerial;

 private:
  void Untrack();
  // The name Commit moves the temporary file to.
  bool commitPending = false;
  int trackSlot = -1;
  // Attributes Commit sets by name (where they cannot go on the open file).
  bool attributesPending = false;
  uint32_t pendingAttributes = 0;
  char targetName[kNameSize] = {};
  WChar targetWideName[kLongWideNameSize] = {};

  void StoreNames(const char* newName, const WChar* newWideName);
  void Register();
  void Unregister();
  // The unbuffered forms of Read and of the position change.
  int32_t ReadFromSystem(void* buffer, uint32_t size);
  bool SeekInSystem(int64_t offset, uint32_t method, int64_t* newPosition);
  int32_t ReadBuffered(uint8_t* buffer, uint32_t size);
  // Puts the system's position where this object's is and empties the buffer;
  // before anything that acts at the system's position.
  void SyncSystemPosition();
  // The buffer starts out empty at a position the system has just confirmed.
  void StartBufferAt(int64_t position);

  // Read-ahead state. While bufferTracking is set, the system's position is
  // bufferStart + bufferFill and this object's position is bufferStart + bufferPos.
  bool readBufferOn = false;
  bool bufferTracking = false;
  uint8_t* readBuffer = nullptr;
  int64_t bufferStart = 0;
  uint32_t bufferFill = 0;
  uint32_t bufferPos = 0;
};

// Remembers a position and restores it unless the file was closed in between
// (for example switched to the next volume).
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile* file);
  ~PositionGuard();
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile* file_;
  int64_t position_;
  uint32_t closeSerial_;
};
