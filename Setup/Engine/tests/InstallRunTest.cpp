// Whole installation runs of the install worker and the package installer on
// temporary machines: the notices in order, what lands on the machine, and
// every way a run fails.
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "InstallRunFixture.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Services.h"
#include "SetupUtil/PackageUtil.h"

namespace setup::testing {
namespace {

using Notices = std::vector<std::string>;

// The prefix of the Windows uninstall entries. Appending a product code gives the key that holds
// that product's SystemComponent value.
constexpr char16_t Uninstall[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Two distinct product codes let a second run install another product than the one the first run
// recorded; CodeA is also makeTavro's default.
constexpr char CodeA[] = "{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}";
constexpr char CodeB[] = "{0B7D61C2-55E3-4A6F-8C21-93D0E4A7B5F2}";

// Adds permission checks and registry write denial to the whole-run fixture.
class InstallRunTest : public InstallRunFixture {
 protected:
  // Gives only the permission bits of the native file behind a Windows path on drive C. It gives 0
  // when stat fails, so a missing folder fails every "& 07 == 07" check.
  mode_t mode(const std::string& windowsPath) const {
    struct stat st {};
    return ::stat(native(windowsPath).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  // Makes every write of a registry value named `value` under a key named
  // `key` fail, as a key the setup may not write would.
  void denyRegistryWrites(const std::string& key, const std::string& value) {
    // Writing one value first makes the emulated registry's database and tables exist, so the
    // triggers below have a table to attach to.
    setProductString(u"Ready", u"");  // the registry exists before its schema is changed
    // Opens the registry's SQLite file directly, beside the running code.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((machine_ + "/registry.db").c_str(), &db), SQLITE_OK);
    // The condition matches the "folded" name columns of reg_value and reg_key; the callers pass
    // lowercase names. The arguments are pasted into the SQL text as they are.
    const std::string when = "WHEN NEW.folded = '" + value + "' AND NEW.key IN (SELECT id FROM reg_key WHERE folded = '" +
                             key + "') BEGIN SELECT RAISE(ABORT, 'access denied'); END;";
    // Two triggers, one before insert and one before update, so that creating a value and
    // overwriting it both abort with "access denied".
    const std::string sql = "CREATE TRIGGER deny_insert BEFORE INSERT ON reg_value " + when +
                            "CREATE TRIGGER deny_update BEFORE UPDATE ON reg_value " + when;
    char* error = nullptr;
    // The message is printed only when sqlite3_exec set one; sqlite3_free accepts a null pointer.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
};

// One default run on a clean machine: notices, progress, files, registry, firewall, programs run,
// folder permissions and the order of the debug log.
TEST_F(InstallRunTest, FirstInstallationOfTavro) {
  makeTavro();
  // Something left in the package folder from before is never installed or run.
  const std::string packageDir = narrow(packageFolder(u"C:\\Tavro", profile_.buildRecord()));
  // Plants a file in the package folder. makePackageFolder is false below, so only the run's own
  // preparation can remove it.
  makeDirs(native(packageDir + "\\Tavro\\vcredist_x86"));
  writeFile(native(packageDir + "\\Tavro\\vcredist_x86\\planted.dll"), "planted");

  Request request;
  request.makePackageFolder = false;
  // install() will not prepare the folder, so it exists only because of the planting above; a
  // missing folder fails the run with code 1.
  ASSERT_TRUE(std::filesystem::is_directory(native(packageDir)));
  const Result r = install(request);
  ASSERT_TRUE(r.ok);
  // The listener was called only from a thread other than the test's, and the worker is named
  // "InstallWorkerThread".
  EXPECT_TRUE(r.onWorkerThread);
  // There is no uninstall notice because uninstallPrevious is false, and no services notice for
  // program type 4096.
  EXPECT_EQ(r.notices, (Notices{"onCopyingPreviousData", "onUnpackingPackages", "onStoppingPreviousPrograms",
                                "onInstallingPrerequisites", "onInstallingPackage Tavro", "onInstallFinished"}));
  // The unpacking moves the bar through the package's bytes, and so does
  // the package's installation: the range of each reset, filled by its reports.
  EXPECT_GT(r.unpacking.range, 0);
  // The deltas reported after the unpacking's reset add up exactly to the position that reset
  // gave.
  EXPECT_EQ(r.unpacking.sum, r.unpacking.range);
  // Each onInstallingPackage adds one progress entry, and Tavro is the only package.
  ASSERT_EQ(r.progress.size(), 1u);
  EXPECT_GT(r.progress[0].range, 0);
  EXPECT_EQ(r.progress[0].sum, r.progress[0].range);
  // The run empties the package folder before it unpacks, so the planted file is gone.
  EXPECT_FALSE(exists(native(packageDir + "\\Tavro\\vcredist_x86\\planted.dll")));

  // The Windows Installer log, verbose, of a successful installation.
  const std::string log = readFile(native("C:\\Tavro\\Install\\Tavro.log"));
  EXPECT_TRUE(has(log, "completed successfully")) << log;
  EXPECT_TRUE(has(log, "File: C:\\Tavro\\Client\\VxClient.exe")) << log;

  // The product's own key and the suite's key both record the folder. The version code comes from
  // the registry line that makePackage writes into each package.
  EXPECT_EQ(regString(u"SOFTWARE\\Tavro", u"Path"), u"C:\\Tavro");
  EXPECT_EQ(regString(ProductKey, u"Path"), u"C:\\Tavro");
  EXPECT_EQ(regNumber(ProductKey, u"ProgramTypes"), 4096);
  EXPECT_EQ(regString(ProductKey, u"TavroVersionCode"), widen(CodeA));
  // The installed product's uninstall entry is marked with SystemComponent 1.
  EXPECT_EQ(regNumber(std::u16string(Uninstall) + widen(CodeA), u"SystemComponent"), 1);

  // firewallRules sorts its result, so this list is in sorted order. mDNSResponder gets no rule.
  EXPECT_EQ(firewallRules(), (Notices{"AdministrationService C:\\Tavro\\Server\\AdministrationService.exe",
                                      "MonitoringService C:\\Tavro\\Server\\MonitoringService.exe",
                                      "VxClient C:\\Tavro\\Client\\VxClient.exe",
                                      "VxConfTool C:\\Tavro\\Client\\VxConfTool.exe",
                                      "VxWebDialog C:\\Tavro\\Client\\VxWebDialog.exe"}));
  // ran.log holds one line per program started: its name and then its arguments.
  const std::vector<std::string> programs = ran();
  // The run registers the responder with "-install" and starts the runtime with this exact command
  // line.
  EXPECT_NE(std::find(programs.begin(), programs.end(), "mDNSResponder -install"), programs.end()) << readFile(ran_);
  EXPECT_NE(std::find(programs.begin(), programs.end(),
                      "vcredist_x86 /q:a /T:C:\\Vorn_temp_xdpr /c:msiexec /i vcredist.msi /qn"),
            programs.end())
      << readFile(ran_);
  // The last three permission bits, the ones for everyone, must all be set on both data folders.
  for (const char* folder : {"C:\\Tavro\\Client\\profile", "C:\\Tavro\\Server\\profile"})
    EXPECT_EQ(mode(folder) & 07, 07) << folder << ": everyone may read, write and enter";

  // The debug output, stage by stage.
  const std::string debug = debugLog();
  // Each marker is searched for from where the one before it was found. A marker out of order or
  // missing fails, and a missing one leaves the search position unchanged.
  std::size_t at = 0;
  for (const char* line : {"[BEGIN] InstallWorker::installStart()", "[BEGIN] PackageInstaller::installPackage",
                           "[BEGIN]PackageInstallerMsi", "[END] PackageInstaller::installPackage",
                           "[END] ~PackageInstallerMsi", "[END] InstallWorker::installStart()"}) {
    const std::size_t found = debug.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << debug;
    if (found != std::string::npos) at = found;
  }
}

// Over an installed CodeA, a second run installs CodeB: the files of A go, the stop commands run
// first, and a recorded product that is gone is only logged.
TEST_F(InstallRunTest, ASecondRunRemovesTheRecordedProductFirst) {
  // The extra file exists only in product A, so its removal shows that A itself was uninstalled.
  makeTavro(CodeA, {{"Client/Only-in-A.txt", "a"}});
  ASSERT_TRUE(install({}).ok);
  ASSERT_TRUE(exists(native("C:\\Tavro\\Client\\Only-in-A.txt")));
  // Clears ran.log so that only the second run's programs are listed.
  std::filesystem::remove(ran_);

  makeTavro(CodeB);
  const Result second = install({});
  // On failure the last notice is printed.
  ASSERT_TRUE(second.ok) << second.notices.back();
  EXPECT_FALSE(exists(native("C:\\Tavro\\Client\\Only-in-A.txt"))) << "removed with the product recorded before";
  EXPECT_EQ(regString(ProductKey, u"TavroVersionCode"), widen(CodeB));
  // -1 means the key or the value is absent, so A's uninstall entry is gone.
  EXPECT_EQ(regNumber(std::u16string(Uninstall) + widen(CodeA), u"SystemComponent"), -1);
  EXPECT_EQ(regNumber(std::u16string(Uninstall) + widen(CodeB), u"SystemComponent"), 1);
  // The previous programs were asked to stop before anything was installed.
  const std::vector<std::string> programs = ran();
  // The first two programs started are the stop commands, in this order; the cleared log holds
  // nothing of the first run.
  ASSERT_GE(programs.size(), 2u) << readFile(ran_);
  EXPECT_EQ(programs[0], "VxConfTool stop");
  EXPECT_EQ(programs[1], "VxClient /stop");
  // Removing A leaves no "[MSI] Uninstall" line in the debug log; only the third run below writes
  // one.
  EXPECT_FALSE(has(debugLog(), "[MSI] Uninstall"));

  // A recorded product that no longer exists: logged, and the install goes on.
  const std::string gone = "{11111111-2222-3333-4444-555555555555}";
  // Records a code that no installed product has. The run tries to uninstall it, logs error code
  // 1605 and installs anyway.
  setProductString(u"TavroVersionCode", widen(gone));
  const Result third = install({});
  EXPECT_TRUE(third.ok);
  const std::string debug = debugLog();
  EXPECT_TRUE(has(debug, "[MSI] Uninstall and package = Tavro")) << debug;
  EXPECT_TRUE(has(debug, "[MSI] Uninstall Component = " + gone)) << debug;
  EXPECT_TRUE(has(debug, "[MSI] Uninstall error code = 1605")) << debug;
  // After the third run the version code is CodeB again, the product that run installed.
  EXPECT_EQ(regString(ProductKey, u"TavroVersionCode"), widen(CodeB));
}

// Program type 512 with three component bits installs five packages, registers the service, and
// adds its type to the recorded ones.
TEST_F(InstallRunTest, GeneralPathWithSeveralComponents) {
  // The shared programs and the runtime go in one package, and each service or client goes in a
  // package of its own.
  makePackage("CommonPrograms",
              {CodeA,
               {{"Client/VxConfTool.exe", standIn("VxConfTool")},
                {"Client/VxWebDialog.exe", standIn("VxWebDialog")},
                {"Client/VxUpgradeClient.exe", standIn("VxUpgradeClient")},
                {"Client/mDNSResponder.exe", standIn("mDNSResponder")}},
               {}},
              {{"vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86")}});
  // The service manager's program only sleeps, so anything that starts it keeps running until
  // TearDown kills it.
  makePackage("ServiceManager", {CodeB, {{"Server/VxWindowService.exe", "#!/bin/sh\nexec sleep 600\n"}}, {}});
  makePackage("AdministrationService", {"{A0000000-0000-0000-0000-000000000002}",
                                        {{"Server/AdministrationService.exe", standIn("AdministrationService")}}, {}});
  makePackage("RecordingService",
              {"{A0000000-0000-0000-0000-000000000004}", {{"Server/RecordingService.exe", standIn("Rec")}}, {}});
  makePackage("ZorlaClient",
              {"{A0000000-0000-0000-0000-000000000008}", {{"Client/VxClient.exe", standIn("VxClient")}}, {}});
  {
    // ProgramTypes is 4096 before the run, so the 4096 | 2 checked at the end shows the run adds
    // to the recorded value.
    win32::RegKey key;
    ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, ProductKey), 0u);
    ASSERT_EQ(key.setDword(u"ProgramTypes", 4096), 0u);
  }

  Request request;
  request.installPath = request.oldPath = "C:\\Vorn";
  // The packages are installed in the order the notices show, and the services notice comes after
  // the last of them.
  request.programType = 512;
  request.components = 0x2 | 0x4 | 0x8;
  const Result r = install(request);
  ASSERT_TRUE(r.ok) << r.notices.back();
  EXPECT_EQ(r.notices, (Notices{"onCopyingPreviousData", "onUnpackingPackages", "onStoppingPreviousPrograms",
                                "onInstallingPrerequisites", "onInstallingPackage CommonPrograms",
                                "onInstallingPackage ServiceManager", "onInstallingPackage AdministrationService",
                                "onInstallingPackage RecordingService", "onInstallingPackage ZorlaClient",
                                "onInstallingServices", "onInstallFinished"}));
  std::vector<std::string> unpacked;
  // The package folder holds one entry per unpacked package, named after it.
  for (const auto& e : std::filesystem::directory_iterator(native(packageDirOf(request))))
    unpacked.push_back(e.path().filename().string());
  std::sort(unpacked.begin(), unpacked.end());
  EXPECT_EQ(unpacked, (Notices{"AdministrationService", "CommonPrograms", "RecordingService", "ServiceManager",
                               "ZorlaClient"}));

  // The rules cover each client and server program except the responder, the window service and
  // the unpackaged MonitoringService.
  EXPECT_EQ(firewallRules(), (Notices{"AdministrationService C:\\Vorn\\Server\\AdministrationService.exe",
                                      "RecordingService C:\\Vorn\\Server\\RecordingService.exe",
                                      "VxClient C:\\Vorn\\Client\\VxClient.exe",
                                      "VxConfTool C:\\Vorn\\Client\\VxConfTool.exe",
                                      "VxUpgradeClient C:\\Vorn\\Client\\VxUpgradeClient.exe",
                                      "VxWebDialog C:\\Vorn\\Client\\VxWebDialog.exe"}));
  // The service "VxService" is registered with the quoted path of the window service's program in
  // the install folder.
  const win32::ScHandle scm = win32::openSCManager(u"", u"", win32::SC_MANAGER_CONNECT);
  win32::ServiceConfig config;
  ASSERT_TRUE(win32::queryServiceConfig(win32::openService(scm, u"VxService", win32::SERVICE_QUERY_CONFIG), config));
  EXPECT_EQ(config.binaryPathName, u"\"C:\\Vorn\\Server\\VxWindowService.exe\"");
  EXPECT_EQ(regString(u"SOFTWARE\\Vorn", u"Path"), u"C:\\Vorn");
  EXPECT_EQ(regString(ProductKey, u"Path"), u"C:\\Vorn");
  EXPECT_EQ(regNumber(ProductKey, u"ProgramTypes"), 4096 | 2) << "512 is recorded as 2, beside what was there";
}

// Profiles are copied only when the old and the new folder differ: same-folder spellings copy
// nothing, and a copy leaves the source.
TEST_F(InstallRunTest, ProfilesAreCopiedOnlyBetweenDifferentFolders) {
  makeTavro();
  // Only the server's profile exists in the old folder, so only it has anything to copy.
  makeDirs(native("C:\\Old\\Server\\profile\\sub"));
  writeFile(native("C:\\Old\\Server\\profile\\sub\\a.db"), "data");

  // The same folder in other letters and through "..": nothing is copied.
  makeDirs(native("C:\\Tavro\\Server\\profile"));
  Request same;
  // The old path differs from "C:\Tavro" in case and through "..", yet sameFolder counts both as
  // the same folder, as the two checks below show.
  same.oldPath = "C:\\TAVRO\\Client\\..";
  ASSERT_TRUE(install(same).ok);
  EXPECT_TRUE(sameFolder(u"C:\\TAVRO\\Client\\..", u"C:\\Tavro\\"));
  EXPECT_FALSE(sameFolder(u"C:\\Old", u"C:\\Tavro"));

  // Only the server's profile exists: the client folder is not made.
  Request other;
  // Really different folders: the server profile is copied into the new one.
  other.oldPath = "C:\\Old";
  other.installPath = "C:\\New";
  const Result r = install(other);
  ASSERT_TRUE(r.ok) << r.notices.back();
  // The copied file has the source's contents.
  EXPECT_EQ(readFile(native("C:\\New\\Server\\profile\\sub\\a.db")), "data");
  // The source stays in place, so this is a copy and not a move.
  EXPECT_TRUE(exists(native("C:\\Old\\Server\\profile\\sub\\a.db")));
}

// Each failure the run reports, provoked by the fixture that shows it. The
// notices end with the failure; nothing follows it.
TEST_F(InstallRunTest, EveryFailureIsReportedOnceAndEndsTheRun) {
  // The notices every case shares before its failure.
  const Notices start{"onCopyingPreviousData", "onUnpackingPackages"};
  // The notices up to the start of Tavro's installation, for failures inside the package
  // installer.
  const Notices toPackage{"onCopyingPreviousData", "onUnpackingPackages", "onStoppingPreviousPrograms",
                          "onInstallingPrerequisites", "onInstallingPackage Tavro"};
  // Joins two notice lists; the first argument is taken by value and extended.
  const auto plus = [](Notices a, const Notices& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A case's arrange edits the request and the machine after makeTavro; the expected notices must
  // match exactly.
  struct Case {
    const char* what;
    std::function<void(Request&)> arrange;
    Notices notices;
  } cases[] = {
      {"the package folder is missing", [](Request& r) { r.makePackageFolder = false; },
       plus(start, {"onInstallFailed 1"})},
      {"a path longer than the system allows",
       [](Request& r) {
         // 300 characters put the path over the system's limit. Failure 1 then comes before any
         // other notice, even onCopyingPreviousData.
         r.installPath = r.oldPath = "C:\\" + std::string(300, 'x');
         r.makePackageFolder = false;
       },
       {"onInstallFailed 1"}},
      {"the profile copy fails",
       [this](Request& r) {
         // A file stands at C:\Tavro\Server, where the profile copy needs a folder, so failure 6
         // follows the copying notice at once.
         r.oldPath = "C:\\Old";
         makeDirs(native("C:\\Old\\Server\\profile"));
         makeDirs(native("C:\\Tavro"));
         writeFile(native("C:\\Tavro\\Server"), "a file where the folder belongs");
       },
       {"onCopyingPreviousData", "onInstallFailed 6"}},
      {"a damaged package", [this](Request&) { writeFile(bin_ + "/Tavro.qpk", "Vorn Package but nothing after"); },
       plus(start, {"onInstallFailed 7"})},
      {"the uninstaller cannot start", [](Request& r) { r.uninstallPrevious = true; },
       plus(start, {"onUninstallingPreviousVersion", "onInstallFailed 9"})},
      {"the previous programs cannot be stopped",
       [this](Request&) {
         // Records this build as installed, so the run must stop the previous programs. It also
         // starts an mDNSResponder.exe from another folder and waits until the process table shows
         // it.
         setProductString(u"Path", u"C:\\Tavro");
         setProductString(u"TavroVersion", u"TVO_3.4.3(34315)");
         script("C:\\Elsewhere\\mDNSResponder.exe", "exec sleep 600");
         win32::ProcessInformation info;
         ASSERT_TRUE(win32::createProcess(u"C:\\Elsewhere\\mDNSResponder.exe", u"", win32::SW_HIDE,
                                          win32::NORMAL_PRIORITY_CLASS, info));
         ASSERT_TRUE(eventually([] { return isProcessRunning(u"mDNSResponder.exe"); }));
       },
       plus(start, {"onStoppingPreviousPrograms", "onPackageError 3  0"})},
      {"a recorded version that cannot be read",
       [this](Request&) {
         // A recorded version that does not parse ends the run with the same notice as the
         // unstoppable responder.
         setProductString(u"Path", u"C:\\Tavro");
         setProductString(u"TavroVersion", u"garbage");
       },
       plus(start, {"onStoppingPreviousPrograms", "onPackageError 3  0"})},
      {"the runtime cannot start",
       [this](Request&) {
         // The runtime's file has no "#!" line, and makePackage makes only such files executable,
         // so it cannot start.
         makePackage("Tavro", {CodeA, {}, {}}, {{"vcredist_x86/vcredist_x86.exe", "not a program"}});
       },
       plus(start, {"onStoppingPreviousPrograms", "onInstallingPrerequisites", "onPackageError 8  0"})},
      {"the installer package fails",
       [this](Request&) {
         // Packs a folder by hand whose Tavro.msi is plain text. The unpacking succeeds, and the
         // installer reports 1620 for Tavro.
         makeDirs(staging_ + "/broken/vcredist_x86");
         writeFile(staging_ + "/broken/Tavro.msi", "not an installer package");
         writeFile(staging_ + "/broken/vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86"));
         // packFolder is called here without an error string.
         ASSERT_TRUE(packFolder(widen(staging_ + "/broken"), widen(bin_ + "/Tavro.qpk")));
       },
       plus(toPackage, {"onPackageError 5 Tavro 1620"})},
      {"the discovery responder is missing",
       [this](Request&) {
         // Tavro without mDNSResponder.exe: the error of kind 1 names the missing file.
         makePackage("Tavro", {CodeA, {{"Client/VxClient.exe", standIn("VxClient")}}, {}},
                     {{"vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86")}});
       },
       plus(toPackage, {"onPackageError 1 mDNSResponder.exe 1"})},
      {"the product's key cannot be written", [this](Request&) { denyRegistryWrites("tavro", "path"); },
       plus(toPackage, {"onPackageError 1 Registry:Tavro:Path 1"})},
      {"the suite's program types cannot be written", [this](Request&) { denyRegistryWrites("zorla", "programtypes"); },
       plus(toPackage, {"onPackageError 1 Registry:ZORLA:ProgramTypes 1"})},
  };
  // Each case calls TearDown then SetUp for a fresh machine and registry; endEverythingStarted
  // ends the responder an earlier case started. makeTavro runs before arrange, so a case's own
  // package replaces bin\Tavro.qpk.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    makeTavro();
    Request request;
    c.arrange(request);
    // A failed ASSERT inside arrange returns only from the lambda, so the test stops here rather
    // than run on a half-made machine.
    if (::testing::Test::HasFatalFailure()) return;
    const Result r = install(request);
    EXPECT_FALSE(r.ok);
    // Exact equality shows that the failure is reported once and is the last notice.
    EXPECT_EQ(r.notices, c.notices);
  }
}

// The window service, the service manager's version and the firewall rules
// the installer insists on, each with the program type that reaches it.
TEST_F(InstallRunTest, ServiceAndFirewallFailures) {
  // Program type 1 registers the window service; its program is missing.
  makePackage("Zorla",
              {CodeA,
               {{"Client/mDNSResponder.exe", standIn("mDNSResponder")},
                {"Server/AdministrationService.exe", standIn("AdministrationService")}},
               {}},
              {{"vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86")}});
  // Type 1 reaches onInstallingServices, and the missing window service program ends the run with
  // kind 4, an empty name and code 2.
  Request zorla;
  zorla.programType = 1;
  zorla.components = 1;
  Result r = install(zorla);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.notices, (Notices{"onCopyingPreviousData", "onUnpackingPackages", "onStoppingPreviousPrograms",
                                "onInstallingPrerequisites", "onInstallingPackage Zorla", "onInstallingServices",
                                "onPackageError 4  2"}));

  // The general path with the client alone: no service manager is unpacked
  // or installed, and a recorded version that does not parse stops it.
  makePackage("CommonPrograms", {CodeB, {{"Client/mDNSResponder.exe", standIn("mDNSResponder")}}, {}},
              {{"vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86")}});
  // The client package holds no files and is installed; the unparseable service manager version
  // then ends the run with kind 0 and code 0.
  makePackage("ZorlaClient", {"{A0000000-0000-0000-0000-000000000008}", {}, {}});
  // The value stays recorded for the rest of the test.
  setProductString(u"ServiceManagerVersion", u"no version");
  Request client;
  client.programType = 2;
  client.components = 0x8;
  r = install(client);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.notices, (Notices{"onCopyingPreviousData", "onUnpackingPackages", "onStoppingPreviousPrograms",
                                "onInstallingPrerequisites", "onInstallingPackage CommonPrograms",
                                "onInstallingPackage ZorlaClient", "onPackageError 0  0"}));

  // Without netsh the general path stops at its first rule; Tavro's rules
  // are reported as warnings, each with the error, and the installation
  // goes on.
  std::filesystem::remove(c_ + "/Windows/System32/netsh.exe");
  // Without netsh the same request fails at its first firewall rule, VxConfTool, before the
  // version check. The code after the name is not checked.
  r = install(client);
  EXPECT_FALSE(r.ok);
  ASSERT_FALSE(r.notices.empty());
  EXPECT_EQ(r.notices.back().rfind("onPackageError 1 VxConfTool ", 0), 0u) << r.notices.back();
  // Tavro with the default request, netsh still missing and the bad service manager version still
  // recorded.
  makeTavro();
  r = install({});
  EXPECT_TRUE(r.ok);
  std::vector<std::string> failedRules;
  for (const std::string& n : r.notices) {
    EXPECT_EQ(n.rfind("onPackageError", 0), std::string::npos) << n;
    // 19 is the length of "onPackageWarning 1 ", so each entry keeps "<rule> <code>".
    if (n.rfind("onPackageWarning 1 ", 0) == 0) failedRules.push_back(n.substr(19));
  }
  // The rules come in the order they are tried, not in the sorted order of firewallRules, and each
  // carries code 2.
  EXPECT_EQ(failedRules, (Notices{"VxClient 2", "VxConfTool 2", "VxWebDialog 2", "AdministrationService 2",
                                  "MonitoringService 2"}));
  EXPECT_EQ(r.notices.back(), "onInstallFinished");
}

