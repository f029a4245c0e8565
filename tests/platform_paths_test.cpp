// Paths and names: splitting, safe entry paths, checks and repair, folder chains,
// attributes, listing and look-up.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// A fresh folder below the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  // Retries with a new name until OsCreateDirectoryA succeeds. The static counter goes up on every
  // try, so the name changes even when the tick count has not moved, and two folders made in the
  // same tick still differ.
  TempFolder() {
    char temp[kNameSize];
    // The format puts "quz_paths_…" straight after this text with no separator between them, so
    // the folder name follows whatever the temporary path ends with.
    OsGetTempPathA(sizeof(temp), temp);
    static unsigned counter = 0;
    for (;;) {
      char candidate[kNameSize];
      FormatString(candidate, "%squz_paths_%u_%u", temp, OsGetTickCount(), counter++);
      if (OsCreateDirectoryA(candidate)) {
        path_ = candidate;
        break;
      }
    }
  }
  ~TempFolder() { RemoveTree(path_); }
  // Always joins with a backslash, so callers pass relative parts in backslash form, such as
  // "x\\y\\z.txt".
  std::string Join(const std::string& relative) const { return path_ + "\\" + relative; }
  const std::string& Path() const { return path_; }

  // Deletes depth first. entry.name already holds the full path (ListingAndLookup checks that it
  // starts with the folder and a backslash), so it is passed straight to the recursion and to the
  // delete calls.
  static void RemoveTree(const std::string& folder) {
    {
      // The scanner lives in its own block, so it is destroyed before OsRemoveDirectoryA runs on
      // the folder it was listing.
      DirScanner scanner;
      scanner.SetPattern((folder + "\\*").c_str());
      FoundEntry entry;
      // Only real entries come back here. ListingAndLookup expects exactly the created names and
      // no "." or "..", so the recursion only ever goes down.
      while (scanner.NextEntry(&entry)) {
        if (entry.isFolder) {
          RemoveTree(entry.name);
        } else {
          // Attributes are reset to 0 first so that a file a test left read-only is deleted as
          // well.
          OsSetFileAttributesA(entry.name, 0);
          OsDeleteFileA(entry.name);
        }
      }
    }
    OsRemoveDirectoryA(folder.c_str());
  }

 private:
  std::string path_;
};

// ASSERT_NE returns only from this void helper, not from the calling test. The byte count written
// is not checked, and kCreateAlways replaces any existing file.
void WriteFile(const std::string& name, const std::string& data) {
  OsHandle h = OsCreateFileA(name.c_str(), kGenericWrite, 0, kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandle) << name;
  uint32_t done = 0;
  OsWriteFile(h, data.data(), static_cast<uint32_t>(data.size()), &done);
  OsCloseHandle(h);
}

// NameStart points just past the last '/', '\\' or drive colon. CopyFolderPart copies everything
// before that point, separator included. ExtensionOf looks only inside the name part and takes the
// last dot, so "x.tar.gz" gives ".gz".
TEST(PlatformPaths, SplittingTable) {
  struct Case {
    const char* path;
    const char* nameStart;
    const char* folderPart;
    // A null here means ExtensionOf must return null, not an empty string.
    const char* extension;  // null: none
  };
  const Case cases[] = {
      {"C:file", "file", "C:", nullptr},
      {"dir/sub\\file", "file", "dir/sub\\", nullptr},
      {"", "", "", nullptr},
      {"a\\b.c\\d", "d", "a\\b.c\\", nullptr},  // a dot in a folder is no extension
      {"x.tar.gz", "x.tar.gz", "", ".gz"},
      {"\\", "", "\\", nullptr},
      {"C:\\", "", "C:\\", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(NameStart(c.path), c.nameStart) << c.path;
    char folder[kNameSize];
    CopyFolderPart(c.path, folder, sizeof(folder));
    EXPECT_STREQ(folder, c.folderPart) << c.path;
    const char* ext = ExtensionOf(c.path);
    if (c.extension == nullptr)
      EXPECT_EQ(ext, nullptr) << c.path;
    else
      EXPECT_STREQ(ext, c.extension) << c.path;
  }
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_FALSE(HasExtension("setup", "exe"));
  // The wide form also treats a drive colon and both slash kinds as separators.
  EXPECT_EQ(std::u16string(WideNameStart(u"C:x")), u"x");
  EXPECT_EQ(std::u16string(WideNameStart(u"a/b\\c")), u"c");
  // A buffer of 3 holds 2 characters and the terminator, so the folder part "abc\\" is cut to "ab"
  // and still terminated.
  char small[3];
  CopyFolderPart("abc\\def", small, sizeof(small));
  EXPECT_STREQ(small, "ab");
}

// CutNameInPlace removes the name and its separator. A separator that belongs to the root stays:
// "C:\\file" becomes "C:\\", but "C:\\dir\\file" becomes "C:\\dir".
TEST(PlatformPaths, CutNameInPlaceTable) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {{"C:\\file", "C:\\"}, {"C:\\dir\\file", "C:\\dir"}, {"a\\b", "a"},
                        {"\\b", "\\"},         {"file", ""},                 {"C:file", "C:"}};
  for (const Case& c : cases) {
    char buffer[kNameSize];
    CopyString(buffer, c.path);
    CutNameInPlace(buffer);
    EXPECT_STREQ(buffer, c.expected) << c.path;
  }
}

