#include "SetupWizard/InstallFolderDlg.h"

#include <algorithm>
#include <array>
#include <cinttypes>

#include "PlatformDialog/FolderBrowser.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupEngine/Components.h"
#include "SetupEngine/InstallFolder.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupWizard/AlertDlg.h"
#include "SetupWizard/WizardResources.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;
using Orvo::VxString;

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;

// Upper case of the folder text as the page compares drives.
std::u16string upperCopy(std::u16string_view text) {
  VxString copy{std::u16string(text)};
  copy.toUpper();
  return copy.str();
}

// "C:" of "c:\Tavro"; empty when the text has no colon.
std::u16string selectedDrive(std::u16string_view text) {
  const std::u16string upper = upperCopy(text);
  const std::size_t colon = upper.find(u':');
  if (colon == std::u16string::npos) return {};
  return upper.substr(0, colon + 1);
}

}  // namespace

std::uint64_t requiredBytes(std::uint32_t c, std::uint32_t i) {
  if (c == component::Zorla) return i == c ? 0 : 10 * GiB;
  if (c == component::UpdateService) return i == c ? 0 : 5 * GiB;
  if (c == component::Tavro) return i == c ? 0 : 512 * MiB;
  // Each service not yet installed, and every program of the Client folder
  // whether installed or not. The rule knows the components the status knows.
  std::uint64_t bytes = 0;
  for (const Component& k : Components) {
    if ((c & k.bit) == 0 || !k.status) continue;
    if (k.folder == ComponentFolder::Client) bytes += 350 * MiB;
    else if (k.service && (i & k.bit) == 0) bytes += 5 * GiB;
  }
  return bytes;
}

std::vector<DiskInfo> enumerateDrives() {
  std::vector<std::u16string> names;
  const DWORD mask = getLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if (mask & (1u << bit)) names.push_back(std::u16string(1, static_cast<char16_t>(u'A' + bit)) + u":");
  }
  std::vector<DiskInfo> drives;
  for (const std::u16string& name : names) {
    DiskInfo info;
    info.name = name;
    info.driveType = static_cast<int>(getDriveType(name + u"\\"));
    std::uint64_t available = 0;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    if (getDiskFreeSpaceEx(name + u"\\", &available, &total, &free)) {
      constexpr std::uint64_t SignedMax = 0x7FFFFFFFFFFFFFFFull;
      info.totalBytes = total > SignedMax ? 0 : total;
      info.freeBytes = free > SignedMax ? 0 : free;
    }
    drives.push_back(info);
  }
  return drives;
}

std::u16string requirementText(std::uint64_t bytes, bool asMessage) {
  if (bytes <= GiB) {
    const auto mb = static_cast<std::int64_t>(bytes / MiB);
    return VxString::formatted(asMessage ? messageText(2998) : u"%I64dMB", mb).str();
  }
  const double gb = static_cast<double>(bytes) / static_cast<double>(GiB);
  return VxString::formatted(asMessage ? messageText(2997) : u"%.1fGB", gb).str();
}

std::u16string diskSizeText(std::int64_t value, std::uint64_t unitBytes) {
  if (unitBytes > GiB) {
    return VxString::formatted(u"%.1fGB", static_cast<double>(value) / static_cast<double>(GiB)).str();
  }
  if (unitBytes <= MiB) return VxString::formatted(u"%I64dKB", value / static_cast<std::int64_t>(KiB)).str();
  return VxString::formatted(u"%I64dMB", value / static_cast<std::int64_t>(MiB)).str();
}

// ---- the folder page ----

InstallFolderDlg::InstallFolderDlg(bool existingInstallation, std::u16string_view initialFolder,
                                   std::uint32_t programType, std::uint32_t componentFlags,
                                   std::uint32_t installedComponents, Window* parent)
    : BaseInstallDlg(FolderTemplate, parent),
      existingInstallation_(existingInstallation),
      initialFolder_(initialFolder),
      programType_(programType),
      componentFlags_(componentFlags),
      installedComponents_(installedComponents) {
  setAnswerName("Folder");
  bindTextAnswer("path", IdcFolderEdit);
  messageMap().onCommand(IdcBrowse, [this] { onBrowse(); });
  messageMap().onCommand(IdcDiskUsage, [this] { onDiskUsage(); });
}

BOOL InstallFolderDlg::OnInitDialog() {
  BaseInstallDlg::OnInitDialog();
  item(IdcTitle).setWindowText(messageText(3005));
  item(IdcMessage).setWindowText(VxString::formatted(messageText(2999), caption_).str());
  item(IdcFolderHint).setWindowText(VxString::formatted(messageText(3000), caption_).str());
  std::u16string folder = initialFolder_;
  if (folder.empty()) folder = u"C:\\" + caption_;
  item(IdcFolderLabel).setWindowText(messageText(3001));
  item(IdcBrowse).setWindowText(messageText(3002));
  item(IdcDiskUsage).setWindowText(messageText(3003));
  if (existingInstallation_) {
    item(IdcFolderEdit).enableWindow(false);
    item(IdcBrowse).enableWindow(false);
  }
  if (brandProfile().edition() == 7) item(IdcDiskUsage).showWindow(SW_HIDE);
  item(IdcFolderEdit).setWindowText(folder);
  return false;
}

