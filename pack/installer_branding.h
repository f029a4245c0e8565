// What makes an installer its author's: the icon (Explorer, the taskbar, the
// start dialog), the picture beside the start dialog, and the version
// information that Explorer's Properties, SmartScreen and software inventories
// read. `quz a -sfx --icon/--image/--version-string` checks the files here and
// writes them into the module's resources (pack/pe_resources.h).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct VersionString {
  std::string name;  // one of VersionStringNames()
  std::u16string value;
};

// The standard keys of a version string table, in the order they are written.
const std::vector<std::string>& VersionStringNames();

// Why NAME=VALUE cannot be a version string, or empty when it can: NAME must be
// a standard key, the value not empty nor too long, and FileVersion and
// ProductVersion of the form a[.b[.c[.d]]] (numbers 0..65535), which also give
// the fixed version numbers.
std::string CheckVersionString(const std::string& name, const std::u16string& value);

// A version resource (US English, Unicode) holding `strings`; the fixed file and
// product versions come from FileVersion and ProductVersion (either standing for
// the other when only one is given). The strings must have passed
// CheckVersionString.
std::vector<uint8_t> BuildVersionResource(const std::vector<VersionString>& strings);

// Why `file` cannot be the installer's icon, or empty when it can: an .ico file
// whose every image (PNG or Windows bitmap, any size) lies within the file.
std::string CheckIconFile(const std::vector<uint8_t>& file);

// Why `file` cannot be the picture beside the start dialog, or empty when it
// can: a Windows .bmp that the dialog can show (uncompressed or run-length
// coded, no embedded JPEG or PNG) of about the shape of its column.
std::string CheckBitmapFile(const std::vector<uint8_t>& file);

// The column beside the start dialog, in pixels at 100 % (61 x 186 dialog units
// of its 8-point font): the picture is stretched to it.
constexpr int kSidePictureWidth = 92;
constexpr int kSidePictureHeight = 302;

struct InstallerBranding {
  std::vector<uint8_t> icon;   // an .ico file, or empty to keep the module's
  std::vector<uint8_t> image;  // a .bmp file, or empty to keep the module's
  // When not empty, the whole version resource: the module's own goes.
  std::vector<VersionString> versionStrings;
};

// Writes the branding into `module` (its icon group and icons, its side
// bitmap, its version resource) after the files passed their checks. `module`
// is changed only on success; otherwise the reason, about the module.
std::string BrandModule(std::vector<uint8_t>& module, const InstallerBranding& branding);
