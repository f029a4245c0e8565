// The quz command line: what each form parses to, and the forms that must be
// refused (the tool then exits with the usage code).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// Each row lists the arguments that follow the program name and the fields ParseCommandLine must
// fill in, where an empty returned string means the form is accepted. The rows show several
// things: a switch may follow the archive (-r after a.quz), -o takes its folder joined (-oout) or
// as the next argument, "--" lets a leading dash belong to the archive name, and --help wins even
// after a command.
TEST(CliCommandLine, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    // The expected overwriteMode, as the rows give it: 0 with no switch, 1 for -y, 2 for -n and 3
    // for -r.
    int overwrite;
    std::string destination;
    std::string archive;
    // Only the number of paths is compared, not their text. For the l row, "*.o" is consumed by
    // -x, so only "src" counts and the total is 1.
    size_t paths;
  } cases[] = {
      {{"x", "a.quz"}, Command::kExtract, 0, "", "a.quz", 0},
      {{"x", "-y", "-o", "out dir", "a.quz"}, Command::kExtract, 1, "out dir", "a.quz", 0},
      {{"x", "-oout", "-n", "a.quz"}, Command::kExtract, 2, "out", "a.quz", 0},
      {{"x", "a.quz", "-r"}, Command::kExtract, 3, "", "a.quz", 0},
      {{"x", "-y", "-y", "a.quz"}, Command::kExtract, 1, "", "a.quz", 0},  // repeated: harmless
      {{"x", "a.quz", "doc/*.txt", "b"}, Command::kExtract, 0, "", "a.quz", 2},  // members
      {{"l", "-x", "*.o", "a.quz", "src"}, Command::kList, 0, "", "a.quz", 1},
      {{"--version"}, Command::kVersion, 0, "", "", 0},
      {{"x", "--", "-a.quz"}, Command::kExtract, 0, "", "-a.quz", 0},
      {{"t", "setup.exe"}, Command::kTest, 0, "", "setup.exe", 0},
      {{"l", "v.part1.quz"}, Command::kList, 0, "", "v.part1.quz", 0},
      {{"a", "n.quz", "d1", "f2"}, Command::kAdd, 0, "", "n.quz", 2},
      {{"--help"}, Command::kHelp, 0, "", "", 0},
      {{"x", "--help"}, Command::kHelp, 0, "", "", 0},
      {{"lang", "template"}, Command::kLangTemplate, 0, "", "", 0},
      {{"lang", "template", "setup.exe"}, Command::kLangTemplate, 0, "", "setup.exe", 0},
  };
  // A fresh CommandLine per row, so no field left over from an earlier row can make a check pass.
  for (const Case& c : cases) {
    CommandLine line;
    std::string joined;
    // The arguments joined with spaces are streamed after every check, so a failure names its row.
    for (const std::string& a : c.args) joined += a + " ";
    // ASSERT stops the whole test at the first refused form, since the field checks that follow
    // would mean nothing for a form that was refused.
    ASSERT_EQ(ParseCommandLine(c.args, line), "") << joined;
    EXPECT_EQ(line.command, c.command) << joined;
    EXPECT_EQ(line.overwriteMode, c.overwrite) << joined;
    EXPECT_EQ(line.destination, c.destination) << joined;
    EXPECT_EQ(line.archive, c.archive) << joined;
    EXPECT_EQ(line.paths.size(), c.paths) << joined;
  }
}

