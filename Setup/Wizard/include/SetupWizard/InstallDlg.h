// The wizard host: a minimised, empty window named after the product that
// owns every page, alert and the please-wait box, and drives the whole
// setup from runWizard on the main thread: language, the installation found
// on the machine, the pages, the data checks, the prerequisites, the
// progress page that runs the install worker, completion and the final
// actions. It keeps the Windows Installer elevation policy raised while it
// exists. exitStatus tells how the run ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PlatformDialog/Dialog.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupWizard/InstallMessageBox.h"

namespace Orvo {
class DBInfoManager;
}

namespace setup {

// How a run of the setup ended (the exit status of Install).
namespace exit_status {
inline constexpr int Completed = 0;     // Install, Repair or Remove done
inline constexpr int Alert = 1;         // an alert (or a silent failure) ended it
inline constexpr int Cancelled = 2;     // the user cancelled
inline constexpr int AnotherSetup = 3;  // another setup runs
inline constexpr int NoInterface = 4;   // no dialog backend
}  // namespace exit_status

class InstallDlg : public win32::Dialog {
 public:
  explicit InstallDlg(win32::Window* parent = nullptr);
  ~InstallDlg() override;

  void setWebvaneLaunch(bool on) { webvaneLaunch_ = on; }
  bool webvaneLaunch() const { return webvaneLaunch_; }

  // The whole page flow; returns when the run is over.
  void runWizard();
  int exitStatus() const { return exitStatus_; }

  // The folder holding "bin" (the package files and Uninstall.exe): the
  // program's own folder unless set (tests).
  void setProgramFolder(std::u16string folder) { programFolder_ = std::move(folder); }

 protected:
  win32::BOOL OnInitDialog() override;
  win32::BOOL PreTranslateMessage(const win32::Message& message) override;
  void OnDestroy() override;

 private:
  bool checkExistingInstallation();
  int detectInstalledState();
  bool runPages();
  int showWelcomePage();
  int showFolderPage();
  // Whether an installation's recorded folder can be installed into again;
  // when not, says so (the alert that leads to removal) and returns false.
  bool recordedFolderUsable();
  // Whether "AdditionalPrograms.qpk" can be read through; when not, the
  // unpack alert with the cause, before the folder page.
  bool prerequisitePackageReadable();
  int showConfirmPage();
  bool installPrerequisites();
  void runRemove();
  void finalActions();
  void startClient();
  // An alert of the host: product name as title, one OK button; the run
  // then ends with exit_status::Alert.
  void alert(unsigned headline, const std::u16string& text, int icon);

  bool webvaneLaunch_ = false;
  std::unique_ptr<Orvo::DBInfoManager> catalogue_;
  std::unique_ptr<InstallMessageBox> waitBox_;
  std::uint32_t programType_ = 0x1000;
  ElevatedInstallRecord elevation_;
  bool elevationRaised_ = false;

  std::u16string programFolder_;
  std::u16string oldInstallPath_;
  std::u16string installPath_;
  bool existingInstallation_ = false;
  bool isUpgrade_ = false;
  bool stopWsDiscovery_ = false;
  bool secondOption_ = false;
  std::uint32_t componentFlags_ = 0x10000;
  std::u16string packageDir_;
  int exitStatus_ = exit_status::Cancelled;
};

}  // namespace setup
