// setupengine: one installation run on this machine without the wizard, for
// machines without any interface and for scripted checks.
//
//   setupengine run --install-path PATH [--old-path PATH] [--program-type N]
//                   [--components N] [--bin FOLDER]
//
// Does what the wizard does on Install once its pages are answered, through
// the same InstallRun: the profile-data gate over the previous installation,
// the package folder made afresh, then the install worker (which converts
// the administration configuration), whose notices are printed one per line as
// "<notice>[ <arguments>]: <text>" in English. The Windows Installer progress
// is a bar on a terminal and "progress N%" lines otherwise. The package
// folder is removed after a successful run. Numbers are decimal or 0x
// hexadecimal; the defaults are program type 4096 with components 0x10000,
// the previous installation the registry records, and the "bin" folder
// beside this program. The .NET Framework is not installed by this tool.
//
// Exit codes: 0 the installation succeeded; 1 it failed (the reason is
// printed; a package that cannot be unpacked is named on standard error with
// what is wrong with it); 2 a wrong command line (the problem and the usage
// on standard error).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupEngine/InstallFolder.h"
#include "SetupEngine/InstallRun.h"
#include "SetupEngine/InstallWorker.h"
#include "SetupEngine/MachineCheck.h"
#include "SetupEngine/PackageLists.h"
#include "SetupEngine/PackageReader.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupUtil/RegistryUtil.h"

using namespace setup;