// The same CommandLine is reused across these parses. Each check reads a field that the parse just
// before it sets. -v1500k gives 1500 * 1024 = 1536000 bytes.
TEST(CliCommandLine, AddSwitchesAndPassword) {
  CommandLine line;
  ASSERT_EQ(ParseCommandLine({"a", "-v1500k", "-z", "s.txt", "-sfx", "m.exe", "o.exe", "d"}, line),
            "");
  EXPECT_EQ(line.volumeSize, 1500u * 1024);
  EXPECT_EQ(line.commentFile, "s.txt");
  EXPECT_EQ(line.sfxModule, "m.exe");
  // -l accepts its file as a separate argument. m.exe is still the module because o.exe and d
  // follow it.
  ASSERT_EQ(ParseCommandLine({"a", "-sfx", "m.exe", "-l", "de.txt", "o.exe", "d"}, line), "");
  EXPECT_EQ(line.sfxModule, "m.exe");
  EXPECT_EQ(line.langFile, "de.txt");
  // Here the argument after -sfx is a switch (-lde.txt, in its joined form), so no module is named
  // and the built-in one is flagged.
  ASSERT_EQ(ParseCommandLine({"a", "-sfx", "-lde.txt", "o.exe", "d"}, line), "");
  EXPECT_TRUE(line.sfxBuiltIn);
  EXPECT_EQ(line.langFile, "de.txt");
  // Branding: both forms of a value; a module after -sfx is still taken.
  ASSERT_EQ(ParseCommandLine({"a", "-sfx", "m.exe", "--icon", "app.ico", "--image=side.bmp",
                              "--version-string", "ProductName=My App",
                              "--version-string=FileVersion=1.2", "o.exe", "d"},
                             line),
            "");
  // The module is taken even though --icon, --image and --version-string come between it and the
  // archive.
  EXPECT_EQ(line.sfxModule, "m.exe");
  EXPECT_EQ(line.iconFile, "app.ico");
  EXPECT_EQ(line.imageFile, "side.bmp");
  // versionStrings keeps the order given, and each value is split into a name and a value at its
  // '='. "ProductName=My App" keeps its space, and the joined form
  // "--version-string=FileVersion=1.2" is split the same way.
  EXPECT_EQ(line.versionStrings, (std::vector<std::pair<std::string, std::string>>{
                                     {"ProductName", "My App"}, {"FileVersion", "1.2"}}));
  EXPECT_EQ(line.archive, "o.exe");
  // The password is everything joined to -p, including the space, and hasPassword is set with it.
  ASSERT_EQ(ParseCommandLine({"x", "-pse cret", "a.quz"}, line), "");
  EXPECT_TRUE(line.hasPassword);
  EXPECT_EQ(line.password, "se cret");
}

// -sfx takes the argument after it as the module only when an archive and a
// path still follow; otherwise the module built into quz is meant.
TEST(CliCommandLine, SfxModuleOrBuiltIn) {
  // An empty module goes with builtIn true.
  struct Case {
    std::vector<std::string> args;
    std::string module;
    bool builtIn;
    std::string archive;
    size_t paths;
  } cases[] = {
      {{"a", "-sfx", "m.exe", "setup.exe", "d"}, "m.exe", false, "setup.exe", 1},
      {{"a", "-sfx", "setup.exe", "d"}, "", true, "setup.exe", 1},
      {{"a", "-sfx", "-z", "s.txt", "setup.exe", "d", "e"}, "", true, "setup.exe", 2},
      {{"a", "-f", "-h", "-v", "-x", "*.o", "-sfx", "m.exe", "setup.exe", "d"}, "m.exe", false,
       "setup.exe", 1},
  };
  // Worked case: in {"a","-sfx","setup.exe","d"}, taking setup.exe as the module would leave only
  // d, so setup.exe becomes the archive instead. In the third row, -z consumes s.txt, so -sfx is
  // directly followed by a switch.
  for (const Case& c : cases) {
    CommandLine line;
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    ASSERT_EQ(ParseCommandLine(c.args, line), "") << joined;
    EXPECT_EQ(line.sfxModule, c.module) << joined;
    EXPECT_EQ(line.sfxBuiltIn, c.builtIn) << joined;
    EXPECT_EQ(line.archive, c.archive) << joined;
    EXPECT_EQ(line.paths.size(), c.paths) << joined;
  }
  CommandLine line;
  // -v without a size sets verbose and leaves volumeSize at 0. -x takes its mask joined
  // ("-xbuild") or separately, and excludes keep the order given.
  ASSERT_EQ(ParseCommandLine({"a", "-f", "-h", "-v", "-xbuild", "-x", "*.o", "n.quz", "d"}, line), "");
  EXPECT_TRUE(line.force && line.followLinks && line.verbose);
  EXPECT_EQ(line.volumeSize, 0u);
  EXPECT_EQ(line.excludes, (std::vector<std::string>{"build", "*.o"}));
}

