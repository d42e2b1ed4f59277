// The notices of the package installer and of the Windows Installer progress
// handler, through which the install engine reports its stages and errors.
// Every operation has an empty default body; the install worker overrides
// them all and forwards them to the wizard. Listeners are called on the
// thread that runs the installation.
#pragma once

#include <cstdint>
#include <string_view>

namespace setup {

// The kinds of packageError. The pages show a text of their own for each;
// PackageDamaged is known to the pages but not sent by the engine, whose
// unpacking failures arrive as InstallFailure::UnpackPackage.
enum class PackageErrorKind : int {
  ServiceManagerVersion = 0,  // the installed service manager's version does not parse
  FileAccess = 1,             // a file or registry write failed
  PackageDamaged = 2,
  StopPrograms = 3,           // the previous programs could not be stopped
  InstallService = 4,         // the window service could not be registered
  MsiPackage = 5,             // a Windows Installer package failed
  Runtime = 8,                // the runtime could not be installed
};

// Progress of the Windows Installer package being installed.
class MsiExternalUIListener {
 public:
  virtual ~MsiExternalUIListener() = default;

  virtual void msiProgressReset(std::int64_t /*base*/, std::int64_t /*position*/) {}
  // Negative when progress runs backwards.
  virtual void msiProgressStep(std::int64_t /*step*/) {}
  virtual void msiProgressStepIt() {}
  virtual void msiProgressDelta(std::int64_t /*delta*/) {}
};

// The package installer's stages and failures.
class PackageInstallerListener : public MsiExternalUIListener {
 public:
  virtual void reservedNotice(int /*value*/) {}
  virtual void statusText(std::u16string_view /*text*/) {}
  // The runtime's installation begins.
  virtual void installingPrerequisites() {}
  // Stopping the previous installation's programs begins.
  virtual void stoppingPreviousPrograms() {}
  virtual void installingPackage(std::u16string_view /*name*/) {}
  // The window service is about to be registered.
  virtual void installingServices() {}
  // A failure of the package installer: its kind, the file, package or
  // registry tag concerned (may be empty) and a code.
  virtual void packageError(PackageErrorKind /*kind*/, std::u16string_view /*name*/, int /*code*/) {}
  // A failure after which the installer goes on (a firewall rule it does
  // not insist on): the same kinds as packageError, and the run continues
  // with further notices. A listener that knows no warnings hears it as a
  // packageError.
  virtual void packageWarning(PackageErrorKind kind, std::u16string_view name, int code) {
    packageError(kind, name, code);
  }
};

}  // namespace setup