void InstallFolderDlg::onBrowse() {
  const std::optional<std::u16string> picked = browseForFolder(this, item(IdcFolderEdit).windowText());
  if (!picked || picked->empty()) return;
  chosenFolder_ = *picked;
  item(IdcFolderEdit).setWindowText(chosenFolder_);
}

void InstallFolderDlg::onNext() {
  // An installation's folder is fixed: the host made sure it can be used,
  // whatever a later rule for new folders says. A typed folder is put in its
  // one form before anything looks at it, and shown so.
  const std::u16string text = existingInstallation_ ? normalizeInstallFolder(initialFolder_)
                                                    : normalizeInstallFolder(item(IdcFolderEdit).windowText());
  if (text != item(IdcFolderEdit).windowText()) item(IdcFolderEdit).setWindowText(text);
  const std::u16string title(brandProfile().productDisplayName());
  // A folder Windows could not use, that would lead the engine's command
  // lines and file operations astray, or that cannot be made and written
  // here is refused before its drive's space is looked at. The alert's text
  // is general; the line below it names what is wrong with this folder.
  if (!existingInstallation_) {
    if (const std::string problem = newFolderProblem(text); !problem.empty()) {
      const std::u16string cause = u"\"" + text + u"\": " + widen(problem);
      outputDebugString(u"[FOLDER] refused " + cause);
      showAlert(title, messageText(3940), VxString::formatted(messageText(3941), caption_).str() + u"\r\n" + cause,
                AlertError, messageText(282), u"", u"", 0, alertSection(3940));
      return;
    }
  }
  const std::u16string drive = selectedDrive(text);
  const std::uint64_t required = requiredBytes(componentFlags_, installedComponents_);
  bool passed = false;
  if (!drive.empty()) {
    for (const DiskInfo& info : enumerateDrives()) {
      if (info.name == drive && info.freeBytes > required) passed = true;
    }
  }
  if (!passed) {
    showAlert(title, messageText(3004), requirementText(required, true), AlertError, messageText(282), u"", u"", 0,
              alertSection(3004));
    return;
  }
  chosenFolder_ = text;
  BaseInstallDlg::onNext();
}

void InstallFolderDlg::onBack() {
  chosenFolder_ = normalizeInstallFolder(item(IdcFolderEdit).windowText());
  BaseInstallDlg::onBack();
}

void InstallFolderDlg::onDiskUsage() {
  DiskSpaceDlg dialog(programType_, componentFlags_, installedComponents_, this);
  chosenFolder_ = item(IdcFolderEdit).windowText();
  const std::u16string drive = selectedDrive(chosenFolder_);
  if (drive.empty()) return;
  dialog.setSelectedDrive(drive);
  dialog.DoModal();
}

// ---- the disk space dialog ----

DiskSpaceDlg::DiskSpaceDlg(std::uint32_t programType, std::uint32_t componentFlags,
                           std::uint32_t installedComponents, Window* parent)
    : Dialog(DiskSpaceTemplate, parent),
      programType_(programType),
      componentFlags_(componentFlags),
      installedComponents_(installedComponents) {
  setAnswerName("DiskSpace");
  bindButtonAnswers({{"close", IDOK}});
}

BOOL DiskSpaceDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  setIcon(resourceName(130), false);
  ListViewControl list(this, IdcDriveList);
  ImageList images;
  images.addBitmap("IDB_DRIVE", 0xFF00FF);
  list.setImageList(images);
  const std::u16string caption = pageCaption();
  setWindowText(VxString::formatted(messageText(2992), caption).str());
  item(IdcDiskText).setWindowText(VxString::formatted(messageText(2993), caption).str());
  item(IDOK).setWindowText(messageText(65));
  list.insertColumn(0, messageText(1698), LVCFMT_RIGHT, 80);
  list.insertColumn(1, messageText(2995), LVCFMT_RIGHT, 90);
  list.insertColumn(2, messageText(2996), LVCFMT_RIGHT, 90);
  list.insertColumn(3, messageText(2994), LVCFMT_RIGHT, 90);
  list.insertColumn(4, messageText(2991), LVCFMT_RIGHT, 90);

  int row = 0;
  for (const DiskInfo& drive : enumerateDrives()) {
    const int image = drive.driveType == 3 ? 0 : drive.driveType == 4 ? 2 : 1;
    list.insertItem(row, drive.name, image);
    std::uint64_t required = 0;
    std::u16string requiredText = u"0KB";
    // The requirement the folder page holds the drive to, so that the two
    // never disagree (a fixed 260MB for the family and Tavro program types
    // once showed here while Next asked for 512MB).
    if (drive.name == selectedDrive_) {
      required = requiredBytes(componentFlags_, installedComponents_);
      requiredText = requirementText(required, false);
    }
    list.setItemText(row, 1, diskSizeText(static_cast<std::int64_t>(drive.totalBytes), drive.totalBytes));
    list.setItemText(row, 2, diskSizeText(static_cast<std::int64_t>(drive.freeBytes), drive.freeBytes));
    list.setItemText(row, 3, requiredText);
    const auto after = static_cast<std::int64_t>(drive.freeBytes) - static_cast<std::int64_t>(required);
    list.setItemText(row, 4, diskSizeText(after, drive.freeBytes));
    ++row;
  }
  return true;
}

}  // namespace setup
