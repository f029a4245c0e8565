/*
 * Turns an OS error code into the short message text shown after a path; any code not listed comes
 * out as "system error" followed by its number.
 */
#include "platform/folder_walk.h"

#include "platform/os.h"

std::string ErrorText(uint32_t error) {
  switch (error) {
    // A missing file and a missing folder on the way read the same to the user.
    case kErrorFileNotFound:
    case kErrorPathNotFound: return "no such file or folder";
    case kErrorAccessDenied: return "permission denied";
    case kErrorSharingViolation: return "in use by another program";
    case kErrorWriteProtect: return "the medium is write-protected";
    case kErrorDiskFull: return "the disk is full";
    case kErrorFileExists:
    case kErrorAlreadyExists: return "it exists";
    case kErrorFilenameTooLong: return "the name is too long";
    case kErrorInvalidName: return "the name is not valid here";
    case kErrorNotEnoughMemory: return "out of memory";
    case kErrorTooManyOpenFiles: return "too many open files";
    default: return "system error " + std::to_string(error);
  }
}