namespace {

constexpr char Usage[] =
    "usage: setupengine run --install-path PATH [--old-path PATH] [--program-type N] [--components N] "
    "[--bin FOLDER]\n"
    "       setupengine --help | --version\n"
    "Exit status: 0 installed, 1 the installation failed (the reason is printed), 2 a wrong command line.\n";

// A catalogue text with its %s and %d directives filled in order.
std::string message(unsigned number, const std::vector<std::string>& args = {}) {
  const std::string text = messageTextUtf8(number);
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') && next < args.size()) {
      out += args[next++];
      ++i;
    } else if (text[i] == '\r') {
      continue;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Prints the notices of the run. Called on the worker's thread only.
class ConsoleListener : public InstallWorkerListener {
 public:
  ConsoleListener(std::string installPath, std::string oldInstallPath)
      : installPath_(std::move(installPath)), oldInstallPath_(std::move(oldInstallPath)), bar_(::isatty(1) != 0) {}
  ~ConsoleListener() override { endBar(); }

  void onCopyingPreviousData() override { line("onCopyingPreviousData", message(3069)); }
  void onUnpackingPackages() override { line("onUnpackingPackages", message(3076)); }
  void onUninstallingPreviousVersion() override { line("onUninstallingPreviousVersion", message(3075)); }
  void onInstallingPrerequisites() override { line("onInstallingPrerequisites", message(3072)); }
  void onInstallFinished() override { line("onInstallFinished", message(3070)); }
  void onInstallFailed(InstallFailure code) override {
    failure_ = code;
    std::string text;
    switch (code) {
      case InstallFailure::CopyPreviousData:
        text = message(3044) + " " + message(3045, {oldInstallPath_, installPath_});
        text = text.substr(0, text.find("\nContinue anyway?"));
        break;
      case InstallFailure::UnpackPackage:
        text = message(3064) + " " + message(3065, {installPath_});
        break;
      case InstallFailure::StartUninstaller:
        text = message(3062) + " " + message(3063);
        break;
      default:
        text = message(3046) + " " + message(3047);
        break;
    }
    line("onInstallFailed " + std::to_string(static_cast<int>(code)), text);
  }
  void onStoppingPreviousPrograms() override { line("onStoppingPreviousPrograms", message(3074)); }
  void onInstallingPackage(std::u16string_view name) override {
    package_ = win32::narrow(name);
    range_ = done_ = 0;
    shown_ = -1;
    line("onInstallingPackage " + package_, message(3077, {package_}));
  }
  void onProgressReset(std::int64_t, std::int64_t position) override {
    range_ = position > 0 ? position : 0;
    done_ = 0;
  }
  void onProgressStep(std::int64_t) override {}
  void onProgressStepIt() override {}
  void onProgressDelta(std::int64_t delta) override {
    done_ += delta;
    if (range_ == 0) return;
    const int percent = done_ >= range_ ? 100 : static_cast<int>(100.0 * done_ / range_);
    if (percent == shown_) return;
    shown_ = percent;
    if (bar_) {
      const int filled = percent * 40 / 100;
      std::printf("\r[%s%s] %3d%% %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(40 - filled), '.').c_str(), percent, package_.c_str());
      barShown_ = true;
    } else {
      std::printf("progress %d%%\n", percent);
    }
    std::fflush(stdout);
  }
  void onStatusText(std::u16string_view text) override { line("onStatusText", win32::narrow(text)); }
  // The failure the run reported, if any; read after the run has ended.
  std::optional<InstallFailure> failure() const { return failure_; }
  void onInstallingServices() override { line("onInstallingServices", message(3073)); }
  void onPackageError(PackageErrorKind kind, std::u16string_view name16, int code) override {
    const std::string name = win32::narrow(name16);
    std::string text;
    switch (kind) {
      case PackageErrorKind::FileAccess:
        text = (code != 0 ? message(3050, {name, std::to_string(code)}) : message(3048)) + " " + message(3049);
        break;
      case PackageErrorKind::PackageDamaged:
        text = message(3066) + " " + message(3067, {name});
        break;
      case PackageErrorKind::StopPrograms:
        text = message(3059) + " " + message(3060);
        break;
      case PackageErrorKind::InstallService:
        text = message(3057, {std::to_string(code)}) + " " + message(3058);
        break;
      case PackageErrorKind::MsiPackage:
        text = message(3054, {name, std::to_string(code)}) + " " + message(3729);
        break;
      default:
        text = message(3046) + " " + message(3047);
        break;
    }
    line("onPackageError " + std::to_string(static_cast<int>(kind)) + " " + (name.empty() ? "-" : name) + " " + std::to_string(code),
         text);
  }

 private:
  void endBar() {
    if (barShown_) std::printf("\n");
    barShown_ = false;
  }
  void line(const std::string& notice, const std::string& text) {
    endBar();
    std::printf("%s: %s\n", notice.c_str(), text.c_str());
    std::fflush(stdout);
  }

  std::string installPath_;
  std::string oldInstallPath_;
  bool bar_;
  bool barShown_ = false;
  std::string package_;
  std::int64_t range_ = 0;
  std::int64_t done_ = 0;
  int shown_ = -1;
  std::optional<InstallFailure> failure_;
};

bool parseNumber(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

std::u16string registryPath(std::u16string_view key) {
  std::u16string path;
  if (!readMachineString(key, u"Path", path)) return {};
  return path;
}

int fail(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 1;
}

struct Options {
  std::u16string installPath;
  std::u16string oldInstallPath;
  bool oldGiven = false;
  std::uint32_t programType = program_type::Tavro;
  std::uint32_t components = component::Tavro;
  std::u16string bin;
};

// False with the problem when the command line is not one run.
bool parseOptions(int argc, char** argv, Options& o, std::string& problem) {
  if (argc < 2) {
    problem = "no command given";
    return false;
  }
  if (std::string(argv[1]) != "run") {
    problem = "unknown command " + std::string(argv[1]);
    return false;
  }
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name != "--install-path" && name != "--old-path" && name != "--bin" && name != "--program-type" &&
        name != "--components") {
      problem = "unknown option " + name;
      return false;
    }
    if (i + 1 >= argc) {
      problem = name + " needs a value";
      return false;
    }
    const std::string value = argv[i + 1];
    if (name == "--install-path") {
      o.installPath = win32::widen(value);
    } else if (name == "--old-path") {
      o.oldInstallPath = win32::widen(value);
      o.oldGiven = true;
    } else if (name == "--bin") {
      o.bin = win32::widen(value);
    } else if (!parseNumber(value, name == "--program-type" ? o.programType : o.components)) {
      problem = name + " " + value + ": not a number";
      return false;
    }
  }
  if (o.installPath.empty()) problem = "--install-path is required";
  return problem.empty();
}

// The run's notice says only that unpacking failed: each package it unpacks
// is read again (writing nothing) so that the one at fault is named with its
// reason. When all are whole, the install folder could not take them.
void explainUnpackFailure(const InstallRequest& request) {
  bool named = false;
  for (std::u16string_view name : packagesToUnpack(request.programType, request.componentFlags)) {
    std::u16string path = request.packageSource;
    const char16_t separator = path.find(u'/') != std::u16string::npos ? u'/' : u'\\';
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += separator;
    path += std::u16string(name) + u".qpk";
    PackageReader reader;
    if (!reader.open(path) || !reader.verify()) {
      std::fprintf(stderr, "setupengine: %s\n", reader.error().message(path).c_str());
      named = true;
    }
  }
  if (!named)
    std::fprintf(stderr, "setupengine: %s: the packages could not be unpacked there\n",
                 win32::narrow(request.packageDir).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = win32::answerStandardOption(argc, argv, "setupengine", Usage); answered >= 0)
    return answered;
  Options options;
  std::string problem;
  if (!parseOptions(argc, argv, options, problem)) {
    std::fprintf(stderr, "setupengine: %s\n%s", problem.c_str(), Usage);
    return 2;
  }
  // As Install does: a machine folder that does not exist yet is made (the
  // machine's first use), and only a machine that cannot be used refuses.
  win32::initializeMachine();
  const std::vector<std::string> unusable = machineUnusable();
  for (const std::string& reason : unusable) std::printf("setupengine: %s\n", reason.c_str());
  if (!unusable.empty()) return 1;
  brandProfile().setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition);
  const std::u16string& installPath = options.installPath;
  // As the wizard finds it: the suite's own record, else the product's.
  std::u16string oldPath = options.oldInstallPath;
  if (!options.oldGiven) {
    oldPath = registryPath(ProductKey);
    if (oldPath.empty()) oldPath = registryPath(u"SOFTWARE\\Tavro");
  }
  // The folder page's checks: a folder Windows could hold, outside the
  // Windows folder, and no path longer than the system allows.
  if (const std::string problem = installFolderProblem(installPath); !problem.empty())
    return fail("setupengine: --install-path " + win32::narrow(installPath) + ": not a folder to install into: " +
                problem);
  for (const std::u16string* path : {&options.installPath, &oldPath}) {
    if (path->size() > MaxWorkerPathLength)
      return fail("setupengine: " + win32::narrow(*path) + ": longer than " + std::to_string(MaxWorkerPathLength) +
                  " characters");
  }

  // The wizard's run once its pages are answered, without the prerequisites
  // that come with the setup.
  InstallRequest request;
  request.installPath = installPath;
  request.oldInstallPath = oldPath;
  request.packageSource = options.bin;
  request.programType = options.programType;
  request.componentFlags = options.components;
  request.prerequisites = false;
  InstallRun run(brandProfile());
  const PreflightResult ready = run.preflight(request);
  const std::string packageDir = win32::narrow(run.request().packageDir);
  switch (ready) {
    case PreflightResult::Ready: break;
    case PreflightResult::ProfileDataRefused:
      return fail("profile data gate: " + message(3010) + " " + message(3011, {win32::narrow(oldPath)}));
    case PreflightResult::PackageFolderTooLong:
      return fail("setupengine: " + packageDir + ": longer than " + std::to_string(MaxWorkerPathLength) +
                  " characters");
    case PreflightResult::PackageFolderNotMade: return fail("setupengine: cannot make " + packageDir);
    case PreflightResult::PrerequisitesUnpackFailed:
    case PreflightResult::DotNetFailed: return fail("setupengine: the prerequisites could not be installed");
  }

  ConsoleListener listener(win32::narrow(installPath), win32::narrow(run.request().previousFolder()));
  const WorkerResult result = run.runWorker(&listener);
  if (result == WorkerResult::NotStarted) return fail("setupengine: the worker thread could not be started");
  // The worker converts the administration configuration once the previous
  // programs are stopped, after the profile copy.
  if (run.conversion() == Orvo::AdminConversion::DamagedKeptAside)
    std::printf("conversion: AdministrationServiceConfig.conf was damaged; kept as .damaged, defaults written\n");
  else if (run.conversion() == Orvo::AdminConversion::Failed)
    std::printf("conversion: AdministrationServiceConfig.conf could not be converted; it is kept\n");
  if (result != WorkerResult::Succeeded) {
    if (listener.failure() == InstallFailure::UnpackPackage) explainUnpackFailure(run.request());
    return 1;
  }
  // The commit point: the product is installed and recorded.
  run.afterInstall();
  // Nobody at the machine: no language to store, no client to start.
  run.finish({.storeLanguage = false, .startClient = false});
  return 0;
}