// installPackage for each program type with a path of its own: the packages
// in their order, the firewall rules, what the common tail writes and runs,
// and which rules the installer insists on: without netsh a checked rule
// ends the run at once, an unchecked one is reported and the run goes on.
TEST_F(InstallRunTest, EachProgramTypeInstallsItsPackagesRulesAndCommonTail) {
  using Files = std::vector<std::string>;
  struct Case {
    std::uint32_t type;
    std::uint32_t components;
    std::vector<std::pair<std::string, Files>> packages;  // name and the programs it holds
    Notices installing;                                   // the notices between the runtime and the end
    Notices rules;                                        // "Name Folder", the folder under C:\Suite
    Notices tail;                                         // what the common tail ran, in order
    // Whether the second run, without netsh, still succeeds.
    bool goesOnWithoutNetsh;
    // The rule names reported without netsh, warnings and errors together, in the order reported.
    Notices failedRulesWithoutNetsh;
  } cases[] = {
      {1, 0x1,
       {{"Zorla", {"Client/mDNSResponder", "Server/VxWindowService"}}},
       {"onInstallingPackage Zorla", "onInstallingServices", "onInstallFinished"},
       {"AdministrationService Server", "MonitoringService Server", "RecordingService Server", "VxClient Client",
        "VxConfTool Client", "VxWebDialog Client"},
       {},
       true,
       {"VxConfTool", "VxClient", "VxWebDialog", "AdministrationService", "RecordingService", "MonitoringService"}},
      {128, 0x800,
       {{"UpdateService", {"Server/VxUpgradeServerService"}}},
       {"onInstallingPackage UpdateService", "onInstallFinished"},
       {"VxUpgradeServerService Server"},
       {"VxUpgradeServerService install", "VxUpgradeServerService start"},
       false,
       {"VxUpgradeServerService"}},
      {2048, 0x8000,
       {{"CommonPrograms", {"Client/mDNSResponder", "Client/VxConfTool"}},
        {"VideoWallAgent", {"Client/VideoWallAgentService", "Client/VideoWallAgentManager"}}},
       {"onInstallingPackage CommonPrograms", "onInstallingPackage VideoWallAgent", "onInstallFinished"},
       {"VideoWallAgentManager Client", "VideoWallAgentService Client", "VxClient Client", "VxConfTool Client",
        "VxUpgradeClient Client", "VxWebDialog Client"},
       {"VideoWallAgentService install"},
       false,
       {"VxConfTool"}},
      {0x8000, 0x80000,
       {{"DesktopCamera", {"Server/VxDesktopCamera"}}},
       {"onInstallingPackage DesktopCamera", "onInstallFinished"},
       {"VxDesktopCamera Server"},
       {},
       true,
       {"VxDesktopCamera"}},
  };
  // The notices of every case before its packages.
  const Notices begin{"onCopyingPreviousData", "onUnpackingPackages", "onStoppingPreviousPrograms",
                      "onInstallingPrerequisites"};
  // Each program type gets a fresh machine, a first run with netsh, and a second run over it
  // without netsh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TearDown();
    SetUp();
    // Product codes are numbered within a case: the first package gets
    // "{A0000000-0000-0000-0000-000000000001}". A single digit keeps the last group at twelve
    // characters, so one case holds at most nine packages.
    int code = 1;
    for (const auto& [name, programs] : c.packages) {
      Msi msi{"{A0000000-0000-0000-0000-00000000000" + std::to_string(code++) + "}", {}, {}};
      for (const std::string& program : programs) {
        msi.files.emplace(program + ".exe", standIn(program.substr(program.find('/') + 1)));
      }
      makePackage(name, msi, {{"vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86")}});
    }
    Request request;
    request.oldPath = request.installPath = "C:\\Suite";
    request.programType = c.type;
    request.components = c.components;
    Result r = install(request);
    EXPECT_TRUE(r.ok);
    Notices expected = begin;
    expected.insert(expected.end(), c.installing.begin(), c.installing.end());
    EXPECT_EQ(r.notices, expected);
    Notices rules;
    // Turns "Name Folder" into "Name C:\Suite\Folder\Name.exe". Example: "VxClient Client" becomes
    // "VxClient C:\Suite\Client\VxClient.exe". The cases list these sorted, because firewallRules
    // sorts.
    for (const std::string& rule : c.rules) {
      const std::string name = rule.substr(0, rule.find(' '));
      rules.push_back(name + " C:\\Suite\\" + rule.substr(rule.find(' ') + 1) + "\\" + name + ".exe");
    }
    // Type 1 gets rules for programs its package does not hold, so the rules come from the program
    // type, not from the files installed.
    EXPECT_EQ(firewallRules(), rules);
    EXPECT_EQ(regString(ProductKey, u"Path"), u"C:\\Suite");
    // The registry is fresh, so ProgramTypes holds exactly this type.
    EXPECT_EQ(regNumber(ProductKey, u"ProgramTypes"), c.type);
    Notices tail;
    for (const std::string& line : ran())
      if (line.rfind("VxUpgradeServerService ", 0) == 0 || line.rfind("VideoWallAgentService ", 0) == 0)
        tail.push_back(line);
    EXPECT_EQ(tail, c.tail) << readFile(ran_);
    // Server\profile gets the permission bits even for type 2048, whose packages hold only client
    // programs.
    EXPECT_EQ(mode("C:\\Suite\\Server\\profile") & 07, 07) << "everyone may use the data folders";

    // The same again without the firewall's tool.
    std::filesystem::remove(c_ + "/Windows/System32/netsh.exe");
    // The second run goes over the first installation on the same machine.
    r = install(request);
    EXPECT_EQ(r.ok, c.goesOnWithoutNetsh);
    // An unchecked rule that fails is a warning and the run goes on; a
    // checked one is the error that ends it.
    Notices failedRules;
    int errors = 0;
    for (const std::string& n : r.notices) {
      // The rule name lies between the prefix and the last space: "onPackageWarning 1 VxClient 2"
      // gives "VxClient". Index 9 is the 'E' of "Error" or the 'W' of "Warning".
      for (const std::string prefix : {"onPackageError 1 ", "onPackageWarning 1 "}) {
        if (n.rfind(prefix, 0) != 0) continue;
        failedRules.push_back(n.substr(prefix.size(), n.rfind(' ') - prefix.size()));
        if (prefix[9] == 'E') ++errors;
      }
    }
    EXPECT_EQ(failedRules, c.failedRulesWithoutNetsh);
    // A run that stops has exactly one error, the checked rule that ended it.
    EXPECT_EQ(errors, c.goesOnWithoutNetsh ? 0 : 1);
    ASSERT_FALSE(r.notices.empty());
    // The last notice is onInstallFinished exactly when the run succeeds.
    EXPECT_EQ(r.notices.back() == "onInstallFinished", c.goesOnWithoutNetsh) << r.notices.back();
  }
}