// RootOf keeps a drive root with its backslash. It keeps a UNC root "\\\\srv\\share" with a
// trailing backslash only when the input has one. A bare server or a relative path gives an empty
// root.
TEST(PlatformPaths, RootOfTable) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {{"c:\\x\\y", "c:\\"},
                        {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\"},
                        {"\\\\srv\\share", "\\\\srv\\share"},
                        {"\\\\srv", ""},
                        {"relative\\x", ""},
                        {"", ""}};
  for (const Case& c : cases) {
    // Starts as "junk" so the empty cases prove RootOf writes an empty result and does not leave
    // the buffer as it was.
    char out[kNameSize] = "junk";
    RootOf(c.path, out);
    EXPECT_STREQ(out, c.expected) << c.path;
  }
  // Needs a letter before the colon; a digit or an empty string is refused.
  EXPECT_TRUE(IsDriveSpec("d:"));
  EXPECT_FALSE(IsDriveSpec("1:"));
  EXPECT_FALSE(IsDriveSpec(""));
}

// Every expected result is a suffix of the input. SafeEntryPath skips drive and UNC prefixes,
// leading separators and every part up to the last ".." component that has a separator after it. A
// trailing ".." with no separator stays, as in "a\\..". In the "C:\\\\srv" case the narrow form
// stops after dropping "C:\\\\", while the wide form also drops "srv\\share\\".
TEST(PlatformPaths, SafeEntryPathTable) {
  struct Case {
    const char* name;
    const char* narrow;
    const char* wide;
  };
  const Case cases[] = {
      {"C:\\a\\b", "a\\b", "a\\b"},
      {"\\\\srv\\share\\a\\b", "a\\b", "a\\b"},
      {"\\\\srv\\share\\a", "a", "a"},
      {"..\\..\\a", "a", "a"},
      {"a\\..\\..\\b", "b", "b"},
      {"a\\..\\b", "b", "b"},
      {".\\x", "x", "x"},
      {".x", ".x", ".x"},
      {"..", "", ""},
      {"...", "...", "..."},
      {"a/../b", "b", "b"},
      {"/etc/passwd", "etc/passwd", "etc/passwd"},
      {"\\\\?\\C:\\x", "x", "x"},
      {"C:\\\\srv\\share\\x", "srv\\share\\x", "x"},  // the forms differ here
      {"C:..\\x", "x", "x"},
      {"\\\\srv", "srv", "srv"},
      {"a\\..", "a\\..", "a\\.."},  // a trailing ".." names the folder itself
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // With a null output it only returns a pointer into the name.
    EXPECT_STREQ(SafeEntryPath(c.name, nullptr), c.narrow) << c.name;
    // Widening byte by byte is exact here because every case is ASCII.
    std::u16string wide(c.name, c.name + strlen(c.name));
    std::u16string expectedWide(c.wide, c.wide + strlen(c.wide));
    EXPECT_EQ(std::u16string(WideSafeEntryPath(wide.c_str(), nullptr)), expectedWide) << c.name;
  }
}

