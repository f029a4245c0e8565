/*
 * Puts a user's branding into an installer module: an icon, a side picture and version strings.
 * The resource list is read from the module, the matching resources are replaced and the list is
 * written back. Icon and bitmap files are checked before use, and each failure comes back as a
 * sentence naming the problem, with an empty string meaning success. ReplaceIcon drops the
 * program's icon group and any icons only it used, then adds fresh icons under the lowest free
 * numbers. The version resource is built as nested blocks, each starting on a 32-bit boundary,
 * with its length written last.
 */
#include "pack/installer_branding.h"

#include <string.h>

#include <algorithm>
#include <set>

// The module's resource numbers (plain defines shared with its resource script).
#include "installer_win/resource_ids.h"
#include "pack/pe_resources.h"
#include "platform/byte_order.h"

namespace {

constexpr size_t kMaxVersionValue = 1024;  // UTF-16 units; the resource counts in 16 bits
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFileOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApplication = 1;
// The picture may be up to this many times the column's size (for screens
// scaled beyond 100 %); its shape within this ratio, in quarters, of the
// column's, beyond which the stretching shows.
constexpr int kSidePictureMaxScale = 4;
constexpr int kSideShapeRatioNum = 5;
constexpr int kSideShapeRatioDen = 4;

// Checks only the eight-byte signature; what follows it is checked by the callers.
bool IsPng(const uint8_t* data, size_t size) {
  return size >= sizeof(kPngSignature) && memcmp(data, kPngSignature, sizeof(kPngSignature)) == 0;
}

// Formats a width and height as "WxH" for messages.
std::string Size(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Bytes of one row of a bitmap: whole 32-bit words.
uint64_t RowBytes(uint64_t width, uint32_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

// A version number a[.b[.c[.d]]]: its four parts.
bool ParseVersionNumber(const std::u16string& text, uint16_t parts[4]) {
  // Accepts one to four dot-separated decimal parts, each 0 to 65535, with missing parts left 0:
  // "1.2" gives 1,2,0,0. An empty part ("1..2", "1.2."), any other character and a fifth part are
  // refused.
  int count = 0;
  size_t i = 0;
  parts[0] = parts[1] = parts[2] = parts[3] = 0;
  for (;;) {
    if (count == 4) return false;
    uint32_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; i++, digits++) {
      value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
      // Checked after each digit so the value is refused before it could wrap.
      if (value > 0xFFFF) return false;
    }
    if (digits == 0) return false;
    parts[count++] = static_cast<uint16_t>(value);
    if (i == text.size()) return true;
    if (text[i] != u'.') return false;
    i++;
  }
}

// Widens byte by byte; meant for the ASCII key names.
std::u16string Wide(const char* text) {
  std::u16string out;
  for (; *text; text++) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(*text)));
  return out;
}

// Little-endian, low byte first.
void AppendLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  AppendLe16(out, static_cast<uint16_t>(value));
  AppendLe16(out, static_cast<uint16_t>(value >> 16));
}

// Zero bytes bring the vector's size up to a multiple of four.
void PadTo4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// One block of a version resource: its length, value length and type, its key,
// its value and its children, each starting on a 32-bit boundary.
std::vector<uint8_t> VersionBlock(const std::u16string& key, const std::vector<uint8_t>& value,
                                  uint16_t valueLength, bool text,
                                  const std::vector<std::vector<uint8_t>>& children) {
  // The length is written as 0 here and patched at the end with the total size, including padding
  // and children. For "Translation" with a 4-byte value: 6 header bytes plus 24 key bytes with
  // terminator give 30, padded to 32, plus 4 gives 36.
  std::vector<uint8_t> out;
  AppendLe16(out, 0);
  AppendLe16(out, valueLength);
  AppendLe16(out, text ? 1 : 0);
  for (char16_t c : key) AppendLe16(out, c);
  AppendLe16(out, 0);
  PadTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    PadTo4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  StoreLe16(out.data(), static_cast<uint16_t>(out.size()));
  return out;
}