// The previous version's own uninstaller, when the run is asked to start it:
// "<old>\Install\Uninstall.exe UPDATE" in the old folder, its exit code not
// examined; one that does not end within its limit fails the run with 9, as
// one that cannot be started does.
TEST_F(InstallRunTest, PreviousUninstallerRunsInTheOldFolderAndOnlyItsStartAndEndCount) {
  // The uninstaller's exit code does not matter; only whether it starts and ends within its limit.
  const struct {
    const char* what;
    std::string body;
    bool ok;
  } cases[] = {
      {"succeeds", "exit 0", true},
      {"fails", "exit 3", true},
      {"does not end", "exec sleep 30", false},
  };
  // Each case gets a fresh machine, because the "does not end" case leaves a running process and a
  // failed run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    makeTavro();
    // The script notes its argument count, its first argument and the last name of its working
    // folder. "Uninstall 1 [UPDATE] in Old Version" means one argument, UPDATE, run in the old
    // folder, whose name has a space.
    script("C:\\Old Version\\Install\\Uninstall.exe",
           "echo \"Uninstall $# [$1] in $(basename \"$(pwd)\")\" >> '" + ran_ + "'\n" + c.body);
    // installerMs of 1500 replaces the fixture's limits for this case, so "sleep 30" runs past its
    // limit while the other two end in time.
    EngineLimits limits = shortLimits();
    limits.installerMs = 1500;
    ScopedEngineLimits shorter(limits);
    Request request;
    request.oldPath = "C:\\Old Version";
    request.uninstallPrevious = true;
    const Result r = install(request);
    EXPECT_EQ(r.ok, c.ok);
    ASSERT_GE(r.notices.size(), 4u);
    // Index 2 follows the copying and unpacking notices. Index 3 is either the next stage or
    // failure 9.
    EXPECT_EQ(r.notices[2], "onUninstallingPreviousVersion");
    EXPECT_EQ(r.notices[3], c.ok ? "onStoppingPreviousPrograms" : "onInstallFailed 9");
    ASSERT_FALSE(ran().empty());
    EXPECT_EQ(ran()[0], "Uninstall 1 [UPDATE] in Old Version");
    // After the run the uninstaller that did not end is no longer running.
    EXPECT_FALSE(isProcessRunning(u"Uninstall.exe"));
  }
}

