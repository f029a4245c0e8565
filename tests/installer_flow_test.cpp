// The installation flow over the fake host: the start dialog's set-up, Install
// with its stages and report, Cancel, the setup program, the temporary folder and
// the saved destination.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "installer/install_flow.h"
#include "installer/run_module.h"
#include "installer/saved_destination.h"
#include "installer/script.h"
#include "installer/session.h"
#include "installer/setup_program.h"
#include "installer/startup.h"
#include "installer/switches.h"
#include "runtime/error_state.h"
#include "runtime/run_state.h"
#include "support/archive_bytes.h"
#include "support/installer_fixture.h"
#include "support/password.h"

namespace {

using namespace archive_bytes;

// --- Setup program ---

struct ProgramCase {
  // The command as written in the script. RunProgram splits it into a file and parameters in
  // place.
  const char* command;
  // True for a Presetup command. Its expected waits begin with "idle:2000" and "process".
  bool presetup;
  // Copied into session.setupArgs. When it is not empty, it replaces the command's own parameters;
  // for example, "setup.exe /silent" with "-x -y" starts with "-x -y".
  const char* setupArgs;
  const char* file;        // relative to the scratch folder when it exists there
  // Kept exactly as split, including the leading space left after a quoted name (" /S").
  const char* parameters;
  // The shell verb expected for the file: "Install" for the .inf case and empty for the others.
  const char* verb;
  // The host's record of how the run waited. The .txt, .inf and unsplit "setup.exe/S" cases also
  // add "sleep:1000".
  std::vector<std::string> waits;
};

class RunProgramTest : public InstallerTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(RunProgramTest, SplitsStartsAndWaits) {
  const ProgramCase& c = GetParam();
  MakeFile("setup.exe");
  MakeFile("My App/setup.exe");
  MakeFile("prepare.exe");
  MakeFile("driver.inf");
  MakeFile("readme.txt");
  MakeFile("bin/tool.exe");
  strcpy(session.setupArgs, c.setupArgs);
  char command[kScriptLineSize];
  strcpy(command, c.command);
  RunProgram(command, c.presetup);
  ASSERT_EQ(host.processes.size(), 1u) << c.command;
  std::string file = c.file;
  // The expected file is the host path in the scratch folder when a file of that name exists
  // there. Otherwise it stays as written, as with "prepare", which the shell resolves.
  if (std::filesystem::exists(scratch + "/" + ToNativePath(file))) file = HostScratch() + "\\" + file;
  EXPECT_EQ(host.processes[0].file, file);
  EXPECT_EQ(host.processes[0].parameters, c.parameters);
  EXPECT_EQ(host.processes[0].verb, c.verb);
  // The first start attempt is always quiet. Only the retry shows the shell's own windows.
  EXPECT_TRUE(host.processes[0].quiet);
  EXPECT_EQ(host.waits, c.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RunProgramTest,
    ::testing::Values(
        ProgramCase{"\"My App\\setup.exe\" /S", false, "", "My App\\setup.exe", " /S", "", {"close"}},
        ProgramCase{"setup.exe -q", false, "", "setup.exe", "-q", "", {"close"}},
        ProgramCase{"setup.exe /silent", false, "-x -y", "setup.exe", "-x -y", "", {"close"}},
        ProgramCase{"readme.txt", false, "", "readme.txt", "", "", {"close", "sleep:1000"}},
        ProgramCase{"driver.inf", false, "", "driver.inf", "", "Install", {"close", "sleep:1000"}},
        // The name as written has no ".exe": the shell finds prepare.exe.
        ProgramCase{"prepare", true, "", "prepare", "", "",
                    {"idle:2000", "process", "close", "sleep:200"}},
        ProgramCase{"setup.exe", true, "", "setup.exe", "", "", {"idle:2000", "process", "close"}},
        // A '/' after a folder's name separates; after a file's it starts the
        // parameters (the name keeps them, and the second try runs the command).
        ProgramCase{"bin/tool.exe -go", false, "", "bin\\tool.exe", "-go", "", {"close"}},
        ProgramCase{"setup.exe/S", false, "", "setup.exe/S", "/S", "", {"close", "sleep:1000"}}));

TEST_F(InstallerTest, SetupProgramEdgeCases) {
  MakeFile("setup.exe");
  char command[kScriptLineSize];
  // A Presetup program that is not there is skipped.
  strcpy(command, "missing -x");
  RunProgram(command, true);
  EXPECT_TRUE(host.processes.empty());
  // 1014 characters and more: ignored.
  std::string longCommand = "setup.exe " + std::string(1004, 'a');
  strcpy(command, longCommand.c_str());
  RunProgram(command, false);
  EXPECT_TRUE(host.processes.empty());
  strcpy(command, longCommand.substr(0, 1013).c_str());
  RunProgram(command, false);
  EXPECT_EQ(host.processes.size(), 1u);

  // A failed start is tried once more with the shell's own windows and the command
  // as written (cut at the name).
  host.processes.clear();
  host.waits.clear();
  // Both start attempts fail. The retry gets the command cut at the first space with its quote
  // kept ("\"other.exe"), and since nothing started, there is nothing to wait for.
  host.startResults = {false, false};
  strcpy(command, "\"other.exe\" -a");
  RunProgram(command, false);
  ASSERT_EQ(host.processes.size(), 2u);
  EXPECT_EQ(host.processes[1].file, "\"other.exe");
  EXPECT_FALSE(host.processes[1].quiet);
  EXPECT_TRUE(host.waits.empty());
}

TEST_F(InstallerTest, TemporaryModeSetupHidesTheDialogAndWaits) {
  MakeFile("setup.bat");
  session.script.tempMode = true;
  char command[kScriptLineSize] = "setup.bat";
  RunProgram(command, false);
  // The dialog is hidden while the program runs and shown again afterwards. The waits end with a
  // longer sleep of 7000 ms.
  EXPECT_EQ(host.visibilityChanges, (std::vector<bool>{false, true}));
  EXPECT_EQ(host.waits, (std::vector<std::string>{"idle:2000", "process", "close", "sleep:7000"}));
}

// --- Temporary folder ---

TEST_F(InstallerTest, RemoveTempFolderRemovesOnlyTheFolderThisRunCreated) {
  host.tempFolder = HostScratch();
  SetScript("TempMode");
  RunScript(kStagePrepare);
  RunScript(kStageTempFolder);
  // After the prepare and temp-folder stages, the destination is the QuzSFX0 folder the run would
  // use.
  std::string folder = host.destination;
  // Not created by Install yet: a folder of that name made by someone else stays.
  MakeFile("QuzSFX0/theirs");
  std::filesystem::current_path(scratch + "/QuzSFX0");
  // tempFolderCreated is still false, so a folder of that name that already existed is left alone,
  // even while it is the current folder.
  RemoveTempFolder();
  EXPECT_TRUE(Exists("QuzSFX0/theirs"));

  // Created by this run, made current by Install: removed, and the parent current.
  std::filesystem::current_path(scratch);  // Windows cannot remove the current folder
  std::filesystem::remove_all(scratch + "/QuzSFX0");
  session.tempFolderCreated = false;
  ASSERT_EQ(folder, HostScratch() + "\\QuzSFX0");
  // What Install does: create and enter.
  std::filesystem::create_directories(scratch + "/QuzSFX0");
  session.tempFolderCreated = true;
  std::filesystem::current_path(scratch + "/QuzSFX0");
  MakeFile("QuzSFX0/extracted");
  RemoveTempFolder();
  EXPECT_FALSE(Exists("QuzSFX0"));
  // After removal, the parent of the temporary folder is made current.
  EXPECT_EQ(std::filesystem::current_path().string(), scratch);

  // Declined: nothing is removed.
  std::filesystem::create_directories(scratch + "/QuzSFX0");
  session.tempFolderCreated = true;
  // Even a folder this run created stays when tempDeclined is set.
  session.script.tempDeclined = true;
  RemoveTempFolder();
  EXPECT_TRUE(Exists("QuzSFX0"));
}

// --- Saved destination ---

TEST_F(InstallerTest, SavedDestinationIsWrittenOnlyWithSavePath) {
  // The registry value name is derived from defaultPath: each ':', '\\' and '/' becomes '%'. So
  // "C:\\Program Files\\App" becomes "C%%Program Files%App", and the value is the path passed in.
  strcpy(session.script.defaultPath, "C:\\Program Files\\App");
  WriteSavedPath("D:\\Tools\\App");
  EXPECT_TRUE(host.registry.empty());
  session.script.savePath = true;
  WriteSavedPath("D:\\Tools\\App");
  EXPECT_EQ(host.Registry(RegistryRoot::kCurrentUser, "Software\\Korvex SFX", "C%%Program Files%App"),
            "D:\\Tools\\App");
  char key[kNameSize];
  SavedPathKey("a/b:c\\d", key);
  EXPECT_STREQ(key, "a%b%c%d");
}

// --- Elevated restart ---

TEST_F(InstallerTest, ElevatedParametersCarryNoPassword) {
  SetPassword(runState.passwordArg, kPasswordSize, "secret");
  strcpy(session.setupArgs, "/quiet");
  char parameters[4096];
  ASSERT_TRUE(ElevatedParameters("C:\\Program Files\\App", parameters, sizeof(parameters)));
  // The password never appears. The destination goes into -d and setupArgs into -sp, each wrapped
  // in quotes as one argument.
  EXPECT_STREQ(parameters, "-el -s2 \"-dC:\\Program Files\\App\" \"-sp/quiet\"");
  // A quote would close the switch early and let the rest pose as more switches.
  EXPECT_FALSE(ElevatedParameters("C:\\x\" -spevil \"", parameters, sizeof(parameters)));
}

// --- Help ---

TEST_F(InstallerTest, HelpSwitchesShowTheSwitchesAndExitCodes) {
  // Only these exact spellings turn help on. The next loop checks near misses, such as a trailing
  // character, a single-dash "-help", or a "/?" with no program name before it.
  for (const char* line : {"setup.exe /?", "setup.exe --help", "setup.exe -?"}) {
    ResetSession();
    ParseSwitches(line);
    EXPECT_TRUE(session.showHelp) << line;
  }
  for (const char* line : {"setup.exe", "setup.exe /?x", "setup.exe -help", "/?"}) {
    ResetSession();
    ParseSwitches(line);
    EXPECT_FALSE(session.showHelp) << line;
  }
  ShowSwitchHelp();
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  const std::string& text = host.messageBoxes[0].text;
  for (const char* part : {"-s1", "-s2", "/D=FOLDER", "-pPASSWORD", "-spARGS", "2 not installed",
                           "9 cannot create", "255 cancelled"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(host.messageBoxes[0].caption, "Switches and exit codes");
}

// --- The start dialog ---

class StartDialogTest : public InstallerTest {
 protected:
  // The module with an archive of `entries` whose comment is `script`.
  void MakeModule(const std::string& script, const std::vector<Entry>& entries,
                  uint16_t mainFlags = 0) {
    std::vector<Bytes> blocks;
    // The script is stored as the archive's "CMT" service entry, placed before the files.
    if (!script.empty()) blocks.push_back(EntryBlock(Service("CMT", script)));
    for (const Entry& e : entries) blocks.push_back(EntryBlock(e));
    MakeModuleWith(SimpleArchive(blocks, mainFlags));
  }
  // The module with whatever bytes follow its code.
  void MakeModuleWith(const Bytes& archive) {
    // Some module bytes come first and the archive follows. session.ownPath is set to this file so
    // the installer reads its archive from it.
    std::string module = "MZ module code";
    std::ofstream out(scratch + "/setup.exe", std::ios::binary);
    out << module;
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    out.close();
    strcpy(session.ownPath, (HostScratch() + "\\setup.exe").c_str());
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(scratch + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(StartDialogTest, WithoutScriptTheHelpTextShowsAndInstallExtractsHere) {
  MakeModule("", {StoredFile("a.txt", "alpha")});
  std::filesystem::create_directories(scratch + "/target");
  std::filesystem::current_path(scratch + "/target");
  // With no script, the panel shows the built-in help text. The destination is the current folder,
  // and Install is not posted, so it waits for a press.
  SetUpStartDialog();
  ASSERT_EQ(host.panelTexts.size(), 1u);
  EXPECT_EQ(host.panelTexts[0].substr(0, 20), " <ul><li>Press <b>In");
  EXPECT_EQ(host.destination, HostScratch() + "\\target");
  EXPECT_EQ(host.postedInstalls, 0);
  PressInstall();
  EXPECT_EQ(Read("target/a.txt"), "alpha");
  EXPECT_EQ(host.endDialogResults, std::vector<int>{1});
  EXPECT_EQ(errorState.code, kExitOk);
  EXPECT_EQ(host.panelClears, 1);
  // No check file is left behind.
  for (auto& entry : std::filesystem::directory_iterator(scratch + "/target"))
    EXPECT_EQ(entry.path().filename().string().find("__tmp_quz"), std::string::npos);
}

TEST_F(StartDialogTest, HiddenModeRunsEveryStageInOrderWithoutShowingAnything) {
  MakeFile("pre.exe");
  // "Silent=1" is the hidden mode, where SetUpStartDialog alone runs every stage. Path is relative
  // to the current folder, while Presetup's "..\\pre.exe" resolves against that destination, which
  // gives scratch\\pre.exe.
  MakeModule(
      "Silent=1\r\nPath=.\\dest\r\nTitle=My Setup\r\nText=Hello\r\nLicense\r\n{\r\nTerms\r\n}\r\n"
      "Presetup=..\\pre.exe\r\nDelete=old.txt\r\nShortcut=D,app.exe\r\nSetup=app.exe -go\r\n",
      {StoredFile("app.exe", "program")});
  MakeFile("dest/old.txt");
  host.specialFolders[SpecialFolder::kDesktop] = HostScratch() + "\\Desktop";
  SetUpStartDialog();
  EXPECT_EQ(host.caption, "My Setup");
  EXPECT_TRUE(host.panelTexts.empty());  // nothing shown in the hidden mode
  EXPECT_TRUE(host.licenses.empty());    // and no licence asked
  EXPECT_EQ(Read("dest/app.exe"), "program");
  EXPECT_FALSE(Exists("dest/old.txt"));
  // Presetup starts before the files are extracted, and Setup starts after them, so the order of
  // processes is fixed.
  ASSERT_EQ(host.processes.size(), 2u);
  EXPECT_EQ(host.processes[0].file, HostScratch() + "\\pre.exe");
  EXPECT_EQ(host.processes[1].file, HostScratch() + "\\dest\\app.exe");
  EXPECT_EQ(host.processes[1].parameters, "-go");
  ASSERT_EQ(host.shortcuts.size(), 1u);
  EXPECT_EQ(host.shortcuts[0].target, HostScratch() + "\\dest\\app.exe");
  EXPECT_EQ(host.endDialogResults, std::vector<int>{1});
}

TEST_F(StartDialogTest, ForwardSlashesInTheScriptNameTheSameFolders) {
  // Forward and back slashes in Path, Delete, Shortcut and Setup must name the same folders.
  MakeModule(
      "Silent=1\r\nPath=.\\dest/sub/app\r\nSavePath\r\nDelete=old/stale.txt\r\n"
      "Shortcut=D,bin/app.exe,My/Group\r\nSetup=bin/app.exe -go\r\n",
      {StoredFile("bin\\app.exe", "program")});
  MakeFile("dest/sub/app/old/stale.txt");
  host.specialFolders[SpecialFolder::kDesktop] = HostScratch() + "\\Desktop";
  SetUpStartDialog();
  EXPECT_EQ(errorState.code, kExitOk);
  EXPECT_EQ(Read("dest/sub/app/bin/app.exe"), "program");
  EXPECT_FALSE(Exists("dest/sub/app/old/stale.txt"));
  const std::string app = HostScratch() + "\\dest\\sub\\app\\bin\\app.exe";
  ASSERT_EQ(host.processes.size(), 1u);
  EXPECT_EQ(host.processes[0].file, app);
  EXPECT_EQ(host.processes[0].parameters, "-go");
  ASSERT_EQ(host.shortcuts.size(), 1u);
  EXPECT_EQ(host.shortcuts[0].target, app);
  EXPECT_TRUE(Exists("Desktop/My/Group"));
  // The saved destination is keyed and written with one separator.
  EXPECT_EQ(host.Registry(RegistryRoot::kCurrentUser, "Software\\Korvex SFX", "dest%sub%app"),
            "dest\\sub\\app");
}

TEST_F(StartDialogTest, UnattendedModeShowsTextAndPostsInstall) {
  MakeModule("Silent\r\nText=Welcome\r\nLicense=Terms of use\r\nAgree?\r\n",
             {StoredFile("a.txt", "alpha")});
  SetUpStartDialog();
  EXPECT_TRUE(host.panelTexts.empty());  // mode 2 shows neither help nor text
  ASSERT_EQ(host.licenses.size(), 1u);
  EXPECT_EQ(host.licenses[0].first, "Terms of use");
  EXPECT_EQ(host.licenses[0].second, "Agree?\r\n");
  // The destination field is disabled, and Install is posted once by the set-up itself.
  EXPECT_FALSE(host.IsEnabled(DialogControl::kDestination));
  EXPECT_EQ(host.postedInstalls, 1);
}

TEST_F(StartDialogTest, DecliningTheLicenceCancelsBeforeAnythingIsExtracted) {
  MakeModule("License\r\n{\r\nTerms\r\n}\r\nSetup=a.txt\r\n", {StoredFile("a.txt", "alpha")});
  host.acceptLicense = false;
  SetUpStartDialog();
  EXPECT_EQ(host.endDialogResults, std::vector<int>{1});
  // Declining ends the dialog before any extraction, and the run finishes as cancelled.
  EXPECT_EQ(FinishRun(), kExitCancelled);
  EXPECT_FALSE(Exists("a.txt"));
}

TEST_F(StartDialogTest, FinalReportByExitCode) {
  Entry bad = StoredFile("bad.txt", "data");
  bad.dataCrc = 1;
  bad.useDataCrc = false;
  MakeModule("", {StoredFile("good.txt", "fine"), bad});
  SetUpStartDialog();
  PressInstall();
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text,
            "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation");
  EXPECT_EQ(host.messageBoxes[0].caption, "Error");
  // After errors, the Install button becomes "Close" and the dialog stays open until it is pressed
  // again.
  EXPECT_EQ(host.controlText[DialogControl::kInstall], "Close");
  EXPECT_TRUE(host.endDialogResults.empty());
  EXPECT_TRUE(host.IsEnabled(DialogControl::kInstall));
  // The next press closes.
  PressInstall();
  EXPECT_EQ(host.endDialogResults, std::vector<int>{1});
  EXPECT_EQ(FinishRun(), kExitBadCrc);
}

TEST_F(StartDialogTest, ADestinationThatCannotBeEnteredIsReported) {
  MakeModule("", {StoredFile("a.txt", "alpha")});
  MakeFile("blocker", "a file where the folder should be");
  // A file stands where the destination folder should be, so the folder cannot be created or
  // entered.
  strcpy(session.destinationArg, (HostScratch() + "\\blocker").c_str());
  SetUpStartDialog();
  PressInstall();
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, "\"" + HostScratch() + "\\blocker\"\nfolder is not accessible");
  // The dialog ends with 0, unlike the 1 of the runs that went through Install.
  EXPECT_EQ(host.endDialogResults, std::vector<int>{0});
  EXPECT_TRUE(host.processes.empty());  // not a rights problem: no elevated restart
  // Nothing could be installed: a create error, not a warning.
  EXPECT_EQ(FinishRun(), kExitCreateFailed);
}

TEST_F(StartDialogTest, CancelDuringExtractionSkipsSetupAndEndsWith255) {
  MakeModule("Setup=a.txt\r\nShortcut=D,a.txt\r\n", {StoredFile("a.txt", "alpha"), StoredFile("b.txt", "beta")});
  host.specialFolders[SpecialFolder::kDesktop] = HostScratch() + "\\Desktop";
  // Pumping messages during extraction presses Cancel while the first file is being written, so
  // b.txt never starts.
  fake.ui.onPump = [] {
    if (session.extracting) PressCancel();
  };
  SetUpStartDialog();
  PressInstall();
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_TRUE(host.processes.empty());
  // The installation did not finish: no shortcut is made or re-pointed.
  EXPECT_TRUE(host.shortcuts.empty());
  EXPECT_EQ(FinishRun(), kExitCancelled) << fake.ui.Transcript();
}

// Runs that fail to install: the exit code an administrator reads, what the user
// is told, and that nothing acts on the files that are not there.
class FailedRunTest;
struct FailedRunCase {
  const char* name;
  // Builds the module and any other preconditions through the fixture pointer, before
  // SetUpStartDialog runs.
  std::function<void(FailedRunTest*)> prepare;
  int32_t code;
  std::vector<std::string> logged;    // each appears in the log
  std::vector<std::string> unlogged;  // none appears in the log
  // Null means no message box may appear at all.
  const char* box;                    // the final report; null: none
};

// Both a shortcut and the setup program point at a.txt, so a run that wrongly went on would leave
// a trace the test checks.
const char* const kScript = "Shortcut=D,a.txt\r\nSetup=a.txt\r\n";
constexpr uint16_t kEncryptedFlag = 0x0004;
constexpr uint16_t kSplitAfterFlag = 0x0002;

// The using declarations let the case lambdas, which receive a FailedRunTest*, reach the fixture's
// protected members.
class FailedRunTest : public StartDialogTest, public ::testing::WithParamInterface<FailedRunCase> {
 public:
  using StartDialogTest::MakeModule;
  using StartDialogTest::MakeModuleWith;
  using InstallerTest::host;
  using InstallerTest::fake;
  using InstallerTest::MakeFile;
};

TEST_P(FailedRunTest, EndsWithAnHonestCodeAndDoesNothingMore) {
  const FailedRunCase& c = GetParam();
  host.specialFolders[SpecialFolder::kDesktop] = HostScratch() + "\\Desktop";
  c.prepare(this);
  SetUpStartDialog();
  PressInstall();
  std::string log = fake.ui.Transcript();
  for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  for (const std::string& line : c.unlogged) EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
  if (c.box == nullptr) {
    EXPECT_TRUE(host.messageBoxes.empty()) << host.messageBoxes[0].text;
  } else {
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].text, c.box);
  }
  EXPECT_TRUE(host.shortcuts.empty());
  EXPECT_TRUE(host.processes.empty());
  EXPECT_FALSE(Exists("a.txt"));
  // After a report, the button reads "Close" and must be pressed before FinishRun gives the final
  // code.
  if (session.finishedWithErrors) PressInstall();  // "Close"
  EXPECT_EQ(FinishRun(), c.code) << log;
}

const char* const kErrorsBox =
    "Errors encountered while performing the operation\nLook at the information window for more details";
const char* const kSkipped = "Shortcuts and the setup program were skipped";

INSTANTIATE_TEST_SUITE_P(
    Runs, FailedRunTest,
    ::testing::Values(
        FailedRunCase{"NoArchive",
                      [](FailedRunTest* t) { t->MakeModuleWith(Bytes(300, 0x5A)); },
                      kExitFatal, {"The archive is either in unknown format or damaged"}, {}, kErrorsBox},
        FailedRunCase{"DamagedMainHeader",
                      [](FailedRunTest* t) {
                        Bytes archive = Signature();
                        Bytes main = MainBlock(0, 0, 1);
                        main[5] = 0xF0;  // a size that runs past every block
                        PutBytes(archive, main);
                        PutBytes(archive, EntryBlock(StoredFile("a.txt", "alpha")));
                        PutBytes(archive, EndBlock());
                        t->MakeModuleWith(archive);
                      },
                      kExitFatal, {}, {}, kErrorsBox},
        FailedRunCase{"WrongPassword",
                      [](FailedRunTest* t) {
                        auto* self = t;
                        // All three files are encrypted with a password other than "wrong". Only
                        // the first failure names the password, and the unlogged lines check that
                        // b.txt and c.txt do not repeat it.
                        self->MakeModule(kScript, {StoredFile("a.txt", std::string(32, 'a'), kEncryptedFlag),
                                                   StoredFile("b.txt", std::string(32, 'b'), kEncryptedFlag),
                                                   StoredFile("c.txt", std::string(32, 'c'), kEncryptedFlag)});
                        SetPassword(runState.passwordArg, kPasswordSize, "wrong");
                      },
                      // Said once, for the first file; nothing installed: 2.
                      kExitFatal, {"(wrong password ?)", kSkipped},
                      {"b.txt (wrong", "c.txt (wrong"},
                      "The password is wrong.\nPlease start the installation again and enter the correct password"},
        FailedRunCase{"CorruptFile",
                      [](FailedRunTest* t) {
                        Entry bad = StoredFile("b.txt", "beta");
                        bad.dataCrc = 1;
                        bad.useDataCrc = false;
                        // With this as the only file, nothing is installed, so the code is
                        // kExitFatal. The test at 1066 shows the same damage gives kExitBadCrc
                        // once another file was installed.
                        t->MakeModule(kScript, {bad});
                      },
                      // Its only file damaged: nothing installed, 2.
                      kExitFatal, {"CRC failed in b.txt", kSkipped}, {}, kErrorsBox},
        FailedRunCase{"NextVolumeCancelled",
                      [](FailedRunTest* t) {
                        auto* self = t;
                        self->MakeModule(kScript, {StoredFile("a.txt", "first part only", kSplitAfterFlag)},
                                         0x0001 | 0x0010 | 0x0100);
                        // Queues the fake's answer to the request for the next volume. The
                        // expected kExitCancelled shows this answer is a cancel, so no CRC or
                        // missing-file error may be logged.
                        self->fake.ui.volumeAnswers.push_back({false, "", true});
                      },
                      // The user stopped the run: no damage is reported.
                      kExitCancelled, {}, {"CRC failed", "absent"}, nullptr}),
    [](const ::testing::TestParamInfo<FailedRunCase>& info) { return std::string(info.param.name); });

TEST_F(StartDialogTest, ACorruptFileSkipsShortcutsAndSetupAfterTheOthersAreInstalled) {
  Entry bad = StoredFile("b.txt", "beta");
  bad.dataCrc = 1;
  bad.useDataCrc = false;
  // Here a.txt is good and only b.txt is damaged, so a.txt is installed but its shortcut and setup
  // still do not run.
  MakeModule("Shortcut=D,a.txt\r\nSetup=a.txt\r\n", {StoredFile("a.txt", "alpha"), bad});
  host.specialFolders[SpecialFolder::kDesktop] = HostScratch() + "\\Desktop";
  SetUpStartDialog();
  PressInstall();
  EXPECT_EQ(Read("a.txt"), "alpha");
  EXPECT_TRUE(host.shortcuts.empty());
  EXPECT_TRUE(host.processes.empty());
  EXPECT_NE(fake.ui.Transcript().find(kSkipped), std::string::npos) << fake.ui.Transcript();
  PressInstall();
  EXPECT_EQ(FinishRun(), kExitBadCrc);
}

TEST_F(StartDialogTest, AMainHeaderThatFailsItsCheckButIsUsedIsAWarning) {
  Bytes archive = Signature();
  // This main header fails its check, but the archive can still be read through it. a.txt is
  // extracted and one report is shown.
  PutBytes(archive, MainBlock(0, 0, 1));
  PutBytes(archive, EntryBlock(StoredFile("a.txt", "alpha")));
  PutBytes(archive, EndBlock());
  MakeModuleWith(archive);
  SetUpStartDialog();
  PressInstall();
  EXPECT_EQ(Read("a.txt"), "alpha");
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  PressInstall();
  // Errors were reported: not a clean 0.
  EXPECT_EQ(FinishRun(), kExitWarning);
}

TEST_F(StartDialogTest, ASetupProgramThatCannotStartIsNamed) {
  MakeModule("Setup=missing.exe /quiet\r\n", {StoredFile("a.txt", "alpha")});
  // Both start attempts fail. The log names the program, and the run ends as kExitFatal even
  // though a.txt was extracted.
  host.startResults = {false, false};
  SetUpStartDialog();
  PressInstall();
  EXPECT_NE(fake.ui.Transcript().find("Cannot start missing.exe"), std::string::npos)
      << fake.ui.Transcript();
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, kErrorsBox);
  PressInstall();
  EXPECT_EQ(FinishRun(), kExitFatal);
}

TEST_F(InstallerTest, FatalStopEndsTheRunAndRemovesTheTemporaryFolder) {
  host.tempFolder = HostScratch();
  SetScript("TempMode");
  RunScript(kStagePrepare);
  RunScript(kStageTempFolder);
  std::filesystem::create_directories(scratch + "/QuzSFX0");
  std::filesystem::current_path(scratch + "/QuzSFX0");
  session.tempFolderCreated = true;
  session.extracting = true;
  // A fatal stop marks the run as finished with errors, clears extracting, and removes the
  // temporary folder this run created.
  FinishFatalStop();
  EXPECT_TRUE(session.finishedWithErrors);
  EXPECT_FALSE(session.extracting);
  EXPECT_FALSE(Exists("QuzSFX0"));
}

// The callback given to RunModule captures nothing, so the module path reaches it through this
// global and is copied back into session.ownPath there.
std::string moduleForRun;

TEST_F(StartDialogTest, TemporaryModeExtractsIntoAFreshFolderAndRemovesIt) {
  host.tempFolder = HostScratch();
  MakeModule("TempMode\r\nSetup=run.bat\r\n", {StoredFile("run.bat", "echo")});
  moduleForRun = session.ownPath;
  int32_t code = RunModule([] {
    // The front end's part: the dialog, whose set-up posts Install.
    strcpy(session.ownPath, moduleForRun.c_str());
    SetUpStartDialog();
    // Without captures, the callback can only reach the fixture's host through Host(), cast back
    // to FakeHost.
    EXPECT_EQ(static_cast<FakeHost&>(Host()).postedInstalls, 1);
    EXPECT_FALSE(static_cast<FakeHost&>(Host()).IsEnabled(DialogControl::kBrowse));
    PressInstall();
  });
  EXPECT_EQ(code, kExitOk);
  ASSERT_EQ(host.processes.size(), 1u);
  EXPECT_EQ(host.processes[0].file, HostScratch() + "\\QuzSFX0\\run.bat");
  EXPECT_EQ(host.waits, (std::vector<std::string>{"idle:2000", "process", "close", "sleep:7000"}));
  // Exactly one tree is removed, the run's own QuzSFX0, and only after the setup program's waits.
  EXPECT_EQ(host.removedTrees, std::vector<std::string>{HostScratch() + "\\QuzSFX0"});
  EXPECT_FALSE(Exists("QuzSFX0"));
}

}  // namespace