// Rows without -m or -mc expect kDefaultLevel and kDefaultPpmMemoryMb, and ppmOrder stays 0
// without -mc.
TEST(CliCommandLine, CompressionAndEncryptionSwitches) {
  struct Case {
    std::vector<std::string> args;
    int level;
    bool solid;
    int ppmOrder;
    // -mc8 sets only the order, while -mc64:256 also sets the model memory in MB after the colon.
    int ppmMemoryMb;
    // A bare -p or -hp sets hasPassword with an empty password. Only the -hp forms set
    // encryptHeaders as well.
    bool hasPassword;
    bool encryptHeaders;
    std::string password;
  } cases[] = {
      {{"a", "n.quz", "d"}, kDefaultLevel, false, 0, kDefaultPpmMemoryMb, false, false, ""},
      {{"a", "-m0", "n.quz", "d"}, 0, false, 0, kDefaultPpmMemoryMb, false, false, ""},
      {{"a", "-m5", "-s", "n.quz", "d"}, 5, true, 0, kDefaultPpmMemoryMb, false, false, ""},
      {{"a", "-s", "n.quz", "d"}, kDefaultLevel, true, 0, kDefaultPpmMemoryMb, false, false, ""},
      {{"a", "-mc8", "n.quz", "d"}, kDefaultLevel, false, 8, kDefaultPpmMemoryMb, false, false, ""},
      {{"a", "-mc64:256", "n.quz", "d"}, kDefaultLevel, false, 64, 256, false, false, ""},
      {{"a", "-mc2:1", "n.quz", "d"}, kDefaultLevel, false, 2, 1, false, false, ""},
      {{"a", "-pab c", "n.quz", "d"}, kDefaultLevel, false, 0, kDefaultPpmMemoryMb, true, false, "ab c"},
      {{"a", "-p", "n.quz", "d"}, kDefaultLevel, false, 0, kDefaultPpmMemoryMb, true, false, ""},
      {{"a", "-hpx", "n.quz", "d"}, kDefaultLevel, false, 0, kDefaultPpmMemoryMb, true, true, "x"},
      {{"a", "-hp", "n.quz", "d"}, kDefaultLevel, false, 0, kDefaultPpmMemoryMb, true, true, ""},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    ASSERT_EQ(ParseCommandLine(c.args, line), "") << joined;
    EXPECT_EQ(line.level, c.level) << joined;
    // line.solid records only an explicit -s. Whether the archive ends up solid is decided by
    // SolidArchive, tested below.
    EXPECT_EQ(line.solid, c.solid) << joined;
    EXPECT_EQ(line.ppmOrder, c.ppmOrder) << joined;
    EXPECT_EQ(line.ppmMemoryMb, c.ppmMemoryMb) << joined;
    EXPECT_EQ(line.hasPassword, c.hasPassword) << joined;
    EXPECT_EQ(line.encryptHeaders, c.encryptHeaders) << joined;
    EXPECT_EQ(line.password, c.password) << joined;
  }
}

// Solid unless said otherwise from -m3 on when more than one file is added; -s and
// -s- decide whatever the level (the last one given wins), and -mc never is.
TEST(CliCommandLine, SolidByDefaultForManyFilesFromLevelThree) {
  struct Case {
    std::vector<std::string> args;
    // The number of files handed to SolidArchive; the archive arguments stay the same across rows.
    uint64_t files;
    bool solid;
  } cases[] = {
      {{"a", "n.quz", "d"}, 2, true},
      {{"a", "n.quz", "d"}, 1, false},
      {{"a", "n.quz", "d"}, 0, false},
      {{"a", "-m5", "n.quz", "d"}, 100, true},
      {{"a", "-m4", "n.quz", "d"}, 2, true},
      {{"a", "-m2", "n.quz", "d"}, 100, false},
      {{"a", "-m1", "n.quz", "d"}, 100, false},
      {{"a", "-m0", "n.quz", "d"}, 100, false},
      {{"a", "-s-", "n.quz", "d"}, 100, false},
      {{"a", "-m5", "-s-", "n.quz", "d"}, 100, false},
      {{"a", "-s", "n.quz", "d"}, 1, true},
      {{"a", "-m1", "-s", "n.quz", "d"}, 1, true},
      {{"a", "-s", "-s-", "n.quz", "d"}, 5, false},
      {{"a", "-s-", "-s", "n.quz", "d"}, 5, true},
      {{"a", "-mc8", "n.quz", "d"}, 100, false},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    ASSERT_EQ(ParseCommandLine(c.args, line), "") << joined;
    // With no -m, 2 files give a solid archive and 1 does not. Under the rule stated above, this
    // puts kDefaultLevel at 3 or more. -m4 with 2 files is solid, while -m2 with 100 files is not.
    EXPECT_EQ(SolidArchive(line, c.files), c.solid) << joined << c.files << " files";
  }
  CommandLine line;
  // These pairs are refused when parsed, not later: -s with -m0 or -mc, and -s- under x.
  EXPECT_NE(ParseCommandLine({"a", "-m0", "-s", "n.quz", "d"}, line), "");
  EXPECT_NE(ParseCommandLine({"a", "-mc8", "-s", "n.quz", "d"}, line), "");
  EXPECT_NE(ParseCommandLine({"x", "-s-", "n.quz"}, line), "");
}

