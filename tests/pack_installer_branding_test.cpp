// The installer's branding: icon and bitmap files checked before they go into
// the module (each bad file refused with its reason), the version resource's
// layout, and the module's resources after branding: the new icon group, icons,
// picture and version, everything else as it was.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "cli/builtin_module.h"
#include "installer_win/resource_ids.h"
#include "pack/archive_writer.h"
#include "pack/installer_branding.h"
#include "pack/pe_resources.h"
#include "platform/byte_order.h"
#include "support/pe_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Writes v low byte first, the order the icon, bitmap and version formats here use; Put32 builds
// on it with two halves, low half first, so 0x12345678 comes out as 78 56 34 12.
void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// A repeatable pattern of seed + 13*i (mod 256): seed 7 gives 7, 20, 33, ... Different seeds give
// different bytes, so a comparison can tell one block from another.
Bytes Fill(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; i++) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

// The start of a PNG image: signature and header chunk (what an icon's image is
// recognised by), then some bytes standing for the rest.
Bytes Png(uint32_t width, uint32_t height) {
  // The eight signature bytes are followed by the header chunk's length (13) and its type. Width
  // and height go in big-endian, as PNG stores them, so 48 becomes 00 00 00 30.
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  Bytes rest = Fill(200, 7);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The 40-byte bitmap info header, field by field: its own size, width, height, one plane, bits per
// pixel, compression, image size, two resolution fields, colours used, and 0 important colours.
Bytes InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                 uint32_t imageSize = 0, uint32_t colorsUsed = 0) {
  Bytes out;
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, compression);
  Put32(out, imageSize);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, colorsUsed);
  Put32(out, 0);
  return out;
}

