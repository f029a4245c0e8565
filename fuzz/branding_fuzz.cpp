// The installer's branding on hostile files: a module's resource tree read and
// written back, and icon and bitmap files checked and written into a module,
// must stay inside their bytes and never loop.
//
// Input layout: one selector byte, then the file. Selector 0: the file is a
// module, whose resources are read, written back and read again (they must
// come back the same). 1: an icon, 2: a bitmap, each written into the module
// that the rest of the corpus seeds give when it passes its check.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "pack/installer_branding.h"
#include "pack/pe_resources.h"

namespace {

bool NameLess(const ResourceName& a, const ResourceName& b) {
  if (a.IsNamed() != b.IsNamed()) return a.IsNamed();
  return a.IsNamed() ? a.text < b.text : a.number < b.number;
}

// The same resources, whatever order the hostile tree listed them in.
bool Same(std::vector<PeResource> a, std::vector<PeResource> b) {
  if (a.size() != b.size()) return false;
  auto less = [](const PeResource& x, const PeResource& y) {
    if (NameLess(x.type, y.type) || NameLess(y.type, x.type)) return NameLess(x.type, y.type);
    if (NameLess(x.name, y.name) || NameLess(y.name, x.name)) return NameLess(x.name, y.name);
    return x.language < y.language;
  };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].type.number != b[i].type.number || a[i].type.text != b[i].type.text ||
        a[i].name.number != b[i].name.number || a[i].name.text != b[i].name.text ||
        a[i].language != b[i].language || a[i].codePage != b[i].codePage || a[i].data != b[i].data) {
      return false;
    }
  }
  return true;
}

// The smallest module with resources: headers, one empty resource section.
std::vector<uint8_t> SmallModule() {
  std::vector<uint8_t> file(0x400, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    file[at] = static_cast<uint8_t>(v);
    file[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  file[0] = 'M';
  file[1] = 'Z';
  put32(0x3C, 0x40);
  put32(0x40, 0x4550);
  put16(0x46, 1);        // one section
  put16(0x54, 224);      // optional header size
  put16(0x58, 0x10B);    // PE32
  put32(0x58 + 32, 0x1000);
  put32(0x58 + 36, 0x200);
  put32(0x58 + 56, 0x2000);
  put32(0x58 + 60, 0x200);
  put32(0x58 + 92, 16);
  put32(0x58 + 96 + 16, 0x1000);  // resources
  put32(0x58 + 96 + 20, 16);
  size_t section = 0x58 + 224;
  file[section] = '.';
  put32(section + 8, 16);
  put32(section + 12, 0x1000);
  put32(section + 16, 0x200);
  put32(section + 20, 0x200);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: {
      std::vector<PeResource> resources;
      if (!ReadPeResources(file, resources).empty()) return 0;
      std::vector<uint8_t> written = file;
      if (!WritePeResources(written, resources).empty()) return 0;
      std::vector<PeResource> again;
      if (!ReadPeResources(written, again).empty() || !Same(resources, again)) abort();
      break;
    }
    case 1:
    case 2: {
      InstallerBranding branding;
      bool icon = data[0] % 3 == 1;
      if (!(icon ? CheckIconFile(file) : CheckBitmapFile(file)).empty()) return 0;
      (icon ? branding.icon : branding.image) = file;
      std::vector<uint8_t> module = SmallModule();
      if (!BrandModule(module, branding).empty()) abort();
      std::vector<PeResource> resources;
      if (!ReadPeResources(module, resources).empty()) abort();
      break;
    }
  }
  return 0;
}