// The returned pointer still lies inside the name, 3 characters in, past "C:\\". The copy stops at
// 1023 characters plus its terminator, so out[1024] keeps its 'Z' fill.
TEST(PlatformPaths, SafeEntryPathCopiesAtMost1023Characters) {
  std::string name = "C:\\" + std::string(3000, 'n');
  char out[kNameSize + 8];
  memset(out, 'Z', sizeof(out));
  const char* result = SafeEntryPath(name.c_str(), out);
  EXPECT_EQ(result, name.c_str() + 3);
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(out[1024], 'Z');

  // The copy may overlap the name.
  char inPlace[kNameSize];
  // Source and destination are the same buffer; the result "dir\\file" is moved to the front.
  CopyString(inPlace, "..\\..\\dir\\file");
  SafeEntryPath(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "dir\\file");

  std::u16string wideName = u"C:\\" + std::u16string(3000, u'w');
  // Filled with 0x5A5A so any unit written past the cap shows up at wideOut[1024].
  std::vector<WChar> wideOut(kWideNameSize + 8, 0x5A5A);
  WideSafeEntryPath(wideName.c_str(), wideOut.data());
  EXPECT_EQ(WideLength(wideOut.data()), 1023u);
  EXPECT_EQ(wideOut[1024], 0x5A5A);
}