// The DIB of a bitmap file as a bitmap resource holds it: the header, colour
// masks and palette, then the pixels (the file's own header and any gap before
// the pixels dropped). Empty result with the reason on failure.
std::string ReadBitmapFile(const std::vector<uint8_t>& file, std::vector<uint8_t>* dib) {
  // The file must start "BM"; otherwise the message tries to name what the file is instead.
  const size_t size = file.size();
  if (size < 2 || file[0] != 'B' || file[1] != 'M') {
    if (IsPng(file.data(), size)) return "a PNG image, not a bitmap file (.bmp)";
    if (size >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
      return "a JPEG image, not a bitmap file (.bmp)";
    }
    if (size >= 4 && LoadLe32(file.data()) == 0x00010000) return "an icon, not a bitmap file (.bmp)";
    return "not a bitmap file (.bmp)";
  }
  // 18 bytes cover the 14-byte file header and the 4-byte size field of the info header that is
  // read next.
  if (size < 18) return "the bitmap is cut short: its header ends after the file";
  const uint32_t headerSize = LoadLe32(file.data() + 14);
  if (headerSize == 64 || headerSize == 16) {
    return "an OS/2 bitmap, which Windows dialogs cannot show: save it as a Windows BMP";
  }
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
      headerSize != 108 && headerSize != 124) {
    return "a bitmap of an unknown kind (a header of " + std::to_string(headerSize) + " bytes)";
  }
  if (14 + uint64_t(headerSize) > size) return "the bitmap is cut short: its header ends after the file";
  const uint8_t* header = file.data() + 14;
  int64_t width, height;
  uint32_t planes, bits, compression = 0, imageSize = 0, colorsUsed = 0;
  // The 12-byte header holds 16-bit width, height, planes and bits, and no compression, size or
  // palette-count fields, which then stay 0. The other headers hold signed 32-bit width and
  // height.
  if (headerSize == 12) {
    width = LoadLe16(header + 4);
    height = LoadLe16(header + 6);
    planes = LoadLe16(header + 8);
    bits = LoadLe16(header + 10);
  } else {
    width = static_cast<int32_t>(LoadLe32(header + 4));
    height = static_cast<int32_t>(LoadLe32(header + 8));
    planes = LoadLe16(header + 12);
    bits = LoadLe16(header + 14);
    compression = LoadLe32(header + 16);
    imageSize = LoadLe32(header + 20);
    colorsUsed = LoadLe32(header + 32);
  }
  if (compression == 4 || compression == 5) {
    return std::string("a bitmap holding a ") + (compression == 4 ? "JPEG" : "PNG") +
           " image, which dialogs cannot show: save it as an uncompressed BMP";
  }
  if (planes != 1) return "a bitmap of " + std::to_string(planes) + " planes, which Windows cannot show";
  // Only uncompressed data, bit-field masks at 16 or 32 bits, and run-length coding at 8 or 4 bits
  // are accepted.
  bool rgb = compression == 0;
  bool masks = compression == 3 && (bits == 16 || bits == 32);
  bool runLength = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (!rgb && !masks && !runLength) {
    return "a bitmap of an unknown compression (" + std::to_string(compression) + " with " +
           std::to_string(bits) + " bits per pixel)";
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return "a bitmap of " + std::to_string(bits) + " bits per pixel, which Windows cannot show";
  }
  if (headerSize == 12 && (bits == 16 || bits == 32)) {
    return "a bitmap of an unknown kind (" + std::to_string(bits) + " bits per pixel in an old header)";
  }
  // A negative height means the rows are stored top first, so only its magnitude counts as the row
  // count; zero height or non-positive width is empty.
  if (width <= 0 || height == 0) return "an empty bitmap (" + Size(uint64_t(width < 0 ? 0 : width), 0) + ")";
  if (height < 0 && runLength) return "a run-length coded bitmap stored top row first, which Windows cannot show";
  if (headerSize == 124 && LoadLe32(header + 56) == 0x4D424544) {  // 'MBED': an embedded profile
    return "a bitmap with an embedded colour profile, which dialogs cannot show: save it without";
  }
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  const uint64_t columns = uint64_t(width);

  const uint64_t maxWidth = uint64_t(kSidePictureWidth) * kSidePictureMaxScale;
  const uint64_t maxHeight = uint64_t(kSidePictureHeight) * kSidePictureMaxScale;
  // The shape test cross-multiplies instead of dividing. A picture passes when its width-to-height
  // ratio is within 5/4 of the column's either way: one exactly the column's shape passes, and one
  // more than 5/4 as wide relative to its height is too wide.
  bool tooWide = columns * kSidePictureHeight * kSideShapeRatioDen >
                 rows * kSidePictureWidth * kSideShapeRatioNum;
  bool tooNarrow = columns * kSidePictureHeight * kSideShapeRatioNum <
                   rows * kSidePictureWidth * kSideShapeRatioDen;
  if (columns > maxWidth || rows > maxHeight || tooWide || tooNarrow) {
    return Size(columns, rows) + " pixels: the start dialog stretches its picture to a column of " +
           Size(kSidePictureWidth, kSidePictureHeight) + " pixels at 100 % (up to " +
           Size(maxWidth, maxHeight) + " on scaled screens); give a picture of that shape";
  }

  // What follows the header in a bitmap resource: the masks of an info header
  // with bit fields, then the palette.
  uint64_t maskBytes = masks && headerSize == 40 ? 12 : 0;
  // Up to 8 bits per pixel, a palette count of 0 means the full 1 << bits entries, and a larger
  // count is refused. Above 8 bits the count is taken as given. A 40-byte header with bit-field
  // masks has 12 bytes of masks after it; larger headers hold them inside.
  uint64_t paletteEntries = colorsUsed;
  if (bits <= 8) {
    if (paletteEntries > (1u << bits)) {
      return "the bitmap's palette has " + std::to_string(paletteEntries) + " colours, more than " +
             std::to_string(bits) + " bits can choose";
    }
    if (paletteEntries == 0) paletteEntries = 1u << bits;
  }
  // Palette entries are 3 bytes after a 12-byte header and 4 otherwise. An 8-bit picture with a
  // 40-byte header and a count of 0 gives 1024 bytes, so the tables end at 14 + 40 + 1024 = 1078.
  uint64_t paletteBytes = paletteEntries * (headerSize == 12 ? 3 : 4);
  uint64_t tablesEnd = 14 + uint64_t(headerSize) + maskBytes + paletteBytes;
  if (tablesEnd > size) return "the bitmap is cut short: its palette ends after the file";
  // Run-length data gives its own size. Uncompressed rows come from RowBytes: a picture 10 wide at
  // 24 bits takes 32 bytes per row.
  uint64_t pixelBytes = runLength ? imageSize : RowBytes(columns, bits) * rows;
  if (runLength && pixelBytes == 0) return "a run-length coded bitmap that does not give its data size";
  // The pixel offset sits at byte 10 of the file header; 0 is taken to mean right after the
  // tables.
  uint64_t pixelsAt = LoadLe32(file.data() + 10);
  if (pixelsAt == 0) pixelsAt = tablesEnd;
  if (pixelsAt < tablesEnd) return "the bitmap is damaged: its pixels overlap its palette";
  if (pixelsAt + pixelBytes > size) {
    return "the bitmap is cut short: its pixels end at byte " + std::to_string(pixelsAt + pixelBytes) +
           ", after the end of the file (" + std::to_string(size) + " bytes)";
  }
  // The resource form keeps the bytes from the info header up to the end of the tables, then the
  // pixels. The file header and any gap before the pixels are dropped.
  if (dib != nullptr) {
    dib->assign(file.begin() + 14, file.begin() + static_cast<std::ptrdiff_t>(tablesEnd));
    dib->insert(dib->end(), file.begin() + static_cast<std::ptrdiff_t>(pixelsAt),
                file.begin() + static_cast<std::ptrdiff_t>(pixelsAt + pixelBytes));
  }
  return std::string();
}

