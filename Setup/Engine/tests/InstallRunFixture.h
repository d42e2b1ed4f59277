// The fixture of whole installation runs: a temporary machine with the
// system tools, a "bin" folder of package files written by packFolder around
// installer packages built by msibuild, and shell scripts standing in for the
// suite's programs, each of which notes its name and arguments in one file.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EngineTest.h"
#include "PlatformWin32/FileSystem.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/InstallWorker.h"
#include "SetupEngine/PackageWriter.h"

namespace setup::testing {

// Every notice of a run as text; the Windows Installer progress is kept
// apart: per package the range of its reset and the sum of its deltas, and
// the same for the unpacking before any package is installed.
struct WorkerRecorder : InstallWorkerListener {
  struct Progress {
    std::int64_t range = 0;
    long long sum = 0;
    int resets = 0;
  };
  std::vector<std::string> notices;
  std::vector<Progress> progress;
  Progress unpacking;
  std::atomic<bool> onOtherThread{true};
  std::thread::id caller = std::this_thread::get_id();

  void note(const std::string& text) {
    if (std::this_thread::get_id() == caller) onOtherThread = false;
    notices.push_back(text);
  }
  void onCopyingPreviousData() override { note("onCopyingPreviousData"); }
  void onUnpackingPackages() override { note("onUnpackingPackages"); }
  void onUninstallingPreviousVersion() override { note("onUninstallingPreviousVersion"); }
  void onInstallingPrerequisites() override { note("onInstallingPrerequisites"); }
  void onInstallFinished() override { note("onInstallFinished"); }
  void onInstallFailed(InstallFailure code) override {
    note("onInstallFailed " + std::to_string(static_cast<int>(code)));
  }
  void onStoppingPreviousPrograms() override { note("onStoppingPreviousPrograms"); }
  void onInstallingPackage(std::u16string_view name) override {
    note("onInstallingPackage " + narrow(name));
    progress.emplace_back();
  }
  void onProgressReset(std::int64_t, std::int64_t position) override {
    Progress& p = progress.empty() ? unpacking : progress.back();
    p.range = position;
    p.sum = 0;
    ++p.resets;
  }
  void onProgressStep(std::int64_t) override {}
  void onProgressStepIt() override {}
  void onProgressDelta(std::int64_t delta) override {
    (progress.empty() ? unpacking : progress.back()).sum += delta;
  }
  void onStatusText(std::u16string_view text) override { note("onStatusText " + narrow(text)); }
  void onInstallingServices() override { note("onInstallingServices"); }
  void onPackageError(PackageErrorKind kind, std::u16string_view name, int code) override {
    note("onPackageError " + std::to_string(static_cast<int>(kind)) + " " + narrow(name) + " " + std::to_string(code));
  }
  void onPackageWarning(PackageErrorKind kind, std::u16string_view name, int code) override {
    note("onPackageWarning " + std::to_string(static_cast<int>(kind)) + " " + narrow(name) + " " + std::to_string(code));
  }
};

class InstallRunFixture : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    bin_ = root_ + "/bin";
    staging_ = root_ + "/staging";
    ran_ = root_ + "/ran.log";
    makeDirs(bin_);
    makeDirs(staging_);
    ASSERT_TRUE(profile_.setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition));
  }

  // A stand-in program: it notes "<name> <arguments>" in ran.log.
  std::string standIn(const std::string& name) const {
    return "#!/bin/sh\necho \"" + name + " $*\" >> '" + ran_ + "'\n";
  }
  std::vector<std::string> ran() const {
    std::vector<std::string> lines;
    std::string text = readFile(ran_);
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  struct Msi {
    std::string productCode;
    // Files under TARGETDIR ("Client/VxClient.exe") and their contents.
    std::map<std::string, std::string> files;
    // Extra msibuild registry lines ("label = ROOT\Key | Name | TYPE | Value").
    std::vector<std::string> registry;
  };

  // Builds "<name>.msi" with msibuild into a package folder beside the
  // extra files (relative path -> contents), and packs that folder into
  // bin\<name>.qpk. The package records "<name>VersionCode" and
  // "<name>Version" as the suite's packages do.
  void makePackage(const std::string& name, const Msi& msi, const std::map<std::string, std::string>& extra = {}) {
    const std::string source = staging_ + "/" + name + "-msi";
    std::filesystem::remove_all(source);
    makeDirs(source + "/payload");
    for (const auto& [path, content] : msi.files) {
      const std::string file = source + "/payload/" + path;
      makeDirs(file.substr(0, file.rfind('/')));
      writeFile(file, content);
      if (content.rfind("#!", 0) == 0) ::chmod(file.c_str(), 0755);
    }
    std::string manifest = "[Property]\nProductCode = " + msi.productCode + "\nProductName = " + name +
                           "\nProductVersion = 3.4.3\nManufacturer = Zorla\n[Payload]\nFolder = payload\n[Registry]\n"
                           "code = HKLM\\SOFTWARE\\ZORLA | " + name + "VersionCode | REG_SZ | [ProductCode]\n"
                           "version = HKLM\\SOFTWARE\\ZORLA | " + name + "Version | REG_SZ | TVO_3.4.3(34315)\n";
    for (const std::string& line : msi.registry) manifest += line + "\n";
    writeFile(source + "/manifest.ini", manifest);

    const std::string folder = staging_ + "/" + name;
    std::filesystem::remove_all(folder);
    makeDirs(folder);
    const win32::testing::ToolRun built = run(MSIBUILD_TOOL, {source + "/manifest.ini", folder + "/" + name + ".msi"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    for (const auto& [path, content] : extra) {
      const std::string file = folder + "/" + path;
      makeDirs(file.substr(0, file.rfind('/')));
      writeFile(file, content);
      if (content.rfind("#!", 0) == 0) ::chmod(file.c_str(), 0755);
    }
    std::string error;
    ASSERT_TRUE(packFolder(widen(folder), widen(bin_ + "/" + name + ".qpk"), &error)) << error;
  }

  // The product "Tavro" as the suite delivers it: the client programs, the
  // discovery responder, two services, and the runtime beside the package.
  void makeTavro(const std::string& productCode = "{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}",
                 std::map<std::string, std::string> moreFiles = {}) {
    Msi msi{productCode, std::move(moreFiles), {}};
    for (const char* program : {"VxClient", "VxConfTool", "VxWebDialog", "mDNSResponder"})
      msi.files.emplace(std::string("Client/") + program + ".exe", standIn(program));
    for (const char* program : {"AdministrationService", "MonitoringService"})
      msi.files.emplace(std::string("Server/") + program + ".exe", standIn(program));
    makePackage("Tavro", msi, {{"vcredist_x86/vcredist_x86.exe", standIn("vcredist_x86")}});
  }

  struct Result {
    bool ok = false;
    std::vector<std::string> notices;
    std::vector<WorkerRecorder::Progress> progress;
    WorkerRecorder::Progress unpacking;
    bool onWorkerThread = false;
  };

  struct Request {
    std::string oldPath = "C:\\Tavro";
    std::string installPath = "C:\\Tavro";
    std::uint32_t programType = 4096;
    std::uint32_t components = 0x10000;
    bool skipWindowService = false;
    bool uninstallPrevious = false;
    bool makePackageFolder = true;
    std::string packageDir;  // default: the wizard's folder under the install path
  };

  std::string packageDirOf(const Request& r) const {
    return r.packageDir.empty() ? narrow(packageFolder(widen(r.installPath), profile_.buildRecord())) : r.packageDir;
  }

  // One run on the worker's own thread, as the wizard's page starts it.
  Result install(const Request& r) {
    const std::string packageDir = packageDirOf(r);
    if (r.makePackageFolder) {
      EXPECT_TRUE(preparePackageFolder(widen(packageDir)));
    }
    WorkerRecorder recorder;
    InstallRequest request;
    request.oldInstallPath = widen(r.oldPath);
    request.installPath = widen(r.installPath);
    request.packageDir = widen(packageDir);
    request.packageSource = widen(bin_);
    request.programType = r.programType;
    request.componentFlags = r.components;
    request.skipWindowService = r.skipWindowService;
    request.uninstallPrevious = r.uninstallPrevious;
    InstallWorkerThread worker(request, profile_);
    worker.setListener(&recorder);
    Result result;
    if (!worker.run(true)) return result;
    worker.waitForEnd();
    result.ok = worker.succeeded();
    result.notices = recorder.notices;
    result.progress = recorder.progress;
    result.unpacking = recorder.unpacking;
    result.onWorkerThread = recorder.onOtherThread && worker.name() == Orvo::VxString(u"InstallWorkerThread");
    return result;
  }

  static std::u16string regString(std::u16string_view key, std::u16string_view name) {
    win32::RegKey k;
    std::u16string value;
    if (k.open(win32::HKEY_LOCAL_MACHINE, key) != 0 || k.queryString(name, value) != 0) return u"<none>";
    return value;
  }
  static long long regNumber(std::u16string_view key, std::u16string_view name) {
    win32::RegKey k;
    win32::DWORD value = 0;
    if (k.open(win32::HKEY_LOCAL_MACHINE, key) != 0 || k.queryDword(name, value) != 0) return -1;
    return value;
  }

  // The firewall rules as "Name App", in no particular order.
  static std::vector<std::string> firewallRules() {
    win32::RegKey key;
    std::vector<std::string> rules;
    if (key.open(win32::HKEY_LOCAL_MACHINE,
                 u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules") != 0)
      return rules;
    std::vector<std::u16string> names;
    key.valueNames(names);
    for (const auto& n : names) {
      std::u16string text;
      key.queryString(n, text);
      const std::string t = narrow(text);
      const auto field = [&t](const std::string& f) {
        const auto at = t.find("|" + f + "=");
        if (at == std::string::npos) return std::string();
        const auto start = at + f.size() + 2;
        return t.substr(start, t.find('|', start) - start);
      };
      rules.push_back(field("Name") + " " + field("App"));
    }
    std::sort(rules.begin(), rules.end());
    return rules;
  }

  std::string bin_;
  std::string staging_;
  std::string ran_;
  BrandProfile profile_;
};

}  // namespace setup::testing