// Bytes in one pixel row, padded to a multiple of 4. At width 92 and 24 bits that is (2208 + 31) /
// 32 * 4 = 276. A 16-pixel mask row at 1 bit is (16 + 31) / 32 * 4 = 4.
size_t Row(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// An icon image in the bitmap form: header, colour rows, mask rows.
Bytes DibIcon(int size, uint16_t bits) {
  // The header states twice the height because an icon bitmap counts its colour rows and mask rows
  // together. A palette of 4 << bits bytes holds 2^bits four-byte entries, so 8 bits gives 1024.
  // For a 16-pixel 32-bit image the pixels are 64*16 + 4*16 = 1088 bytes.
  Bytes out = InfoHeader(size, 2 * size, bits);
  if (bits <= 8) {
    Bytes palette = Fill(4u << bits, 3);
    out.insert(out.end(), palette.begin(), palette.end());
  }
  Bytes pixels = Fill(Row(size, bits) * size + Row(size, 1) * size, 9);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

struct IconImageSpec {
  // Only the low byte goes into the directory, so 256 wraps to 0.
  int size;  // 256 is written as 0
  Bytes data;
};

// Lays out a 6-byte header (0, type, count), one 16-byte directory entry per image, then the
// images in order. The first image starts right after the directory: 6 + 4*16 = 70 for four
// images. Each entry holds width, height, colour count 0, reserved 0, one plane, 32 bits, the data
// size and the offset.
Bytes Ico(const std::vector<IconImageSpec>& images, uint16_t type = 1) {
  Bytes out;
  Put16(out, 0);
  Put16(out, type);
  Put16(out, static_cast<uint16_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const IconImageSpec& image : images) {
    out.push_back(static_cast<uint8_t>(image.size & 0xFF));
    out.push_back(static_cast<uint8_t>(image.size & 0xFF));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<uint32_t>(image.data.size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(image.data.size());
  }
  for (const IconImageSpec& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  return out;
}

// Takes the bytes by value, so the caller's copy stays whole; resize cuts the copy (or pads it
// with zeros when size is larger).
Bytes Prefix(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Mixes 32-bit and 8-bit bitmap images with PNG images, one of them 256 pixels wide, which the
// directory writes as 0.
Bytes GoodIco() {
  return Ico({{16, DibIcon(16, 32)}, {32, DibIcon(32, 8)}, {48, Png(48, 48)}, {256, Png(256, 256)}});
}

// A bitmap file: file header, `header`, `tables` (masks, palette), a gap, pixels.
Bytes Bmp(const Bytes& header, const Bytes& tables, const Bytes& pixels, size_t gap = 0) {
  // The file header is 14 bytes: "BM", total file size, a reserved 0, and the offset of the
  // pixels. The gap is filled with 0xEE, so bytes between the tables and the pixels are neither.
  // For example, a 40-byte header, no tables and a gap of 6 put the pixels at 60.
  Bytes out = {'B', 'M'};
  uint32_t pixelsAt = static_cast<uint32_t>(14 + header.size() + tables.size() + gap);
  Put32(out, pixelsAt + static_cast<uint32_t>(pixels.size()));
  Put32(out, 0);
  Put32(out, pixelsAt);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), tables.begin(), tables.end());
  out.resize(out.size() + gap, 0xEE);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes Rgb24(int width, int height) {
  // A negative height marks rows stored top row first, so the pixel size uses the absolute height:
  // 92x302 needs 276 * 302 = 83352 bytes.
  return Bmp(InfoHeader(width, height, 24), {}, Fill(Row(width, 24) * static_cast<size_t>(height < 0 ? -height : height), 1));
}

TEST(InstallerBranding, IconFilesAreCheckedImageByImage) {
  Bytes good = GoodIco();
  Bytes cutList = Ico({{16, DibIcon(16, 32)}, {32, DibIcon(32, 32)}});
  // The header and first entry take 6 + 16 = 22 bytes, so cutting to 20 ends the file inside the
  // list of two entries.
  cutList.resize(20);
  Bytes cutImage = GoodIco();
  cutImage.resize(cutImage.size() - 1);
  Bytes shortPixels = Ico({{32, Prefix(DibIcon(32, 32), 500)}});
  Bytes overlapping = Ico({{16, DibIcon(16, 32)}});
  // Byte 6 + 12 is the first directory entry's offset field; 10 points inside the 6..22 byte list.
  StoreLe32(overlapping.data() + 6 + 12, 10);
  Bytes oddBits = DibIcon(16, 32);
  // Byte 14 of the info header is its bits-per-pixel field.
  StoreLe16(oddBits.data() + 14, 3);
  Bytes empty = Ico({{16, Bytes()}});
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"bitmaps and PNG images, 256 included", good, nullptr},
      {"nothing", Bytes(), "not an icon file"},
      {"text", Bytes({'h', 'e', 'l', 'l', 'o', '!', '!'}), "not an icon file"},
      {"a PNG file", Png(32, 32), "a PNG image, not an icon file"},
      {"a bitmap file", Rgb24(92, 302), "a bitmap, not an icon file"},
      {"a cursor", Ico({{16, DibIcon(16, 32)}}, 2), "a cursor, not an icon"},
      {"no images", Ico({}), "holds no image"},
      {"list cut short", cutList, "cut short: its list of 2 images"},
      {"last image cut short", cutImage, "cut short: image 4 of 4 (256x256) ends at byte"},
      {"pixels cut short", shortPixels, "image 1 of 1 (32x32) is cut short: its pixels need"},
      {"image over the list", overlapping, "overlaps the icon's list"},
      {"image of 3 bits", Ico({{16, oddBits}}), "a bitmap of a kind icons cannot hold"},
      {"image neither PNG nor bitmap", Ico({{16, Fill(100, 1)}}), "neither a PNG image nor a Windows bitmap"},
      {"empty image", empty, "image 1 of 1 (16x16) is empty"},
  };
  // A reason is matched as a substring of the message, so the cases pin the wording without the
  // varying numbers. An empty message means the file was accepted.
  for (const Case& c : cases) {
    std::string problem = CheckIconFile(c.file);
    if (c.reason == nullptr) {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    }
  }
}

TEST(InstallerBranding, BitmapFilesMustBeOnesTheDialogCanShow) {
  // Compression 1 is 8-bit run-length coding. It comes with its 1024-byte palette and an explicit
  // image size of 600; the next two files change only that size and the row order.
  Bytes rle = Bmp(InfoHeader(92, 302, 8, 1, 600), Fill(1024, 4), Fill(600, 5));
  Bytes rleNoSize = Bmp(InfoHeader(92, 302, 8, 1, 0), Fill(1024, 4), Fill(600, 5));
  Bytes rleTopDown = Bmp(InfoHeader(92, -302, 8, 1, 600), Fill(1024, 4), Fill(600, 5));
  Bytes cutPixels = Rgb24(92, 302);
  cutPixels.pop_back();
  Bytes os2 = Rgb24(92, 302);
  // Byte 14 of the file is the header's own size field, so 64 declares a header other than the
  // 40-byte one.
  StoreLe32(os2.data() + 14, 64);
  // Four bits choose among 16 colours, but the header claims 17 and carries 17 * 4 = 68 palette
  // bytes.
  Bytes bigPalette = Bmp(InfoHeader(92, 302, 4, 0, 0, 17), Fill(68, 1), Fill(Row(92, 4) * 302, 2));
  Bytes overlap = Rgb24(92, 302);
  // Byte 10 is the pixel offset from the file header; 40 places the pixels inside the info header.
  StoreLe32(overlap.data() + 10, 40);
  // Compression 3 (bit fields) is followed by three 4-byte colour masks, the 12 table bytes.
  Bytes masks = Bmp(InfoHeader(92, 302, 32, 3), Fill(12, 1), Fill(Row(92, 32) * 302, 2));
  Bytes twoBits = Bmp(InfoHeader(92, 302, 2), Fill(16, 1), Fill(Row(92, 2) * 302, 2));
  // Zero bits per pixel with compression 4 or 5 declares an embedded JPEG or PNG image.
  Bytes jpeg = Bmp(InfoHeader(92, 302, 0, 4, 100), {}, Fill(100, 1));
  Bytes png = Bmp(InfoHeader(92, 302, 0, 5, 100), {}, Fill(100, 1));
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"24-bit of the column's size", Rgb24(92, 302), nullptr},
      {"twice the size", Rgb24(184, 604), nullptr},
      {"top row first", Rgb24(92, -302), nullptr},
      {"run-length coded", rle, nullptr},
      {"bit fields", masks, nullptr},
      {"a wizard picture of another shape", Rgb24(164, 314), "164x314 pixels: the start dialog stretches"},
      {"too narrow", Rgb24(40, 302), "40x302 pixels"},
      {"too large", Rgb24(460, 1510), "460x1510 pixels"},
      {"not a bitmap", Fill(100, 1), "not a bitmap file"},
      {"a PNG file", Png(92, 302), "a PNG image, not a bitmap file"},
      {"a JPEG file", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}), "a JPEG image, not a bitmap file"},
      {"an icon file", GoodIco(), "an icon, not a bitmap file"},
      {"an OS/2 bitmap", os2, "an OS/2 bitmap"},
      {"JPEG inside", jpeg, "holding a JPEG image"},
      {"PNG inside", png, "holding a PNG image"},
      {"2 bits per pixel", twoBits, "2 bits per pixel"},
      {"header cut short", Prefix(Rgb24(92, 302), 30), "header ends after the file"},
      {"pixels cut short", cutPixels, "pixels end at byte"},
      {"palette larger than the bits choose", bigPalette, "17 colours"},
      {"pixels over the palette", overlap, "overlap its palette"},
      {"run-length without its size", rleNoSize, "does not give its data size"},
      {"run-length top row first", rleTopDown, "top row first"},
      {"empty", Rgb24(0, 302), "an empty bitmap"},
  };
  // As with icons, only the presence of the reason's text in the message is checked; an empty
  // message means accepted.
  for (const Case& c : cases) {
    std::string problem = CheckBitmapFile(c.file);
    if (c.reason == nullptr) {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    }
  }
}

