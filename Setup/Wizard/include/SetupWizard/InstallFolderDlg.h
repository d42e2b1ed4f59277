// The folder page: where the product goes. The folder must be a usable
// Windows folder that can be made and written here (newFolderProblem, whose
// cause the refusal shows below its text) on a drive with more free space
// than the chosen components need; with an existing installation it is fixed to
// that installation's folder, which the host has found usable, and only
// its drive's space is checked. A typed folder is taken in its normal form
// (normalizeInstallFolder). The disk space dialog lists every drive with its
// size, free space, the requirement and what would remain.
// Answers: [Folder] path = <folder>; [DiskSpace] button = close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SetupEngine/InstallFolder.h"
#include "SetupWizard/BaseInstallDlg.h"

namespace setup {

// The space the components C need when I are installed already, in bytes.
std::uint64_t requiredBytes(std::uint32_t componentFlags, std::uint32_t installedComponents);

// One drive as the disk pages see it.
struct DiskInfo {
  std::u16string name;  // "C:"
  int driveType = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
};
// Every logical drive of the machine, A: upwards; failing queries give 0.
std::vector<DiskInfo> enumerateDrives();


// "%I64dMB" up to 1 GiB, else "%.1fGB" (the requirement's message form).
std::u16string requirementText(std::uint64_t bytes, bool asMessage);

class InstallFolderDlg : public BaseInstallDlg {
 public:
  InstallFolderDlg(bool existingInstallation, std::u16string_view initialFolder, std::uint32_t programType,
                   std::uint32_t componentFlags, std::uint32_t installedComponents, win32::Window* parent = nullptr);

  // After Next, the folder to install into; after Back, the folder as the
  // page showed it (unchecked), for the page to show again.
  const std::u16string& chosenFolder() const { return chosenFolder_; }

 protected:
  win32::BOOL OnInitDialog() override;
  void onNext() override;
  void onBack() override;

 private:
  void onBrowse();
  void onDiskUsage();

  bool existingInstallation_;
  std::u16string initialFolder_;
  std::u16string chosenFolder_;
  std::uint32_t programType_;
  std::uint32_t componentFlags_;
  std::uint32_t installedComponents_;
};

class DiskSpaceDlg : public win32::Dialog {
 public:
  DiskSpaceDlg(std::uint32_t programType, std::uint32_t componentFlags, std::uint32_t installedComponents,
               win32::Window* parent = nullptr);
  void setSelectedDrive(std::u16string drive) { selectedDrive_ = std::move(drive); }

 protected:
  win32::BOOL OnInitDialog() override;

 private:
  std::uint32_t programType_;
  std::uint32_t componentFlags_;
  std::uint32_t installedComponents_;
  std::u16string selectedDrive_;
};

// The disk columns: "%.1fGB" above 1 GiB, "%I64dKB" up to 1 MiB, else
// "%I64dMB", the unit chosen by unitBytes and applied to value.
std::u16string diskSizeText(std::int64_t value, std::uint64_t unitBytes);

}  // namespace setup
