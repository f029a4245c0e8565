#include "extract/metadata.h"

#include "runtime/error_state.h"
#include "archive/archive.h"
#include "archive/comment.h"
#include "extract/extract.h"
#include "platform/disk_file.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/version.h"

void ApplyServiceData(ExtractOptions& options, Archive& archive, const char* name,
                      const WChar* wideName) {
  const char* blockName = archive.serviceHeader.name;
  if (options.restoreSecurity && StrEqual(blockName, "ACL") == 0)
    RestoreSecurity(archive, name, wideName);
  if (StrEqual(blockName, "STM") == 0) RestoreStream(archive, name, wideName);
}

bool BuildStreamPath(const uint8_t* serviceData, size_t serviceSize, const char* name,
                     const WChar* wideName, WChar* path) {
  // A stream of a file whose path does not fit would land on the cut path,
  // another file.
  if (wideName != nullptr && WideLength(wideName) >= kWideNameSize - 1) return false;
  if (wideName != nullptr && wideName[0] != 0)
    CopyTruncatedWide(path, wideName, kWideNameSize);
  else
    AnsiToWide(name, path, kWideNameSize);
  // "x:stream" would be read as drive x.
  if (WideLength(path) == 1) {
    WChar single = path[0];
    path[0] = '.';
    path[1] = '\\';
    path[2] = single;
    path[3] = 0;
  }
  size_t length = WideLength(path);
  size_t units = serviceSize / 2;
  if (length + units >= 1026) return false;
  WChar* stream = path + length;
  stream[0] = 0;
  if (units > 0) BytePairsToWide(serviceData, stream, units);
  stream[units] = 0;
  if (stream[0] != ':') return false;
  // Drive, server, leading separators and dot folders go; the stream stays on this file.
  WideSafeEntryPath(stream + 1, stream + 1);
  return true;
}

void RestoreStream(Archive& archive, const char* name, const WChar* wideName) {
  if (!IsNtPlatform()) return;
  const ByteArray& data = archive.serviceHeader.serviceData;
  if (wideName != nullptr && WideLength(wideName) >= kWideNameSize - 1) {
    // A file on a long path (Windows): its streams are not restored, but their
    // data are still checked.
    CheckServiceData(archive);
    return;
  }
  WChar path[kStreamPathSize];
  if (!BuildStreamPath(data.Data(), data.Size(), name, wideName, path)) {
    errorState.SetCode(kExitBadCrc);
    return;
  }
  if (!AlternateStreamsSupported()) {
    // Nothing to put the stream into; its data are still checked like any other.
    CheckServiceData(archive);
    return;
  }

  FoundEntry found;
  bool haveFile = LookupPath(name, wideName, &found);
  if (haveFile && (found.attributes & kAttrReadOnly) != 0)
    WriteAttributes(name, wideName, found.attributes & ~kAttrReadOnly);

  char narrowPath[kNameSize];
  WideToAnsi(path, narrowPath, sizeof(narrowPath));
  DiskFile stream;
  if (stream.CreateOrReport(narrowPath, path)) {
    // An incomplete stream is deleted when `stream` goes out of scope.
    if (ReadServiceData(archive, nullptr, &stream)) stream.Close();
  }
  DiskFile target;
  if (haveFile) {
    // Writing a stream changes the file's times: put them back.
    if (target.Open(name, wideName, true, true))
      OsSetFileTime(target.handle, &found.rawCreated, &found.rawAccessed, &found.rawModified);
    WriteAttributes(name, wideName, found.attributes);
  }
  target.Close();
  stream.Close();
}