TEST(InstallerBranding, VersionStringsAreStandardKeysAndVersionsNumbers) {
  struct Case {
    const char* name;
    std::u16string value;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"ProductName", u"My \u00c4pp", nullptr},
      {"FileVersion", u"2", nullptr},
      {"FileVersion", u"2.1.0.15", nullptr},
      {"ProductVersion", u"65535.0.65535.1", nullptr},
      {"Comments", std::u16string(1024, u'x'), nullptr},
      {"Productname", u"x", "unknown name 'Productname' (one of CompanyName"},
      {"Version", u"1.0", "unknown name"},
      {"CompanyName", u"", "needs a value"},
      {"Comments", std::u16string(1025, u'x'), "longer than 1024"},
      {"FileVersion", u"1.2 beta", "FileVersion must be numbers"},
      {"ProductVersion", u"1.2.3.4.5", "must be numbers"},
      {"FileVersion", u"1..2", "must be numbers"},
      {"FileVersion", u"1.65536", "must be numbers"},
      {"FileVersion", u"v1", "must be numbers"},
      {"FileVersion", u"1.", "must be numbers"},
  };
  // Values are UTF-16 strings, so the non-ASCII name and the 1024- and 1025-character lengths are
  // counted in 16-bit units.
  for (const Case& c : cases) {
    std::string problem = CheckVersionString(c.name, c.value);
    if (c.reason == nullptr) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
    }
  }
}