// A mistyped switch is echoed in the error, except when it carries a password.
TEST(CliCommandLine, PasswordNeverInErrors) {
  // Each form is refused for its own reason. Whatever the reason, the error text must not contain
  // the password, whether it came joined to -hp or to -p.
  CommandLine line;
  std::string problem = ParseCommandLine({"x", "-hpTopSecret", "a.quz"}, line);
  EXPECT_NE(problem, "");
  EXPECT_EQ(problem.find("TopSecret"), std::string::npos) << problem;
  problem = ParseCommandLine({"a", "-pTopSecret", "n.quz"}, line);  // nothing to add
  EXPECT_NE(problem, "");
  EXPECT_EQ(problem.find("TopSecret"), std::string::npos) << problem;
}

// -C DIR changes the folder for the paths after it, as tar's does: a relative
// folder is taken from the one before, an absolute one starts afresh, and the
// archive and a module given to -sfx are never taken from it.
TEST(CliCommandLine, FolderSwitchAppliesToThePathsAfterIt) {
  // Each path gets one folder, in the same order. A path given before any -C gets the empty
  // string.
  struct Case {
    std::vector<std::string> args;
    std::string archive;
    std::string module;
    std::vector<std::string> paths;
    std::vector<std::string> folders;
  } cases[] = {
      {{"a", "-sfx", "-z", "s.txt", "setup.exe", "-C", "myapp", "."}, "setup.exe", "", {"."}, {"myapp"}},
      {{"a", "n.quz", "top", "-Cmyapp", "bin", "-C", "lib", "x.so", "-C", "/opt/o", "y"},
       "n.quz", "", {"top", "bin", "x.so", "y"}, {"", "myapp", "myapp/lib", "/opt/o"}},
      {{"a", "-C", "src", "-sfx", "m.exe", "setup.exe", "a", "b"}, "setup.exe", "m.exe", {"a", "b"},
       {"src", "src"}},
      {{"a", "-sfx", "m.exe", "-C", "d", "setup.exe", "."}, "setup.exe", "m.exe", {"."}, {"d"}},
      {{"a", "n.quz", "--", "-C", "x"}, "n.quz", "", {"-C", "x"}, {"", ""}},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    ASSERT_EQ(ParseCommandLine(c.args, line), "") << joined;
    EXPECT_EQ(line.archive, c.archive) << joined;
    EXPECT_EQ(line.sfxModule, c.module) << joined;
    // Comparing the whole vectors also checks that -C, its folder, the archive and the module are
    // not counted as paths.
    EXPECT_EQ(line.paths, c.paths) << joined;
    EXPECT_EQ(line.pathFolders, c.folders) << joined;
  }
}

