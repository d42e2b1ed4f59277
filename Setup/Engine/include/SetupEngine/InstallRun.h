// InstallRun: the engine's whole part of one setup run, in the order the
// wizard takes it:
//
//   readInstalledState   what the machine holds of the product, read once
//   raiseInstallerPolicy the Windows Installer policy, up for the run
//   preflight            the profile-data gate, the package folder made
//                        afresh, "AdditionalPrograms" unpacked and the .NET
//                        Framework installed where needed
//   startWorker          the install worker on its own thread (copy,
//                        unpack, stop, convert, install); runWorker waits
//   afterInstall         the WS-Discovery services disabled when asked
//   finish               language stored, status read again, client
//                        started, package folder deleted
//   remove               the installed uninstaller, instead of all above
//
// Every change from raiseInstallerPolicy on is kept in the run's change
// journal (RunJournal): afterInstall is the commit point; a run that ends
// any other way puts the machine back as it was.
//
// The wizard keeps its pages, alerts and their order and asks the run for
// everything else; setupengine drives the same steps without dialogs. The
// run reports through one InstallWorkerListener and answers with the named
// results below. Every step but the worker runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PlatformWin32/Win32Error.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupEngine/InstallRequest.h"
#include "SetupEngine/InstallStatus.h"
#include "SetupEngine/InstallWorkerListener.h"
#include "SetupEngine/RunJournal.h"
#include "VxSetup/AdministrationServiceSetup.h"

namespace setup {

class InstallWorkerThread;

// What the machine holds of the product, as the wizard's first check sorts it.
enum class InstalledProduct {
  NotInstalled,  // no version of the product or of another program type recorded
  Older,         // an older build of the product: an upgrade
  Same,          // this build: repair or remove
  Newer,         // a newer build
  OtherProduct,  // another program type of the suite, or another type code
  TooOld,        // a version too old to upgrade, or without a type code
  TracesOnly,    // no version, but the suite's "Path" is recorded
};

struct InstalledState {
  InstalledProduct product = InstalledProduct::NotInstalled;
  // Whether the suite's "Path" is recorded (SOFTWARE\ZORLA).
  bool pathRecorded = false;
  // The previous installation's folder in its one form: the suite's "Path"
  // for an installation found, the product's own "Path" (SOFTWARE\Tavro)
  // otherwise; empty when none is recorded.
  std::u16string previousFolder;
  // "ProgramTypes" of SOFTWARE\ZORLA, when it can be read.
  std::optional<DWORD> programTypes;
  // The components installed in an older or this build.
  std::uint32_t installedComponents = 0;
  // The installation status of the run's program type.
  InstallStatus status;
};

enum class PreflightResult {
  Ready,
  ProfileDataRefused,         // the previous data is newer than this product
  PackageFolderTooLong,       // longer than the worker takes
  PackageFolderNotMade,       // could not be removed or made afresh
  PrerequisitesUnpackFailed,  // "AdditionalPrograms" could not be unpacked
  DotNetFailed,               // the .NET Framework installer failed
};

enum class WorkerResult {
  Succeeded,
  Failed,      // reported through the listener
  NotStarted,  // the thread could not be started; nothing was reported
};

enum class RemoveResult {
  Removed,
  // "ProgramTypes" cannot be read although "Path" is: nothing was removed,
  // and there is nothing to tell the user.
  NothingRemoved,
  UninstallerNotStarted,
  UninstallerFailed,  // it ran and said it failed
};

// What Remove did, with the uninstaller's own word once it ran: its exit
// status and what it printed (standard output and error, as UTF-8 text).
struct RemoveOutcome {
  RemoveResult result = RemoveResult::NothingRemoved;
  std::uint32_t exitCode = 0;    // the uninstaller's, once it ran
  std::uint32_t startError = 0;  // why it could not be started (a Win32 error)
  std::u16string program;        // the uninstaller's path
  std::u16string report;         // what it printed
};

// The final actions of finish; all off for a run without a person.
struct FinishOptions {
  bool storeLanguage = true;
  bool startClient = true;
  // The client is told that it was started from the web package.
  bool webvaneLaunch = false;
};

class InstallRun {
 public:
  explicit InstallRun(const BrandProfile& profile = brandProfile());
  // Waits for the worker's thread and puts the installer policy back.
  ~InstallRun();
  InstallRun(const InstallRun&) = delete;
  InstallRun& operator=(const InstallRun&) = delete;