// The blocks of a version resource, walked by their lengths: key path -> value bytes.
void WalkVersion(const Bytes& data, size_t at, size_t end, const std::string& path,
                 std::map<std::string, Bytes>& out) {
  // Each block starts with its total length, its value length and its type, then a zero-terminated
  // UTF-16 key. The key is narrowed by keeping each unit's low byte, which suits ASCII keys. The
  // value and the children after it both start on 4-byte boundaries.
  while (at + 6 <= end) {
    uint16_t length = LoadLe16(data.data() + at);
    uint16_t valueLength = LoadLe16(data.data() + at + 2);
    uint16_t type = LoadLe16(data.data() + at + 4);
    ASSERT_GE(length, 6);
    ASSERT_LE(at + length, end);
    std::string key;
    size_t p = at + 6;
    for (; LoadLe16(data.data() + p) != 0; p += 2) key.push_back(static_cast<char>(data[p]));
    // Skips the key's terminator and rounds up to 4. For "VS_VERSION_INFO" at 0 the key ends at 6
    // + 30 = 36, so the value starts at 40.
    p = (p + 2 + 3) & ~size_t(3);
    // Type 1 marks a text value, whose length is counted in 16-bit characters rather than bytes.
    size_t valueBytes = type == 1 ? 2u * valueLength : valueLength;
    out[path + "/" + key] = Bytes(data.begin() + p, data.begin() + p + valueBytes);
    size_t children = (p + valueBytes + 3) & ~size_t(3);
    // Child blocks fill the rest of this block's length and go into the map under the path
    // extended by this key.
    if (children < at + length) WalkVersion(data, children, at + length, path + "/" + key, out);
    // Sibling blocks also start on 4-byte boundaries.
    at = (at + length + 3) & ~size_t(3);
  }
}

TEST(InstallerBranding, VersionResourceHoldsTheStringsAndFixedNumbers) {
  Bytes data = BuildVersionResource({{"ProductVersion", u"3.4"}, {"ProductName", u"\u00c4pp"}});
  // The outermost block's length field must cover the whole resource.
  EXPECT_EQ(LoadLe16(data.data()), data.size());
  std::map<std::string, Bytes> blocks;
  WalkVersion(data, 0, data.size(), "", blocks);
  const Bytes& fixed = blocks["/VS_VERSION_INFO"];
  ASSERT_EQ(fixed.size(), 52u);
  // The fixed-size version information starts with this signature. Offsets 8 and 12 hold the file
  // version's high and low halves, major << 16 | minor first, so 3.4 gives 0x00030004; offset 16
  // holds the product version's high half.
  EXPECT_EQ(LoadLe32(fixed.data()), 0xFEEF04BDu);
  // Only ProductVersion given: it stands for the file version too.
  EXPECT_EQ(LoadLe32(fixed.data() + 8), 0x00030004u);
  EXPECT_EQ(LoadLe32(fixed.data() + 12), 0u);
  EXPECT_EQ(LoadLe32(fixed.data() + 16), 0x00030004u);
  // 040904B0 is language 0x0409 with code page 0x04B0, the same two numbers the Translation value
  // stores little-endian.
  Bytes name = blocks["/VS_VERSION_INFO/StringFileInfo/040904B0/ProductName"];
  EXPECT_EQ(name, Bytes({0xC4, 0, 'p', 0, 'p', 0, 0, 0}));
  Bytes version = blocks["/VS_VERSION_INFO/StringFileInfo/040904B0/ProductVersion"];
  EXPECT_EQ(version, Bytes({'3', 0, '.', 0, '4', 0, 0, 0}));
  EXPECT_EQ(blocks["/VS_VERSION_INFO/VarFileInfo/Translation"], Bytes({0x09, 0x04, 0xB0, 0x04}));
}

