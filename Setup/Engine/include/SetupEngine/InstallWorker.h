// InstallWorker: one complete installation run for the wizard: the previous
// installation's profile data copied into the new folder, the package files
// of the chosen programs unpacked, the previous version's uninstaller run
// when asked, and the package installer, whose notices and Windows Installer
// progress the worker passes on. The wizard sees one interface, the
// InstallWorkerListener; without one the run proceeds silently.
// InstallWorkerThread runs the worker on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "SetupCore/BrandProfile.h"
#include "SetupEngine/InstallRequest.h"
#include "SetupEngine/InstallWorkerListener.h"
#include "SetupEngine/PackageFile.h"
#include "SetupEngine/PackageInstaller.h"
#include "SetupEngine/PackageInstallerListener.h"
#include "VxFoundation/VxThread.h"
#include "VxSetup/AdministrationServiceSetup.h"

namespace setup {

// The longest path the worker takes: what Windows allows (MAX_PATH, 260
// characters with the terminating zero). The wizard's folder page refuses
// longer install folders; the worker fails with InstallFailure::PackageFolder
// should one reach it anyway.
inline constexpr std::size_t MaxWorkerPathLength = 259;

class InstallWorker : public PackageInstallerListener {
 public:
  // The request's packageDir is where the packages are unpacked; it must
  // exist when the run starts.
  InstallWorker(const InstallRequest& request, const BrandProfile& profile);
  ~InstallWorker() override = default;
  InstallWorker(const InstallWorker&) = delete;
  InstallWorker& operator=(const InstallWorker&) = delete;

  // Set before the run starts, not changed during it.
  void setListener(InstallWorkerListener* listener) { listener_ = listener; }
  // The folder the package files are read from: the request's, else "bin"
  // beside the running program.
  const std::u16string& packageSource() const { return packageSource_; }

  // Runs every stage in order. True after onInstallFinished; false after a
  // failure already reported (onInstallFailed, or onPackageError from the
  // package installer). Nothing is rolled back. The administration service's
  // old configuration is converted in the install folder once the previous
  // programs are stopped: after the profile copy, so that what the copy
  // brought is converted too, and before any package is installed.
  bool installStart();

  // What the conversion of the administration configuration did; nothing
  // to convert until the run reaches it.
  Orvo::AdminConversion conversion() const { return conversion_; }
  // Why the stage reported by onInstallFailed failed, in words for the user
  // (the package file, the entry and what is wrong); empty when the stage
  // names no cause. Set before onInstallFailed, on the worker's thread.
  const std::u16string& failureCause() const { return failureCause_; }

  // PackageInstallerListener: each passed on to the listener, when there is one.
  void msiProgressReset(std::int64_t base, std::int64_t position) override;
  void msiProgressStep(std::int64_t step) override;
  void msiProgressStepIt() override;
  void msiProgressDelta(std::int64_t delta) override;
  void reservedNotice(int value) override;
  void statusText(std::u16string_view text) override;
  void installingPrerequisites() override;
  void stoppingPreviousPrograms() override;
  void installingPackage(std::u16string_view name) override;
  void installingServices() override;
  void packageError(PackageErrorKind kind, std::u16string_view name, int code) override;
  void packageWarning(PackageErrorKind kind, std::u16string_view name, int code) override;

 private:
  bool copyPreviousProfiles();
  bool unpackPackages();
  UnpackProgress unpackProgress();
  bool runPreviousUninstaller();
  void convertProfileData();
  void failed(InstallFailure code);

  const InstallRequest request_;
  PackageInstaller packageInstaller_;
  std::u16string packageSource_;
  InstallWorkerListener* listener_ = nullptr;
  Orvo::AdminConversion conversion_ = Orvo::AdminConversion::NothingToConvert;
  std::u16string failureCause_;
};

// The worker on a thread named "InstallWorkerThread", which runs
// installStart once. The owner starts it with run and waits for it with
// waitForEnd before destroying it.
class InstallWorkerThread : public Orvo::VxThread, public InstallWorker {
 public:
  InstallWorkerThread(const InstallRequest& request, const BrandProfile& profile);

  // installStart's result, once the thread has ended.
  bool succeeded() const { return succeeded_.load(); }

 protected:
  void threadMain() override;

 private:
  std::atomic<bool> succeeded_{false};
};

// "bin" beside the running program (a native path, which the machine takes
// as it is): where the package files lie unless a request names a folder.
std::u16string defaultPackageSource();

// Whether two folders are the same folder as the machine resolves them: the
// same text in another letter case, through "..", or through a link.
bool sameFolder(std::u16string_view a, std::u16string_view b);

// Makes packageDir afresh for a run, its parents as needed: an existing
// folder of that name (or a link in its place, which is removed, not
// followed) goes first with everything in it, so that no file left there
// can be installed. False when it cannot be removed or made.
bool preparePackageFolder(std::u16string_view packageDir);

}  // namespace setup