// Each form must return a non-empty error; the wording is not checked. The cases include no
// arguments, an unknown command, a missing archive or switch value, out-of-range -v, -m and -mc
// values, and branding given without -sfx. They also include duplicate --icon or version keys, a
// key the parser does not take, a FileVersion that is not numeric, and lang with a misspelled word
// or two files.
TEST(CliCommandLine, RefusedForms) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"q", "a.quz"},
      {"x"},
      {"x", "-k", "a.quz"},
      {"x", "-o"},
      {"x", "-y", "-n", "a.quz"},  // replace and keep contradict each other
      {"x", "-n", "-r", "a.quz"},
      {"x", "-x", },               // -x needs a mask
      {"x", "-pa", "--password-file", "f", "a.quz"},
      {"l", "-v", "a.quz"},
      {"t", "-y", "a.quz"},       // overwrite switches belong to x
      {"a", "n.quz"},             // nothing to add
      {"a", "-v0", "n.quz", "d"},
      {"a", "-v10x", "n.quz", "d"},
      {"a", "-m6", "n.quz", "d"},
      {"a", "-m", "n.quz", "d"},
      {"a", "-m33", "n.quz", "d"},
      {"a", "-s", "-m0", "n.quz", "d"},    // solid needs compression
      {"a", "-s", "-mc6", "n.quz", "d"},   // PPMd entries are never solid
      {"a", "-mc1", "n.quz", "d"},         // orders 2..64, memory 1..256 MB
      {"a", "-mc65", "n.quz", "d"},
      {"a", "-mc6:0", "n.quz", "d"},
      {"a", "-mc6:257", "n.quz", "d"},
      {"a", "-mc6:", "n.quz", "d"},
      {"a", "-mc", "n.quz", "d"},
      {"a", "-mcx", "n.quz", "d"},
      {"x", "-s", "a.quz"},                // create switches belong to a
      {"x", "-m3", "a.quz"},
      {"a", "-sfx"},
      {"l", "-o", "x", "a.quz"},
      {"a", "-l", "de.txt", "n.quz", "d"},  // a translation needs an installer
      {"a", "-sfx", "n.quz", "d", "-l"},
      {"x", "-l", "de.txt", "a.quz"},
      {"a", "n.quz", "-C"},                // -C needs a folder
      {"a", "n.quz", "-C", "", "d"},
      {"a", "n.quz", "-C", "d"},           // and a path after it
      {"x", "-C", "d", "a.quz"},           // extraction has -o
      {"a", "--icon", "a.ico", "n.quz", "d"},  // branding needs an installer
      {"a", "--version-string", "ProductName=x", "n.quz", "d"},
      {"a", "-sfx", "--icon", "a.ico", "--icon", "b.ico", "n.quz", "d"},
      {"a", "-sfx", "--image=", "n.quz", "d"},
      {"a", "-sfx", "--version-string", "ProductName", "n.quz", "d"},
      {"a", "-sfx", "--version-string", "=x", "n.quz", "d"},
      {"a", "-sfx", "--version-string", "Product=x", "n.quz", "d"},
      {"a", "-sfx", "--version-string", "FileVersion=1.x", "n.quz", "d"},
      {"a", "-sfx", "--version-string", "CompanyName=a", "--version-string", "CompanyName=b",
       "n.quz", "d"},
      {"x", "--icon", "a.ico", "a.quz"},
      {"lang"},
      {"lang", "tempate"},
      {"lang", "template", "a.exe", "b.exe"},
  };
  // EXPECT rather than ASSERT, so every form is tried even after one wrongly passes.
  for (const std::vector<std::string>& args : cases) {
    CommandLine line;
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_NE(ParseCommandLine(args, line), "") << joined;
  }
}

// ParseVolumeSize reads the text that follows -v. It is a decimal count with at most one suffix,
// and the suffix multiplies by 1024, 1024² or 1024³. For example, "64k" gives 64 * 1024 = 65536.
// Zero, a bare suffix and a doubled suffix are refused.
TEST(CliCommandLine, VolumeSizes) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t size;
  } cases[] = {
      {"100", true, 100},          {"64k", true, 65536},     {"2M", true, 2u << 20},
      {"3g", true, 3ull << 30},    {"0", false, 0},          {"k", false, 0},
      {"1kk", false, 0},           {"99999999999999999999", false, 0},
      {"17179869184g", false, 0},  // overflows 64 bits
  };
  for (const Case& c : cases) {
    // The size is only compared when parsing succeeds; its value after a refusal is left
    // unchecked.
    uint64_t size = 0;
    EXPECT_EQ(ParseVolumeSize(c.text, size), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
}

// -mt alone means one thread per processor (0); a count must be 1..64, and only
// quz a takes the switch.
TEST(CliCommandLine, ThreadCounts) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // The expected thread count, compared only on rows that parse. A bare -mt and a missing switch
    // both give 0.
    unsigned threads;
  } cases[] = {
      {{"a", "-mt", "x.quz", "in"}, true, 0},
      {{"a", "-mt1", "x.quz", "in"}, true, 1},
      {{"a", "-m5", "-mt64", "-s-", "x.quz", "in"}, true, 64},
      {{"a", "x.quz", "in"}, true, 0},
      {{"a", "-mt0", "x.quz", "in"}, false, 0},
      {{"a", "-mt65", "x.quz", "in"}, false, 0},
      {{"a", "-mt2x", "x.quz", "in"}, false, 0},
      {{"a", "-mt99999999999", "x.quz", "in"}, false, 0},
      {{"x", "-mt2", "x.quz"}, false, 0},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error = ParseCommandLine(c.args, line);
    // An empty error string must match ok. args[1] is printed to name the row, and it is the
    // thread switch in most rows.
    EXPECT_EQ(error.empty(), c.ok) << c.args[1] << ": " << error;
    if (c.ok) {
      EXPECT_EQ(line.threads, c.threads) << c.args[1];
    }
  }
}

}  // namespace