// Every resource built here carries language 0x0409, so resources differ only in type, name and
// data.
PeResource Resource(uint16_t type, uint16_t name, Bytes data) {
  PeResource resource;
  resource.type.number = type;
  resource.name.number = name;
  resource.language = 0x0409;
  resource.data = std::move(data);
  return resource;
}

// A group resource: a 6-byte header (0, 1, count), then 14-byte entries of 12 filler bytes seeded
// by the id and the 2-byte icon id they point to.
Bytes Group(std::vector<uint16_t> ids) {
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(ids.size()));
  for (uint16_t id : ids) {
    Bytes entry = Fill(12, static_cast<uint8_t>(id));
    out.insert(out.end(), entry.begin(), entry.end());
    Put16(out, id);
  }
  return out;
}

// Returns the first resource with that type and name, or nullptr when none matches.
const PeResource* Find(const std::vector<PeResource>& resources, uint16_t type, uint16_t name) {
  for (const PeResource& r : resources) {
    if (r.type.Is(type) && r.name.Is(name)) return &r;
  }
  return nullptr;
}

// The program's icon group is replaced with the file's images; icons another
// group shows stay; the picture becomes the bitmap's DIB without the file's
// header and the gap before its pixels; other resources are untouched.
TEST(InstallerBranding, BrandingReplacesTheIconGroupPictureAndVersion) {
  Bytes module = MakePeFixture(PeFixtureOptions());
  PeResource dialog = Resource(5, 0, Fill(300, 5));
  dialog.name.text = u"STARTDLG";
  std::vector<PeResource> original = {
      Resource(kResourceIcon, 1, Fill(50, 1)),       Resource(kResourceIcon, 2, Fill(60, 2)),
      Resource(kResourceIcon, 3, Fill(70, 3)),       Resource(kResourceGroupIcon, IDI_PROGRAM, Group({1, 2})),
      Resource(kResourceGroupIcon, 200, Group({2, 3})), Resource(kResourceBitmap, IDB_SIDE, Fill(400, 4)),
      Resource(kResourceVersion, 1, Fill(100, 6)),   dialog};
  // The module starts with three icons: icon 1 is used only by the program's group, 2 is shared
  // with group 200, and 3 is used only by group 200.
  ASSERT_EQ(WritePeResources(module, original), "");

  InstallerBranding branding;
  branding.icon = GoodIco();
  Bytes pixels = Fill(Row(92, 24) * 302, 8);
  branding.image = Bmp(InfoHeader(92, 302, 24), {}, pixels, 6);
  branding.versionStrings = {{"ProductName", u"My App"}, {"FileVersion", u"1.2.3"}};
  ASSERT_EQ(BrandModule(module, branding), "");
  std::vector<PeResource> read;
  ASSERT_EQ(ReadPeResources(module, read), "");

  const PeResource* group = Find(read, kResourceGroupIcon, IDI_PROGRAM);
  ASSERT_NE(group, nullptr);
  // A group header of 6 bytes and one 14-byte entry for each of the file's four images.
  ASSERT_EQ(group->data.size(), 6u + 4 * 14);
  EXPECT_EQ(LoadLe16(group->data.data() + 4), 4);
  // Icon 1 was only the program's: its number is free again; 2 and 3 are group 200's.
  const uint16_t expectedIds[] = {1, 4, 5, 6};
  const Bytes& ico = branding.icon;
  for (int i = 0; i < 4; i++) {
    const uint8_t* entry = group->data.data() + 6 + 14 * i;
    const uint8_t* fileEntry = ico.data() + 6 + 16 * i;
    // A group entry keeps the first 12 bytes of the file's directory entry and replaces the 4-byte
    // offset with a 2-byte resource id.
    EXPECT_EQ(Bytes(entry, entry + 12), Bytes(fileEntry, fileEntry + 12)) << i;
    uint16_t id = LoadLe16(entry + 12);
    EXPECT_EQ(id, expectedIds[i]);
    const PeResource* icon = Find(read, kResourceIcon, id);
    ASSERT_NE(icon, nullptr);
    // The size and offset in the file's own directory pick out the bytes each icon resource must
    // hold.
    uint32_t size = LoadLe32(fileEntry + 8), offset = LoadLe32(fileEntry + 12);
    EXPECT_EQ(icon->data, Bytes(ico.begin() + offset, ico.begin() + offset + size)) << i;
  }
  // Icons another group still uses, and that group itself, keep their bytes.
  EXPECT_EQ(Find(read, kResourceIcon, 2)->data, original[1].data);
  EXPECT_EQ(Find(read, kResourceIcon, 3)->data, original[2].data);
  EXPECT_EQ(Find(read, kResourceGroupIcon, 200)->data, original[4].data);

  // The stored picture is the info header followed directly by the pixels: the 14-byte file header
  // and the 6-byte gap are gone.
  Bytes dib = InfoHeader(92, 302, 24);
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  EXPECT_EQ(Find(read, kResourceBitmap, IDB_SIDE)->data, dib);
  EXPECT_EQ(Find(read, kResourceVersion, 1)->data, BuildVersionResource(branding.versionStrings));
  bool dialogKept = false;
  // The dialog is found by scanning for its text name, since Find matches on numbers.
  for (const PeResource& r : read) dialogKept = dialogKept || (r.name.text == u"STARTDLG" && r.data == dialog.data);
  EXPECT_TRUE(dialogKept);
  // Icons 1 to 6, two groups, the picture, the version, the dialog.
  EXPECT_EQ(read.size(), 11u);
}