  // Reads the installation status of the program type, sorts the product
  // found, and reads the folder, program types and installed components the
  // later steps use. Nothing is read again until finish.
  const InstalledState& readInstalledState(std::uint32_t programType);
  const InstalledState& installed() const { return installed_; }
  // The welcome page's operations (welcome:: bits) for the status read.
  std::uint32_t offeredOperations(bool isUpgrade) const;
  // Why the previous installation's folder cannot be installed into again;
  // empty when it can.
  std::string previousFolderProblem() const;

  // Raises "AlwaysInstallElevated" until restoreInstallerPolicy or the end
  // of the run.
  void raiseInstallerPolicy();
  void restoreInstallerPolicy();

  // Why "AdditionalPrograms.qpk" beside the running program cannot be read
  // through (the package, the entry and what is wrong); empty when it can.
  std::u16string prerequisitePackageProblem() const;
  // Takes the request and makes the run ready for the worker. Stops at the
  // first step that fails; the request's packageDir and packageSource are
  // filled in either way.
  PreflightResult preflight(const InstallRequest& request, InstallWorkerListener* listener = nullptr);
  const InstallRequest& request() const { return request_; }
  // What made the last preflight fail, beyond its result: the package
  // folder, or the package, entry and cause of a failed unpack.
  const std::u16string& preflightFailureCause() const { return failureCause_; }
  // The cause the last worker gave for its failure; empty when none.
  std::u16string workerFailureCause() const;
  // The next worker run leaves the previous data where it is.
  void skipProfileCopy() { request_.skipProfileCopy = true; }

  // Starts a worker over the request (after the one before it has ended).
  // Its notices go to listener on the worker's thread; ended runs there as
  // the last thing the thread does. False when the thread cannot start.
  bool startWorker(InstallWorkerListener* listener, std::function<void()> ended = {});
  // Returns once the worker's thread has ended; at once without one.
  void waitForWorker();
  // The last worker's result, once it has ended.
  bool workerSucceeded() const;
  // startWorker and waitForWorker.
  WorkerResult runWorker(InstallWorkerListener* listener);
  // What the last worker's conversion of the administration configuration did.
  Orvo::AdminConversion conversion() const;

  // After a successful run: the WS-Discovery services disabled, when the
  // request asks; then the run's changes are committed.
  void afterInstall();
  // Puts back what the run changed so far (also what the destructor does
  // for a run that was not committed); the report says what it did.
  win32::UndoReport undo();
  RunJournal& journal() { return journal_; }
  // The last steps once the person has seen the completion page: the
  // language stored, the status read again and the client started when the
  // product is there, the package folder deleted.
  void finish(const FinishOptions& options);
  // Runs "Uninstall.exe" of the "bin" beside the running program, shown, in
  // the program's folder, and waits for it: it asks the person, so without
  // a limit. What it prints is kept for the person to see.
  RemoveOutcome remove();

 private:
  InstalledProduct sortInstalledProduct() const;
  void beginJournal();
  // The status read again after the installation: whether the product is there.
  bool productInstalledNow() const;

  const BrandProfile& profile_;
  InstalledState installed_;
  InstallRequest request_;
  // Destroyed after the worker, whose changes it may have to undo.
  RunJournal journal_;
  std::unique_ptr<InstallWorkerThread> worker_;
  std::optional<ElevatedInstallGuard> policy_;
  std::u16string failureCause_;
};

}  // namespace setup
