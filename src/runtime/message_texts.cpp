// The built-in message texts. The installer module links its own
// MessageTableText over the resource string table instead (installer_win/
// resource_texts.cpp), so that the module carries each text once.
#include "runtime/messages.h"

namespace {

// One row of the built-in table: a message id and its text, which may be a format string with %s.
struct MessageText {
  // Unique within kMessageTable; ids run upwards with gaps (none at 122, 134..139, 149, 156..159).
  int id;
  // Static string that lives for the whole process; never null in the table.
  const char* text;
};

// The texts as shipped. Id 122 does not exist; the help text 150..155 is HTML whose
// mixed-case tags are part of it.
const MessageText kMessageTable[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window "
          "for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and "
          "restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the "
          "installation"},
    {133, "All files"},
    {140, "%s was not written: a folder on its path is a link"},
    {141, "%s was not written: its name is the name of a device"},
    {142, "%s was not written: the path is too long"},
    {143, "An entry without a usable name was skipped"},
    {144, "%s is damaged: its size differs from its header"},
    {145, "Interrupted: the run was stopped"},
    {146, "%s is not the next volume of the archive"},
    {147, "The archive comment is larger than 1 MiB and was not read"},
    {148, "The service data %s are larger than 1 MiB and were not read"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {160, "setup.exe [-s|-s1|-s2] [-dFOLDER] [-pPASSWORD] [-spARGS]\n"
          "-s, -s1: no window unless something fails\n"
          "-s2: the window shows progress, Install starts by itself\n"
          "-dFOLDER, /D=FOLDER: destination\n"
          "-pPASSWORD: password\n"
          "-spARGS: parameters for the setup program"},
    {161, "Exit codes: 0 installed, 1 installed with warnings, 2 not installed, 3 damaged "
          "files, 5 write error, 6 cannot open the installer, 8 out of memory, 9 cannot "
          "create files or folders, 255 cancelled"},
    {162, "Switches and exit codes"},
    {163, "The password is wrong.\nPlease start the installation again and enter the correct "
          "password"},
    {164, "Shortcuts and the setup program were skipped: the installation did not finish"},
    {165, "Cannot start %s"},
};

}  // namespace

// Finds the text for `id` by a linear scan over the table, which is small enough that no index or
// binary search is kept.
const char* MessageTableText(int id) {
  // Ids are unique, so the first match is the only match.
  for (const MessageText& entry : kMessageTable) {
    if (entry.id == id) return entry.text;
  }
  // Null for an id the table lacks, such as 122 or 149; the caller must handle it.
  return nullptr;
}

// Walks the table by position rather than by id, so a caller can list every message. Because of
// the gaps, position and id differ: indices 0..21 hold ids 100..121, and index 22 holds id 123.
const char* MessageTableEntry(size_t index, int* id) {
  // The count comes from the array itself, so adding a row needs no other change; past the end the
  // result is null and `*id` is left untouched.
  if (index >= sizeof(kMessageTable) / sizeof(kMessageTable[0])) return nullptr;
  *id = kMessageTable[index].id;
  // Returns a pointer into the static table, never a copy.
  return kMessageTable[index].text;
}
