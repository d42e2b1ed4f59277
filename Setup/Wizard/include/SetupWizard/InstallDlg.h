// The wizard host: a minimised, empty window named after the product that
// owns every page, alert and the please-wait box, and drives the whole
// setup from runWizard on the main thread: language, the pages, the alerts
// and their order. The engine's work (the installation found on the
// machine, the data checks, the prerequisites, the install worker behind
// the progress page, the final actions, the removal) is its InstallRun's,
// which keeps the Windows Installer elevation policy raised while the host
// exists. exitStatus tells how the run ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PlatformDialog/Dialog.h"
#include "SetupEngine/Components.h"
#include "SetupEngine/InstallRun.h"
#include "SetupWizard/ExitStatus.h"
#include "SetupWizard/InstallMessageBox.h"

namespace setup {

class InstallDlg : public win32::Dialog {
 public:
  explicit InstallDlg(win32::Window* parent = nullptr);
  ~InstallDlg() override;

  void setWebvaneLaunch(bool on) { webvaneLaunch_ = on; }
  bool webvaneLaunch() const { return webvaneLaunch_; }

  // The whole page flow; returns when the run is over.
  void runWizard();
  ExitStatus exitStatus() const { return exitStatus_; }

 protected:
  win32::BOOL OnInitDialog() override;
  win32::BOOL PreTranslateMessage(const win32::Message& message) override;
  void OnDestroy() override;

 private:
  bool checkExistingInstallation();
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
  // The run's checks and prerequisites before the progress page, with the
  // wait box and their alerts; false when the run ends here.
  bool preflight(int operation);
  void runRemove();
  // An alert of the host: product name as title, one OK button; the run
  // then ends with ExitStatus::Alert.
  void alert(unsigned headline, const std::u16string& text, int icon);

  bool webvaneLaunch_ = false;
  std::unique_ptr<InstallMessageBox> waitBox_;
  std::unique_ptr<InstallRun> run_;
  std::uint32_t programType_ = program_type::Tavro;

  // What the pages gathered; handed to the run by preflight.
  InstallRequest request_;
  bool existingInstallation_ = false;
  bool isUpgrade_ = false;
  ExitStatus exitStatus_ = ExitStatus::Cancelled;
};

}  // namespace setup