// The real module, when quz carries one: branded with all three, it keeps every
// other resource byte for byte, stays a module an archive can follow, and its
// checksum is right.
TEST(InstallerBranding, BuiltInModuleKeepsItsOtherResources) {
  // With no module built in, kBuiltInModuleSize is 0 and there is nothing to brand.
  if (kBuiltInModuleSize == 0) GTEST_SKIP() << "quz was built without a module";
  Bytes module(kBuiltInModule, kBuiltInModule + kBuiltInModuleSize);
  std::vector<PeResource> before;
  ASSERT_EQ(ReadPeResources(module, before), "");
  // Branding must replace the module's own version resource, so the module has to start with one.
  ASSERT_NE(Find(before, kResourceVersion, 1), nullptr) << "the module has its own version";
  InstallerBranding branding;
  branding.icon = GoodIco();
  branding.image = Rgb24(92, 302);
  branding.versionStrings = {{"CompanyName", u"Acme"}};
  ASSERT_EQ(BrandModule(module, branding), "");
  // After branding, the module must still pass the check CheckSfxModule applies, and its stored PE
  // checksum must equal one computed over the new bytes.
  EXPECT_EQ(CheckSfxModule(module), "");
  uint64_t field = 0;
  ASSERT_TRUE(FindPeChecksumField(module, &field));
  EXPECT_EQ(LoadLe32(module.data() + field), ComputePeChecksum(module, field));
  std::vector<PeResource> after;
  ASSERT_EQ(ReadPeResources(module, after), "");
  size_t kept = 0;
  for (const PeResource& r : before) {
    // Icons, icon groups, versions and the side picture are the kinds branding replaces. Every
    // other resource must reappear with the same type, name, language and data.
    if (r.type.Is(kResourceIcon) || r.type.Is(kResourceGroupIcon) || r.type.Is(kResourceVersion) ||
        (r.type.Is(kResourceBitmap) && r.name.Is(IDB_SIDE))) {
      continue;
    }
    bool found = false;
    for (const PeResource& a : after) {
      found = found || (a.type.number == r.type.number && a.type.text == r.type.text &&
                        a.name.number == r.name.number && a.name.text == r.name.text &&
                        a.language == r.language && a.data == r.data);
    }
    EXPECT_TRUE(found) << r.type.number << "/" << r.name.number;
    kept++;
  }
  // Requiring more than five kept resources keeps the comparison from passing over a nearly empty
  // module.
  EXPECT_GT(kept, 5u);
}

}  // namespace