// An icon image: a PNG or a Windows bitmap (colour image and mask of twice the height).
std::string CheckIconImage(const uint8_t* image, uint32_t size) {
  // After the signature, the chunk name must be IHDR at byte 12, with the big-endian width and
  // height at bytes 16 and 20, both non-zero.
  if (IsPng(image, size)) {
    if (size < 33 || memcmp(image + 12, "IHDR", 4) != 0) return "a damaged PNG image";
    if (LoadBe32(image + 16) == 0 || LoadBe32(image + 20) == 0) return "an empty PNG image";
    return std::string();
  }
  if (size < 40) return "neither a PNG image nor a Windows bitmap";
  uint32_t headerSize = LoadLe32(image);
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return "neither a PNG image nor a Windows bitmap";
  if (headerSize > size) return "cut short";
  int32_t width = static_cast<int32_t>(LoadLe32(image + 4));
  int32_t height = static_cast<int32_t>(LoadLe32(image + 8));
  uint32_t planes = LoadLe16(image + 12);
  uint32_t bits = LoadLe16(image + 14);
  uint32_t compression = LoadLe32(image + 16);
  uint32_t colorsUsed = LoadLe32(image + 32);
  if (width <= 0 || height <= 0 || planes != 1 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))) {
    return "a bitmap of a kind icons cannot hold";
  }
  // A palette count of 0, or one not below the maximum, means the full 1 << bits entries.
  uint64_t palette = bits <= 8 ? (colorsUsed != 0 && colorsUsed < (1u << bits) ? colorsUsed : 1u << bits) : 0;
  uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
  // The height counts the colour image and the mask; the colour rows must be there.
  uint64_t needed = headerSize + masks + 4 * palette + RowBytes(uint64_t(width), bits) * (uint64_t(height) / 2);
  if (needed > size) {
    return "cut short: its pixels need " + std::to_string(needed) + " bytes, it has " + std::to_string(size);
  }
  return std::string();
}