// Strict sanitizing turns every character IsValidName refuses into '_'. Lenient sanitizing
// replaces only '?', '*', a ':' at offset 2 or later, and a space before a separator: "q\"<>*"
// keeps "q\"<>" and only its '*' becomes '_'. The empty name is invalid, but both passes leave it
// empty. Device names such as "CON" pass this check.
TEST(PlatformPaths, IsValidNameAndSanitizeName) {
  struct Case {
    const char* name;
    bool valid;
    const char* strict;
    const char* lenient;
  };
  const Case cases[] = {
      {"ab:c", false, "ab_c", "ab_c"},        // ':' at offset 2 or later
      {"C:b", true, "C:b", "C:b"},            // ':' at offset 1 is a drive
      {"a \\b", false, "a_\\b", "a_\\b"},     // space before a separator
      {"x|y", false, "x_y", "x|y"},
      {"a:b?c", false, "a:b_c", "a:b_c"},
      {"abc:d", false, "abc_d", "abc_d"},
      {"", false, "", ""},
      {"q\"<>*", false, "q____", "q\"<>_"},
      {"tab\there", false, "tab_here", "tab\there"},
      {"fine name.txt", true, "fine name.txt", "fine name.txt"},
      {"CON", true, "CON", "CON"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;
    // The wide test refuses the same names (these are all ASCII).
    WChar wide[64];
    size_t i = 0;
    for (; c.name[i] != 0; i++) wide[i] = static_cast<uint8_t>(c.name[i]);
    wide[i] = 0;
    EXPECT_EQ(IsValidWideName(wide), c.valid) << c.name;
    char buffer[64];
    CopyString(buffer, c.name);
    SanitizeName(buffer, true);
    EXPECT_STREQ(buffer, c.strict) << c.name;
    CopyString(buffer, c.name);
    SanitizeName(buffer, false);
    EXPECT_STREQ(buffer, c.lenient) << c.name;
  }
}

// IsDeviceName looks at the last path part only. It ignores case and everything from the first dot
// on, and drops trailing spaces before the dot, so "Con .txt" counts. COM and LPT need a single
// digit from 1 to 9. ".nul" fails because nothing comes before its dot.
TEST(PlatformPaths, DeviceNamesWhateverTheExtensionOrCase) {
  struct Case {
    const char* path;
    bool device;
  };
  const Case cases[] = {
      {"nul", true},          {"dir\\NUL.txt", true}, {"Con .txt", true},
      {"aux.tar.gz", true},   {"COM1", true},           {"lpt9.log", true},
      {"com0", false},        {"COM10", false},         {"nul\\a.txt", false},
      {"nullify.txt", false}, {"xcon", false},          {".nul", false},
      {"prn.", true},         {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDeviceName(c.path), c.device) << c.path;
    WChar wide[64];
    size_t i = 0;
    for (; c.path[i] != 0; i++) wide[i] = static_cast<uint8_t>(c.path[i]);
    wide[i] = 0;
    EXPECT_EQ(IsDeviceName(wide), c.device) << c.path;
  }
}

// Both forms lose their ";digits" tail. The number comes from the narrow digits when there are
// any. In the second call the narrow name has no digits after ';', so it stays as it was and the
// value 7 comes from the wide form.
TEST(PlatformPaths, ParseVersionSuffixPrefersTheNarrowDigits) {
  char narrow[32] = "file.txt;12";
  WChar wide[32] = u"file.txt;7";
  EXPECT_EQ(ParseVersionSuffix(narrow, wide, true), 12u);
  EXPECT_STREQ(narrow, "file.txt");
  EXPECT_EQ(std::u16string(wide), u"file.txt");

  char noDigits[32] = "file;x";
  WChar wideDigits[32] = u"file;7";
  EXPECT_EQ(ParseVersionSuffix(noDigits, wideDigits, false), 7u);
  EXPECT_STREQ(noDigits, "file;x");
}

// Given a destination, ForwardToBackslash writes the converted copy there, returns it and leaves
// the source alone. A destination too small for the whole copy gets an empty string. A null
// destination converts the source in place and returns the source.
TEST(PlatformPaths, ForwardToBackslashAndTruncatedCopies) {
  char src[] = "a/b/c";
  char dst[16];
  EXPECT_EQ(ForwardToBackslash(src, dst, sizeof(dst)), dst);
  EXPECT_STREQ(dst, "a\\b\\c");
  EXPECT_STREQ(src, "a/b/c");
  char tooSmall[3] = "xx";
  ForwardToBackslash(src, tooSmall, sizeof(tooSmall));
  EXPECT_STREQ(tooSmall, "");
  EXPECT_EQ(ForwardToBackslash(src, nullptr, 0), src);
  EXPECT_STREQ(src, "a\\b\\c");

  char out[4] = "abc";
  // A size of 0 writes nothing at all, not even a terminator.
  CopyTruncated(out, "zzzzzz", 0);
  EXPECT_STREQ(out, "abc");
  // A size of 4 copies 3 characters plus the terminator.
  CopyTruncated(out, "zzzzzz", sizeof(out));
  EXPECT_STREQ(out, "zzz");
  // A null input gives an empty string rather than null.
  EXPECT_EQ(WideOrEmpty(nullptr)[0], 0);
}

TEST(PlatformPaths, WildcardAndAsciiTests) {
  // The wide form decides when it is non-null and non-empty, as "plain" does below. An empty wide
  // form falls back to the narrow one ("a?" with u""), and two nulls give false.
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // the wide form decides when present
  EXPECT_TRUE(HasWildcards("plain", u"a?"));
  EXPECT_TRUE(HasWildcards("a?", u""));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
  EXPECT_TRUE(IsPlainAscii("abc~"));
  EXPECT_FALSE(IsPlainAscii("a\xE9"));
  EXPECT_FALSE(IsPlainAscii(u"a\u00E9"));
  EXPECT_TRUE(AttrIsFolder(0x10));
  // All bits set includes the 0x10 bit, yet it is not taken as a folder.
  EXPECT_FALSE(AttrIsFolder(0xFFFFFFFF));
}

TEST(PlatformPaths, EnsureFoldersCreatesEachPrefix) {
  TempFolder temp;
  std::string path = temp.Join("x\\y\\z.txt");
  // The temporary folder itself exists already, so the call reports false; the
  // folders below it are made in order.
  EXPECT_FALSE(EnsureFolders(path.c_str(), nullptr, true));
  EXPECT_TRUE(AttrIsFolder(ReadAttributes(temp.Join("x").c_str(), nullptr)));
  EXPECT_TRUE(AttrIsFolder(ReadAttributes(temp.Join("x\\y").c_str(), nullptr)));
  EXPECT_FALSE(PathExists(temp.Join("x\\y\\z.txt").c_str(), nullptr));

  // A folder that exists counts as failure; the last error tells why.
  EXPECT_EQ(MakeFolder(temp.Join("x").c_str(), nullptr, 0), 1);
  EXPECT_EQ(OsGetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(MakeFolder(temp.Join("missing\\child").c_str(), nullptr, 0), 2);
  EXPECT_EQ(MakeFolder(temp.Join("new").c_str(), nullptr, 0), 0);

  // Wide mode: the folder names come from the wide path.
  std::string base = temp.Path();
  // Each byte becomes one unit, which matches the narrow path only while the temporary path is
  // plain ASCII.
  std::u16string wide(base.begin(), base.end());
  wide += u"\\\u00E4\u4E2D\\leaf";
  // The narrow twin holds '?' where the wide name has a character ANSI cannot show, so the folder
  // is named correctly only by going through the wide path.
  std::string narrow = base + "\\\xE4?\\leaf";
  EnsureFolders(narrow.c_str(), wide.c_str(), false);
  // A null narrow name makes ReadAttributes use the wide one.
  EXPECT_TRUE(AttrIsFolder(ReadAttributes(nullptr, wide.c_str())));
}

TEST(PlatformPaths, AttributesAndRemoval) {
  TempFolder temp;
  std::string file = temp.Join("ro.txt");
  WriteFile(file, "data");
  EXPECT_TRUE(PathExists(file.c_str(), nullptr));
  EXPECT_FALSE(AttrIsFolder(ReadAttributes(file.c_str(), nullptr)));
  EXPECT_TRUE(WriteAttributes(file.c_str(), nullptr, kAttrReadOnly));
  EXPECT_TRUE(ReadAttributes(file.c_str(), nullptr) & kAttrReadOnly);
  // RemoveFile refuses read-only files and reports access denied; ClearAttributes must run before
  // the removal can succeed.
  EXPECT_FALSE(RemoveFile(file.c_str(), nullptr));  // read-only files stay
  EXPECT_EQ(OsGetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(ClearAttributes(file.c_str(), nullptr));
  EXPECT_TRUE(RemoveFile(file.c_str(), nullptr));
  EXPECT_FALSE(PathExists(file.c_str(), nullptr));
  // A missing path reads as kInvalidAttributes, the same value AttrIsFolder rejects.
  EXPECT_EQ(ReadAttributes(file.c_str(), nullptr), kInvalidAttributes);
}

TEST(PlatformPaths, ListingAndLookup) {
  TempFolder temp;
  WriteFile(temp.Join("one.txt"), "1");
  WriteFile(temp.Join("two.TXT"), "22");
  WriteFile(temp.Join("three.bin"), "333");
  OsCreateDirectoryA(temp.Join("sub").c_str());

  std::set<std::string> names;
  DirScanner scanner;
  scanner.SetPattern(temp.Join("*").c_str());
  FoundEntry entry;
  while (scanner.NextEntry(&entry)) names.insert(NameStart(entry.name));
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.TXT", "three.bin", "sub"}));
  // After the loop the last error is no-more-files, which tells a listing read to its end apart
  // from one that failed.
  EXPECT_EQ(OsGetLastError(), kErrorNoMoreFiles);  // read to its end

  std::set<std::string> texts;
  DirScanner textScanner;
  // "*.txt" also matches "two.TXT", so matching ignores case.
  textScanner.SetPattern(temp.Join("*.txt").c_str());
  while (textScanner.NextEntry(&entry)) {
    texts.insert(NameStart(entry.name));
    EXPECT_EQ(std::string(entry.name, NameStart(entry.name) - entry.name), temp.Path() + "\\");
    EXPECT_EQ(entry.wideName[0], 0) << "plain ASCII names keep no wide twin";
  }
  EXPECT_EQ(texts, (std::set<std::string>{"one.txt", "two.TXT"}));

  // LookupPath fills the same FoundEntry a scan would: size, folder flag, modification time, and a
  // DOS time that agrees with that modification time.
  ASSERT_TRUE(LookupPath(temp.Join("three.bin").c_str(), nullptr, &entry));
  EXPECT_EQ(entry.size, 3u);
  EXPECT_FALSE(entry.isFolder);
  EXPECT_TRUE(entry.modified.IsSet());
  EXPECT_EQ(entry.dosTime, entry.modified.ToDos());
  ASSERT_TRUE(LookupPath(temp.Join("sub").c_str(), nullptr, &entry));
  EXPECT_TRUE(entry.isFolder);
  // A pattern is refused even though "three.bin" matches it.
  EXPECT_FALSE(LookupPath(temp.Join("*.bin").c_str(), nullptr, &entry));  // wildcards
  EXPECT_FALSE(LookupPath(temp.Join("absent").c_str(), nullptr, &entry));

  // A scanner with no pattern set yields nothing.
  DirScanner empty;
  EXPECT_FALSE(empty.NextEntry(&entry));
  DirScanner missing;
  missing.SetPattern(temp.Join("nowhere\\*").c_str());
  EXPECT_FALSE(missing.NextEntry(&entry));
  // Not an empty folder: one that could not be read.
  EXPECT_EQ(OsGetLastError(), kErrorPathNotFound);
  // Once a scan has failed, later calls keep returning false.
  EXPECT_FALSE(missing.NextEntry(&entry));
  DirScanner nothing;
  nothing.SetPattern(temp.Join("*.none").c_str());
  EXPECT_FALSE(nothing.NextEntry(&entry));
  // No match gives file-not-found, which differs from the path-not-found reported for a missing
  // folder.
  EXPECT_EQ(OsGetLastError(), kErrorFileNotFound);  // nothing matched
}

TEST(PlatformPaths, ListingKeepsTheWideNameOfNonAsciiEntries) {
  TempFolder temp;
  std::string base = temp.Path();
  std::u16string wideFile(base.begin(), base.end());
  wideFile += u"\\\u4E2D.txt";
  OsHandle h = OsCreateFileW(reinterpret_cast<const WChar*>(wideFile.c_str()), kGenericWrite, 0,
                             kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandle);
  OsCloseHandle(h);
  DirScanner scanner;
  scanner.SetPattern(temp.Join("*").c_str());
  FoundEntry entry;
  ASSERT_TRUE(scanner.NextEntry(&entry));
  // wideName holds the full wide path, folder included, not just the name. The folder holds only
  // this one file, so it is the first entry.
  EXPECT_EQ(std::u16string(entry.wideName), wideFile);
}

TEST(PlatformPaths, ResolveFullPathFallsBackToItsInput) {
  char full[kNameSize];
  // The relative name is resolved against the current folder and "relative\\.." collapses, so the
  // result is longer than the tail and ends with "some\\name".
  ResolveFullPath("some\\relative\\..\\name", full);
  EXPECT_TRUE(strlen(full) > strlen("some\\name"));
  std::string tail = "some\\name";
  EXPECT_EQ(std::string(full).substr(strlen(full) - tail.size()), tail);

  std::string tooLong(5000, 'q');
  char out[kNameSize];
  // Input too long to resolve is copied back instead, cut to 1023 characters.
  ResolveFullPath(tooLong.c_str(), out);
  EXPECT_EQ(strlen(out), 1023u);
}

TEST(PlatformPaths, SetPathTimesKeepsReadOnly) {
  TempFolder temp;
  std::string file = temp.Join("stamp.txt");
  WriteFile(file, "x");
  WriteAttributes(file.c_str(), nullptr, kAttrReadOnly);
  TimeStamp when = {};
  // The fields are packed in DOS time form: years since 1980, month, day, hour, minute and seconds
  // divided by two, from the top bits down.
  when.SetFromDos((uint32_t(2001 - 1980) << 25) | (7u << 21) | (4u << 16) | (12u << 11) |
                  (30u << 5) | 5u);
  // Only the first of the three times is given; LookupPath then reports it as the modification
  // time, and the read-only attribute stays set.
  SetPathTimes(file.c_str(), nullptr, &when, nullptr, nullptr);
  FoundEntry entry;
  ASSERT_TRUE(LookupPath(file.c_str(), nullptr, &entry));
  EXPECT_EQ(entry.dosTime, when.ToDos());
  EXPECT_TRUE(entry.attributes & kAttrReadOnly);
  // Makes the file writable again, as it was before the attribute was set.
  WriteAttributes(file.c_str(), nullptr, 0);
}

}  // namespace
