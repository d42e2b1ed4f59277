#include "SetupEngine/InstallRun.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "ChildRun.h"
#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Shell.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/WinPath.h"
#include "PlatformWin32/WinUser.h"
#include "SetupCore/Languages.h"
#include "SetupEngine/InstallFolder.h"
#include "SetupEngine/InstallWorker.h"
#include "SetupEngine/PackageFile.h"
#include "SetupEngine/PackageReader.h"
#include "SetupEngine/Prerequisites.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupEngine/ProfileUpgrade.h"
#include "SetupEngine/SystemActions.h"
#include "SetupUtil/RegistryUtil.h"
#include "VornService/DBInfoManager.h"
#include "VxFoundation/VxString.h"

namespace setup {

using detail::debugLine;
using win32::joinPath;

namespace {

// The worker's thread, which runs ended as the last thing it does.
class RunWorker final : public InstallWorkerThread {
 public:
  RunWorker(const InstallRequest& request, const BrandProfile& profile, std::function<void()> ended)
      : InstallWorkerThread(request, profile), ended_(std::move(ended)) {}

 protected:
  void threadMain() override {
    InstallWorkerThread::threadMain();
    if (ended_) ended_();
  }

 private:
  std::function<void()> ended_;
};

}  // namespace

InstallRun::InstallRun(const BrandProfile& profile) : profile_(profile) {
  // On a termination request the worker is given a moment to notice that
  // the machine no longer takes changes, before the journal is undone.
  journal_.setQuiesce([this](std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (worker_ && worker_->isRunning()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  });
}

InstallRun::~InstallRun() {
  // The thread must not outlive the listener it reports to, nor this run.
  waitForWorker();
  // The policy's own restore first: an undo then takes back its writes too.
  restoreInstallerPolicy();
  // A run that did not reach its commit point leaves nothing behind. While
  // a termination request is served, undo() waits for the process to end by
  // the signal: this thread must not end it first with an exit status.
  if (journal_.active() || win32::changesStopped()) {
    const win32::UndoReport report = undo();
    if (!report.undone.empty() || !report.left.empty()) {
      std::fprintf(stderr, "%s\n%s\n", "The setup ended before it completed; what it changed was undone:",
                   win32::narrow(undoReportText(report.undone, report.left)).c_str());
    }
  }
}

win32::UndoReport InstallRun::undo() {
  waitForWorker();
  return journal_.undo();
}

void InstallRun::beginJournal() {
  journal_.begin(u"setup of " + std::u16string(profile_.productDisplayName()) + u" " +
                 std::u16string(profile_.buildRecord().version));
}

// ---- the installed state ----

InstalledProduct InstallRun::sortInstalledProduct() const {
  const BuildRecord build = profile_.buildRecord();
  // Another program type of the suite on this machine rules the product out.
  for (std::u16string_view other : {u"CommonPrograms", u"UpdateService", u"LanguageSelector", u"Zorla"}) {
    int code = 0;
    if (compareWithInstalled(other, build, code) && code != comparison::NotInstalled)
      return InstalledProduct::OtherProduct;
  }
  int code = 0;
  if (compareWithInstalled(u"Tavro", build, code) && code != comparison::NotInstalled) {
    switch (code) {
      case comparison::Older: return InstalledProduct::Older;
      case comparison::Same: return InstalledProduct::Same;
      case comparison::Newer: return InstalledProduct::Newer;
      case comparison::OtherType: return InstalledProduct::OtherProduct;
      default: return InstalledProduct::TooOld;
    }
  }
  return installed_.pathRecorded ? InstalledProduct::TracesOnly : InstalledProduct::NotInstalled;
}

const InstalledState& InstallRun::readInstalledState(std::uint32_t programType) {
  installed_ = InstalledState{};
  InstallStatus& status = installed_.status;
  status.programType = programType;
  status.buildTypeTable(profile_);
  status.readComponentStates(profile_.buildRecord());
  status.computeStatus();

  std::u16string recorded;
  installed_.pathRecorded = readMachineString(ProductKey, u"Path", recorded);
  installed_.product = sortInstalledProduct();
  std::u16string folder;
  if (installed_.product == InstalledProduct::NotInstalled) {
    readMachineString(u"SOFTWARE\\Tavro", u"Path", folder);
  } else {
    folder = recorded;
  }
  // Older runs recorded the folder as it was typed; the run goes on with its
  // one form, so that the same folder always compares equal.
  installed_.previousFolder = normalizeInstallFolder(folder);

  DWORD types = 0;
  if (readNumber(win32::HKEY_LOCAL_MACHINE, ProductKey, u"ProgramTypes", types) == 0) installed_.programTypes = types;
  installed_.installedComponents = installedComponents(profile_.buildRecord());
  return installed_;
}

std::uint32_t InstallRun::offeredOperations(bool isUpgrade) const {
  return welcomeOperations(installed_.status.status, isUpgrade);
}

std::string InstallRun::previousFolderProblem() const {
  if (installed_.previousFolder.empty()) return "no folder recorded";
  return recordedFolderProblem(installed_.previousFolder);
}

// ---- the installer policy ----

void InstallRun::raiseInstallerPolicy() {
  beginJournal();
  if (!policy_) policy_.emplace();
}

void InstallRun::restoreInstallerPolicy() { policy_.reset(); }

// ---- preflight ----

std::u16string InstallRun::prerequisitePackageProblem() const {
  // The package is unpacked only after the confirmation page; one that is
  // missing or damaged is found before the person answers the pages for
  // nothing. Read through, nothing written.
  const std::u16string source = defaultPackageSource();
  PackageReader reader;
  if (reader.open(joinPath(source, u"AdditionalPrograms.qpk")) && reader.verify()) return {};
  const std::u16string cause = win32::widen(unpackFailure(source, u"AdditionalPrograms", reader.error(), u""));
  debugLine(u"[PACKAGE] " + cause);
  return cause;
}

std::u16string InstallRun::workerFailureCause() const {
  return worker_ ? worker_->failureCause() : std::u16string();
}

PreflightResult InstallRun::preflight(const InstallRequest& request, InstallWorkerListener* listener) {
  failureCause_.clear();
  request_ = request;
  if (request_.packageSource.empty()) request_.packageSource = defaultPackageSource();
  if (request_.packageDir.empty()) request_.packageDir = packageFolder(request_.installPath, profile_.buildRecord());

  if (!request_.repair && !request_.oldInstallPath.empty()) {
    Orvo::DBInfoManager catalogue;
    catalogue.buildDescriptions();
    if (!profileDataGatePasses(request_.oldInstallPath, catalogue)) return PreflightResult::ProfileDataRefused;
  }

  if (request_.packageDir.size() > MaxWorkerPathLength) return PreflightResult::PackageFolderTooLong;
  // Everything the run changes in files lies in these folders (and in the
  // installer's records, which the journal keeps from its start).
  beginJournal();
  for (const std::u16string* folder : {&request_.installPath, &request_.oldInstallPath, &request_.packageDir}) {
    std::string error;
    if (!folder->empty() && !journal_.guard(*folder, error)) {
      failureCause_ = u"cannot keep what " + *folder + u" holds, to put it back if the installation fails: " +
                      win32::widen(error);
      return PreflightResult::PackageFolderNotMade;
    }
  }
  if (!preparePackageFolder(request_.packageDir)) {
    failureCause_ = u"cannot make the package folder " + request_.packageDir;
    return PreflightResult::PackageFolderNotMade;
  }

  if (request_.repair || !request_.prerequisites) return PreflightResult::Ready;
  if (listener != nullptr) listener->onCheckingPrerequisites();
  PackageError error;
  if (!unpackPackage(request_.packageSource, request_.packageDir, u"AdditionalPrograms", &error)) {
    // The package was read through before the pages; what fails now is
    // most likely the package folder made just before.
    failureCause_ = win32::isFolder(request_.packageDir)
                        ? win32::widen(unpackFailure(request_.packageSource, u"AdditionalPrograms", error,
                                                     request_.packageDir))
                        : u"cannot make the package folder " + request_.packageDir;
    return PreflightResult::PrerequisitesUnpackFailed;
  }
  if (!win32::wizardSystemVersion().isLaterThanWindows7()) {
    if (listener != nullptr) listener->onInstallingDotNet();
    if (!installDotNet(joinPath(request_.packageDir, u"AdditionalPrograms\\dotnetfx"), u"dotnetfx.exe"))
      return PreflightResult::DotNetFailed;
  }
  return PreflightResult::Ready;
}

// ---- the worker ----

bool InstallRun::startWorker(InstallWorkerListener* listener, std::function<void()> ended) {
  waitForWorker();
  worker_ = std::make_unique<RunWorker>(request_, profile_, std::move(ended));
  worker_->setListener(listener);
  return worker_->run(false);
}

void InstallRun::waitForWorker() {
  if (worker_) worker_->waitForEnd();
}

bool InstallRun::workerSucceeded() const { return worker_ && worker_->succeeded(); }

WorkerResult InstallRun::runWorker(InstallWorkerListener* listener) {
  if (!startWorker(listener)) return WorkerResult::NotStarted;
  waitForWorker();
  return workerSucceeded() ? WorkerResult::Succeeded : WorkerResult::Failed;
}

Orvo::AdminConversion InstallRun::conversion() const {
  return worker_ ? worker_->conversion() : Orvo::AdminConversion::NothingToConvert;
}

// ---- after the worker ----

void InstallRun::afterInstall() {
  if (request_.stopWsDiscovery) {
    disableService(u"fdphost");
    disableService(u"fdrespub");
  }
  // The commit point: the product is installed and recorded.
  journal_.commit();
}

void InstallRun::finish(const FinishOptions& options) {
  if (options.storeLanguage) storeLanguage(currentLanguage());
  if (options.startClient && request_.componentFlags == component::Tavro && productInstalledNow()) {
    const std::u16string clientFolder = joinPath(request_.installPath, u"Client");
    detail::startForUser(joinPath(clientFolder, u"VxClient.exe"),
                         options.webvaneLaunch ? u"--run-from-webvane-package" : u"", clientFolder, win32::SW_SHOW);
  }
  win32::shellDeleteTree(request_.packageDir);
}

bool InstallRun::productInstalledNow() const {
  InstallStatus after;
  after.programType = request_.programType;
  after.buildTypeTable(profile_);
  after.readComponentStates(profile_.buildRecord());
  after.computeStatus();
  return after.packageState(u"Tavro") != comparison::NotInstalled;
}

// ---- remove ----

RemoveOutcome InstallRun::remove() {
  RemoveOutcome outcome;
  if (installed_.programTypes) {
    request_.programType = *installed_.programTypes;
  } else if (!installed_.pathRecorded) {
    // Neither the folder nor the types are recorded: a run stopped after the
    // product's installer package but before its last step, which writes
    // both. Repair has nowhere to go and says to remove, so the removal must
    // work: it removes this edition's product.
    debugLine(u"[REMOVE] the product's folder and types were never recorded; removing this edition");
  } else {
    debugLine(u"[REMOVE] \"ProgramTypes\" cannot be read; nothing removed");
    outcome.result = RemoveResult::NothingRemoved;
    return outcome;
  }
  debugLine(Orvo::VxString::formatted(u"[UPGRADE] %x", installed_.installedComponents).str());

  DWORD exitCode = 0;
  std::string report;
  const std::u16string programFolder = win32::widen(std::filesystem::path(win32::modulePath()).parent_path().string());
  outcome.program = joinPath(joinPath(programFolder, u"bin"), u"Uninstall.exe");
  outcome.startError =
      detail::runBounded(outcome.program, u"", programFolder, win32::SW_SHOW, win32::INFINITE, &exitCode, &report);
  if (outcome.startError != 0) {
    outcome.result = RemoveResult::UninstallerNotStarted;
    return outcome;
  }
  outcome.exitCode = exitCode;
  outcome.report = win32::widen(report);
  if (!outcome.report.empty()) debugLine(u"[REMOVE] " + outcome.report);
  // The uninstaller's own verdict: a failed removal is not reported as done.
  // What it did stays either way: it is the product's own program, which
  // asked the person.
  journal_.commit();
  outcome.result = exitCode == 0 ? RemoveResult::Removed : RemoveResult::UninstallerFailed;
  return outcome;
}

}  // namespace setup