// The pointers point into the icon file's bytes, so they stay valid only while that vector is
// neither changed nor destroyed.
struct IconImage {
  const uint8_t* entry;  // the 16-byte directory entry
  const uint8_t* data;
  uint32_t size;
};

// The file header holds a zero word, a type word and the image count, followed by 16-byte
// directory entries. A width or height byte of 0 stands for 256 in messages.
std::string ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images) {
  const size_t size = file.size();
  if (size < 6 || LoadLe16(file.data()) != 0 || (LoadLe16(file.data() + 2) != 1 && LoadLe16(file.data() + 2) != 2)) {
    if (IsPng(file.data(), size)) return "a PNG image, not an icon file (.ico)";
    if (size >= 2 && file[0] == 'B' && file[1] == 'M') return "a bitmap, not an icon file (.ico)";
    return "not an icon file (.ico)";
  }
  // Type 2 passes the header test above and is refused here with its own message.
  if (LoadLe16(file.data() + 2) == 2) return "a cursor, not an icon file (.ico)";
  const uint32_t count = LoadLe16(file.data() + 4);
  if (count == 0) return "the icon holds no image";
  if (6 + 16 * uint64_t(count) > size) {
    return "the icon is cut short: its list of " + std::to_string(count) + " images ends after the file";
  }
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* entry = file.data() + 6 + 16 * i;
    uint32_t width = entry[0] ? entry[0] : 256;
    uint32_t height = entry[1] ? entry[1] : 256;
    uint32_t bytes = LoadLe32(entry + 8);
    uint32_t offset = LoadLe32(entry + 12);
    std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count) + " (" +
                        Size(width, height) + ")";
    if (bytes == 0) return which + " is empty";
    // The sum is taken in 64 bits so a large offset cannot wrap past the size check.
    if (uint64_t(offset) + bytes > size) {
      return "the icon is cut short: " + which + " ends at byte " + std::to_string(uint64_t(offset) + bytes) +
             ", after the end of the file (" + std::to_string(size) + " bytes)";
    }
    // Image data may not start inside the header or the directory entries.
    if (offset < 6 + 16 * count) return which + " overlaps the icon's list of images";
    std::string problem = CheckIconImage(file.data() + offset, bytes);
    if (!problem.empty()) return which + " is " + problem;
    if (images != nullptr) images->push_back(IconImage{entry, file.data() + offset, bytes});
  }
  return std::string();
}

// The first language among `resources` of the given type and name, if any.
bool LanguageOf(const std::vector<PeResource>& resources, uint16_t type, uint16_t name, uint16_t* language) {
  // Returns the first match and leaves `language` untouched when there is none, so callers set the
  // default first.
  for (const PeResource& resource : resources) {
    if (resource.type.Is(type) && resource.name.Is(name)) {
      *language = resource.language;
      return true;
    }
  }
  return false;
}

// The icon numbers a group names.
std::set<uint16_t> IconsOfGroup(const std::vector<uint8_t>& group) {
  // A group has a 6-byte header and then 14-byte entries, with the icon number at byte 12 of each.
  // Entries that the data cannot hold are ignored.
  std::set<uint16_t> ids;
  if (group.size() < 6) return ids;
  uint32_t count = LoadLe16(group.data() + 4);
  for (uint32_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); i++) {
    ids.insert(LoadLe16(group.data() + 6 + 14 * i + 12));
  }
  return ids;
}