// A repair leaves the product's services as the installation makes them,
// registered with their installed configuration and running, whatever state
// they were found in.
TEST_F(InstallRunTest, RepairLeavesTheResponderServiceInstalledAndRunning) {
  // The responder as the suite's registers its service and removes it.
  const std::string responder =
      "PATH=\"" + c_ + "/Windows/System32:$PATH\"\nservice='Bonjour Service'\ncase \"$1\" in\n"
      "  -install) sc.exe create \"$service\" binPath= '\"C:\\Tavro\\Client\\mDNSResponder.exe\" -service' "
      "start= auto >/dev/null && sc.exe start \"$service\" >/dev/null ;;\n"
      "  -remove) sc.exe stop \"$service\" >/dev/null 2>&1; n=0\n"
      "    while [ $n -lt 100 ] && sc.exe query \"$service\" 2>/dev/null | grep -q 'PENDING\\|RUNNING'; do\n"
      "      sleep 0.05; n=$((n + 1)); done\n"
      "    sc.exe delete \"$service\" >/dev/null ;;\n"
      "  -service) exec sleep 600 ;;\nesac\n";
  // Gives "none" when the service cannot be opened or queried; otherwise the binary path, start
  // type and whether it is running.
  const auto serviceState = [] {
    const win32::ScHandle scm = win32::openSCManager(u"", u"", win32::SC_MANAGER_CONNECT);
    const win32::ScHandle service =
        win32::openService(scm, u"Bonjour Service", win32::SERVICE_QUERY_STATUS | win32::SERVICE_QUERY_CONFIG);
    win32::ServiceConfig config;
    win32::ServiceStatus status;
    if (!service || !win32::queryServiceConfig(service, config) || !win32::queryServiceStatus(service, status))
      return std::string("none");
    return narrow(config.binaryPathName) + " start " + std::to_string(config.startType) +
           (status.currentState == win32::SERVICE_RUNNING ? " running" : " not running");
  };
  // Start type 2 is the automatic start that "start= auto" sets in the responder's script.
  const std::string installed = "\"C:\\Tavro\\Client\\mDNSResponder.exe\" -service start 2 running";
  const struct {
    const char* found;
    // The sc.exe commands run between the installation and the repair, one argument list each.
    std::vector<std::vector<std::string>> before;  // sc commands
  } cases[] = {
      {"running", {}},
      {"stopped", {{"stop", "Bonjour Service"}}},
      {"stopped and changed",
       {{"stop", "Bonjour Service"}, {"config", "Bonjour Service", "start=", "demand", "binPath=", "C:\\Other.exe"}}},
      {"deleted", {{"stop", "Bonjour Service"}, {"delete", "Bonjour Service"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    TearDown();
    SetUp();
    makeTavro(CodeA, {{"Client/mDNSResponder.exe", "#!/bin/sh\n" + responder}});
    ASSERT_TRUE(install({}).ok);
    ASSERT_EQ(serviceState(), installed);
    for (const auto& command : c.before) {
      // sc.exe is started straight from the machine's System32 with one case's arguments.
      const win32::testing::ToolRun done = run((c_ + "/Windows/System32/sc.exe").c_str(), command);
      ASSERT_EQ(done.exitCode, 0) << done.out;
    }
    // Waits until the stop or delete has taken effect, so that the repair starts from the state
    // the case names.
    if (!c.before.empty()) {
      ASSERT_TRUE(eventually([&] { return serviceState() == "none" || has(serviceState(), "not running"); }))
          << serviceState();
    }

    // The repair is the same default run again.
    const Result repair = install({});
    EXPECT_TRUE(repair.ok) << repair.notices.back();
    EXPECT_EQ(serviceState(), installed);
  }
}

// Drives an InstallWorker directly on the test's thread: first with no listener, then with one,
// checking which calls turn into notices.
TEST_F(InstallRunTest, WorkerPassesOnEveryNoticeAndRunsSilentlyWithoutListener) {
  InstallRequest request;
  request.installPath = u"C:\\Tavro";
  request.oldInstallPath = u"C:\\Tavro";
  // A package folder that does not exist makes installStart fail.
  request.packageDir = u"C:\\Missing";
  InstallWorker worker(request, profile_);
  // Without a listener, calls that would notify have no one to reach.
  EXPECT_FALSE(worker.installStart()) << "no listener: the run reports nothing and fails";
  worker.packageError(PackageErrorKind::MsiPackage, u"Tavro", 1);  // nothing to pass it to

  WorkerRecorder recorder;
  worker.setListener(&recorder);
  // Reset and delta come before any installingPackage, so they land in unpacking. The range takes
  // the reset's second argument, 100.
  worker.msiProgressReset(0, 100);
  worker.msiProgressDelta(40);
  // reservedNotice yields no notice; the expected list has none for it.
  worker.reservedNotice(7);
  worker.statusText(u"status");
  worker.installingPrerequisites();
  worker.stoppingPreviousPrograms();
  worker.installingPackage(u"Tavro");
  worker.installingServices();
  worker.packageError(PackageErrorKind::FileAccess, u"Registry:ZORLA:Path", 1);
  EXPECT_EQ(recorder.notices, (Notices{"onStatusText status", "onInstallingPrerequisites", "onStoppingPreviousPrograms",
                                       "onInstallingPackage Tavro", "onInstallingServices",
                                       "onPackageError 1 Registry:ZORLA:Path 1"}));
  EXPECT_EQ(recorder.unpacking.range, 100);
  EXPECT_EQ(recorder.unpacking.sum, 40);
  // The one installingPackage call added one progress entry.
  ASSERT_EQ(recorder.progress.size(), 1u);
}

// preparePackageFolder empties or makes the folder without touching anything a symbolic link
// points to.
TEST_F(InstallRunTest, PackageFolderIsMadeAfreshWithoutFollowingLinks) {
  const std::string outside = root_ + "/outside";
  makeDirs(outside);
  writeFile(outside + "/keep.txt", "keep");
  makeDirs(native("C:\\Tavro\\Install\\P"));
  writeFile(native("C:\\Tavro\\Install\\P\\left.txt"), "left");
  // A link inside the folder points outside. Emptying the folder removes the link, not the file
  // behind it.
  std::filesystem::create_directory_symlink(outside, native("C:\\Tavro\\Install\\P\\link"));
  ASSERT_TRUE(preparePackageFolder(u"C:\\Tavro\\Install\\P"));
  EXPECT_TRUE(std::filesystem::is_empty(native("C:\\Tavro\\Install\\P")));
  EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");

  // The folder itself a link: the link goes, a real folder takes its place.
  std::filesystem::remove(native("C:\\Tavro\\Install\\P"));
  // The folder itself is a link. It is replaced by a real, empty folder, and the link's target is
  // left alone.
  std::filesystem::create_directory_symlink(outside, native("C:\\Tavro\\Install\\P"));
  ASSERT_TRUE(preparePackageFolder(u"C:\\Tavro\\Install\\P"));
  EXPECT_FALSE(std::filesystem::is_symlink(native("C:\\Tavro\\Install\\P")));
  EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
  // Missing parent folders of a deep path are made too.
  ASSERT_TRUE(preparePackageFolder(u"C:\\Deep\\Er\\Install\\Q"));
  EXPECT_TRUE(std::filesystem::is_directory(native("C:\\Deep\\Er\\Install\\Q")));
}

}  // namespace
}  // namespace setup::testing