void ReplaceIcon(std::vector<PeResource>& resources, const std::vector<IconImage>& images) {
  // The new group keeps the language of the program's existing group, if there is one.
  uint16_t language = kResourceLanguageEnglishUs;
  LanguageOf(resources, kResourceGroupIcon, IDI_PROGRAM, &language);
  // The group's old icons go unless another group still shows them.
  std::set<uint16_t> old, kept;
  // Icon numbers named by the program's group go into `old`, and those named by any other group go
  // into `kept`.
  for (const PeResource& resource : resources) {
    if (!resource.type.Is(kResourceGroupIcon)) continue;
    std::set<uint16_t> ids = IconsOfGroup(resource.data);
    (resource.name.Is(IDI_PROGRAM) ? old : kept).insert(ids.begin(), ids.end());
  }
  std::set<uint16_t> used;
  std::vector<PeResource> rest;
  // Drops the program's group and every icon only it used. The numbers of the numbered icons left
  // are collected so the new icons avoid them; icons named by a string reserve no number.
  for (PeResource& resource : resources) {
    if (resource.type.Is(kResourceGroupIcon) && resource.name.Is(IDI_PROGRAM)) continue;
    if (resource.type.Is(kResourceIcon) && !resource.name.IsNamed()) {
      if (old.count(resource.name.number) && !kept.count(resource.name.number)) continue;
      used.insert(resource.name.number);
    }
    rest.push_back(std::move(resource));
  }
  // After the swap, the resources that were dropped remain only in the old list and go with it.
  resources.swap(rest);

  PeResource group;
  group.type.number = kResourceGroupIcon;
  group.name.number = IDI_PROGRAM;
  group.language = language;
  // The group header is a zero word, type 1 for icons, and the image count.
  AppendLe16(group.data, 0);
  AppendLe16(group.data, 1);
  AppendLe16(group.data, static_cast<uint16_t>(images.size()));
  uint16_t next = 1;
  for (const IconImage& image : images) {
    while (used.count(next)) next++;
    used.insert(next);
    // The directory entry as the file has it, with the icon's number in place
    // of the file offset.
    group.data.insert(group.data.end(), image.entry, image.entry + 12);
    // The 12 copied bytes plus this 2-byte number make the 14-byte group entry that IconsOfGroup
    // reads.
    AppendLe16(group.data, next);
    PeResource icon;
    icon.type.number = kResourceIcon;
    icon.name.number = next;
    icon.language = language;
    icon.data.assign(image.data, image.data + image.size);
    resources.push_back(std::move(icon));
  }
  // The group is added after the icons it names.
  resources.push_back(std::move(group));
}

// Drops every resource of `type` named `name` (any name when `anyName`) and
// adds `data` as the one of `language`.
void ReplaceResource(std::vector<PeResource>& resources, uint16_t type, uint16_t name, bool anyName,
                     uint16_t language, std::vector<uint8_t> data) {
  // Every language of the matching resources is removed, so exactly one copy remains after the
  // push.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const PeResource& resource) {
                                   return resource.type.Is(type) && (anyName || resource.name.Is(name));
                                 }),
                  resources.end());
  PeResource resource;
  resource.type.number = type;
  resource.name.number = name;
  resource.language = language;
  resource.data = std::move(data);
  resources.push_back(std::move(resource));
}

}  // namespace

// The order here also fixes the order of the strings in the built version resource.
const std::vector<std::string>& VersionStringNames() {
  static const std::vector<std::string> names = {
      "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
      "OriginalFilename", "ProductName",     "ProductVersion", "Comments"};
  return names;
}

// Any failure is returned as one message, and an empty string means the string can be used. Only
// the two version names must parse as numbers; the others only need a value.
std::string CheckVersionString(const std::string& name, const std::u16string& value) {
  const std::vector<std::string>& names = VersionStringNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    std::string list;
    for (const std::string& known : names) list += (list.empty() ? "" : ", ") + known;
    return "unknown name '" + name + "' (one of " + list + ")";
  }
  if (value.empty()) return name + " needs a value";
  // The limit counts UTF-16 units, not characters.
  if (value.size() > kMaxVersionValue) {
    return name + " is longer than " + std::to_string(kMaxVersionValue) + " characters";
  }
  uint16_t parts[4];
  if ((name == "FileVersion" || name == "ProductVersion") && !ParseVersionNumber(value, parts)) {
    return name + " must be numbers: a[.b[.c[.d]]], each 0 to 65535 (such as 2.1.0.15)";
  }
  return std::string();
}

// The last FileVersion or ProductVersion entry decides its number, and an entry that does not
// parse clears its flag.
std::vector<uint8_t> BuildVersionResource(const std::vector<VersionString>& strings) {
  uint16_t file[4] = {}, product[4] = {};
  bool hasFile = false, hasProduct = false;
  for (const VersionString& string : strings) {
    if (string.name == "FileVersion") hasFile = ParseVersionNumber(string.value, file);
    if (string.name == "ProductVersion") hasProduct = ParseVersionNumber(string.value, product);
  }
  // A number given for only one of the two is used for both; with neither, both stay 0.
  if (!hasFile && hasProduct) std::copy(product, product + 4, file);
  if (!hasProduct && hasFile) std::copy(file, file + 4, product);

  std::vector<uint8_t> fixed;
  AppendLe32(fixed, kFixedInfoSignature);
  AppendLe32(fixed, 0x00010000);  // structure version 1.0
  AppendLe32(fixed, uint32_t(file[0]) << 16 | file[1]);
  AppendLe32(fixed, uint32_t(file[2]) << 16 | file[3]);
  AppendLe32(fixed, uint32_t(product[0]) << 16 | product[1]);
  AppendLe32(fixed, uint32_t(product[2]) << 16 | product[3]);
  AppendLe32(fixed, 0x3F);  // which flags are meaningful: all
  AppendLe32(fixed, 0);     // flags: a release build
  AppendLe32(fixed, kFileOsNtWindows32);
  AppendLe32(fixed, kFileTypeApplication);
  AppendLe32(fixed, 0);  // subtype
  AppendLe32(fixed, 0);  // date, high
  AppendLe32(fixed, 0);  // date, low

  std::vector<std::vector<uint8_t>> table;
  // Strings are written in the order of VersionStringNames, not as given. A name given twice is
  // written twice, and names outside the list are not written.
  for (const std::string& name : VersionStringNames()) {
    for (const VersionString& string : strings) {
      if (string.name != name) continue;
      std::vector<uint8_t> value;
      for (char16_t c : string.value) AppendLe16(value, c);
      AppendLe16(value, 0);
      // For text blocks the value length counts UTF-16 units including the terminator, not bytes.
      table.push_back(VersionBlock(Wide(name.c_str()), value,
                                   static_cast<uint16_t>(string.value.size() + 1), true, {}));
    }
  }
  // US English, Unicode: the block's name and the one translation listed.
  std::vector<uint8_t> stringTable = VersionBlock(u"040904B0", {}, 0, true, table);
  std::vector<uint8_t> stringInfo = VersionBlock(u"StringFileInfo", {}, 0, true, {stringTable});
  std::vector<uint8_t> translation;
  AppendLe16(translation, kResourceLanguageEnglishUs);
  AppendLe16(translation, 1200);
  // For this binary block the value length is in bytes: two 16-bit words.
  std::vector<uint8_t> var = VersionBlock(u"Translation", translation, 4, false, {});
  std::vector<uint8_t> varInfo = VersionBlock(u"VarFileInfo", {}, 0, true, {var});
  // The fixed part is 13 words of 4 bytes, so its value length is 52.
  return VersionBlock(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false,
                      {stringInfo, varInfo});
}

// Runs the same checks as branding, keeping no images.
std::string CheckIconFile(const std::vector<uint8_t>& file) { return ReadIconFile(file, nullptr); }

std::string CheckBitmapFile(const std::vector<uint8_t>& file) { return ReadBitmapFile(file, nullptr); }

// Each piece is applied only when given. Any problem returns at once, before WritePeResources is
// reached.
std::string BrandModule(std::vector<uint8_t>& module, const InstallerBranding& branding) {
  std::vector<PeResource> resources;
  std::string problem = ReadPeResources(module, resources);
  if (!problem.empty()) return problem;
  if (!branding.icon.empty()) {
    std::vector<IconImage> images;
    problem = ReadIconFile(branding.icon, &images);
    if (!problem.empty()) return problem;
    ReplaceIcon(resources, images);
  }
  if (!branding.image.empty()) {
    std::vector<uint8_t> dib;
    problem = ReadBitmapFile(branding.image, &dib);
    if (!problem.empty()) return problem;
    uint16_t language = kResourceLanguageEnglishUs;
    // The new picture keeps the existing bitmap's language when one is found.
    LanguageOf(resources, kResourceBitmap, IDB_SIDE, &language);
    ReplaceResource(resources, kResourceBitmap, IDB_SIDE, false, language, std::move(dib));
  }
  // Every version resource, whatever its name or language, is replaced by one numbered 1.
  if (!branding.versionStrings.empty()) {
    // The table names US English; the resource says the same.
    ReplaceResource(resources, kResourceVersion, 1, true, kResourceLanguageEnglishUs,
                    BuildVersionResource(branding.versionStrings));
  }
  return WritePeResources(module, resources);
}
