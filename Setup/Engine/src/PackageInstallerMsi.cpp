#include "SetupEngine/PackageInstallerMsi.h"

#include <charconv>
#include <string>

#include "PlatformInstaller/Msi.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupUtil/RegistryUtil.h"

namespace setup {

using win32::joinPath;

namespace {

// Log modes of every installation: fatal exits, errors and warnings.
constexpr DWORD LogModes = win32::INSTALLLOGMODE_FATALEXIT | win32::INSTALLLOGMODE_ERROR |
                           win32::INSTALLLOGMODE_WARNING;

std::u16string number(long long value) { return win32::widen(std::to_string(value)); }

void debugLine(std::u16string_view text) { win32::outputDebugString(text); }

// A value between quotes on the installer's command line, where a quote is
// written twice.
std::u16string quotedValue(std::u16string_view value) {
  std::u16string out = u"\"";
  for (char16_t c : value) {
    out += c;
    if (c == u'"') out += u'"';
  }
  return out + u"\"";
}

int progressHandler(void* context, unsigned messageType, const char16_t* message) {
  if ((messageType & 0xFF000000u) != win32::INSTALLMESSAGE_PROGRESS || message == nullptr) return 0;
  return static_cast<PackageInstallerMsi*>(context)->handleProgress(message);
}

// Reads one "N: value" field at text[pos], N being the expected field
// number, and moves pos past it.
bool readField(std::u16string_view text, std::size_t& pos, int fieldNumber, bool digitOnly, std::int64_t& value) {
  if (fieldNumber > 1) {
    if (pos >= text.size() || text[pos] != u' ') return false;
    ++pos;
  }
  if (text.size() - pos < 3 || text[pos] != u'0' + fieldNumber || text[pos + 1] != u':' || text[pos + 2] != u' ')
    return false;
  pos += 3;
  const auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
  std::string digits;
  if (digitOnly) {
    if (!isDigit(pos)) return false;
    digits += static_cast<char>(text[pos++]);
  } else {
    if (pos < text.size() && text[pos] == u'-') digits += static_cast<char>(text[pos++]);
    while (isDigit(pos)) digits += static_cast<char>(text[pos++]);
  }
  // A field ends with the text or with the blank before the next one.
  if (pos < text.size() && text[pos] != u' ') return false;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

}  // namespace

bool parseProgressMessage(std::u16string_view text, std::array<std::int64_t, 4>& fields) {
  std::array<std::int64_t, 4> parsed = fields;
  std::size_t pos = 0;
  if (!readField(text, pos, 1, true, parsed[0])) return false;
  const int last = parsed[0] == 2 || parsed[0] == 3 ? 2 : parsed[0] == 1 ? 3 : 4;
  for (int n = 2; n <= last; ++n) {
    if (!readField(text, pos, n, false, parsed[static_cast<std::size_t>(n) - 1])) return false;
  }
  fields = parsed;
  return true;
}

PackageInstallerMsi::PackageInstallerMsi(MsiExternalUIListener* listener) : listener_(listener) {
  debugLine(u"[BEGIN]PackageInstallerMsi");
  resetProgress();
  win32::HWND window = 0;
  win32::msiSetInternalUI(win32::INSTALLUILEVEL_NONE, &window);
  win32::msiSetExternalUI(&progressHandler, win32::INSTALLLOGMODE_PROGRESS, this);
  // The packages were unpacked for this run alone (the package folder is
  // deleted after it): their files are moved into place, not copied.
  win32::msiSetMoveSourceFiles(true);
}

PackageInstallerMsi::~PackageInstallerMsi() {
  debugLine(u"[END] ~PackageInstallerMsi");
  win32::msiSetExternalUI(nullptr, 0, nullptr);
  win32::msiSetMoveSourceFiles(false);
}

void PackageInstallerMsi::resetProgress() {
  total_ = 0;
  progress_ = 0;
  forward_ = true;
  scriptInProgress_ = false;
  actionData_ = true;
  fields_ = {0, 0, 0, 0};
}

int PackageInstallerMsi::handleProgress(std::u16string_view text) {
  if (!parseProgressMessage(text, fields_)) return 1;
  switch (fields_[0]) {
    case 0: {  // reset: the range of what follows and its direction
      total_ = fields_[1];
      forward_ = fields_[2] == 0;
      progress_ = forward_ ? 0 : total_;
      const std::int64_t position = scriptInProgress_ ? total_ : progress_;
      if (listener_ != nullptr) listener_->msiProgressReset(0, position);
      scriptInProgress_ = fields_[3] == 1;
      break;
    }
    case 1:  // action info: whether each action reports a step of its own
      if (fields_[2] != 0) {
        if (listener_ != nullptr) listener_->msiProgressStep(forward_ ? fields_[1] : -fields_[1]);
        actionData_ = true;
      } else {
        actionData_ = false;
      }
      break;
    case 2:  // a report of work done; nothing to measure it against before a reset
      if (total_ != 0 && listener_ != nullptr) listener_->msiProgressDelta(forward_ ? fields_[1] : -fields_[1]);
      break;
    default:
      break;
  }
  return 1;
}

std::u16string PackageInstallerMsi::commandLine(std::u16string_view installPath, std::u16string_view logFile) {
  return u"TARGETDIR=" + quotedValue(installPath) + u" ARPSYSTEMCOMPONENT=1 UILevel=2 MsiLogging=v " +
         u"MsiLogFileLocation=" + quotedValue(logFile);
}

DWORD PackageInstallerMsi::installMsi(std::u16string_view packageDir, std::u16string_view installPath,
                                      std::u16string_view name) {
  std::u16string productCode;
  readMachineString(ProductKey, std::u16string(name) + u"VersionCode", productCode);
  const std::u16string logFile = joinPath(joinPath(installPath, u"Install"), std::u16string(name) + u".log");
  const std::u16string package = joinPath(joinPath(packageDir, name), std::u16string(name) + u".msi");
  // The same product again (a repair) is installed over itself, which leaves
  // the files changed since they were installed as they are; removing it
  // first would put them aside as a new version does.
  std::u16string packageCode;
  const bool sameProduct = !productCode.empty() && win32::msiGetPackageProductCode(package, packageCode) == 0 &&
                           win32::equalNoCase(packageCode, productCode);
  const bool removing = !productCode.empty() && !sameProduct;
  if (removing) {
    resetProgress();
    // Logged in the package's log, which names the files the removal keeps.
    win32::msiEnableLog(LogModes, logFile, 0);
    const DWORD removed =
        win32::msiConfigureProduct(productCode, win32::INSTALLLEVEL_MAXIMUM, win32::INSTALLSTATE_ABSENT);
    if (removed != 0) {
      debugLine(u"[MSI] Uninstall and package = " + std::u16string(name) + u"\n");
      debugLine(u"[MSI] Uninstall Component = " + productCode);
      debugLine(u"[MSI] Uninstall error code = " + number(removed) + u"\n");
    }
  }
  resetProgress();

  win32::msiEnableLog(LogModes, logFile, removing ? win32::INSTALLLOGATTRIBUTES_APPEND : 0);
  const std::u16string command = commandLine(installPath, logFile);
  const DWORD result = win32::msiInstallProduct(package, command);
  if (result != 0) {
    debugLine(u"[MSI] package = " + std::u16string(name) + u"\n");
    debugLine(u"[MSI] cmd = " + command + u"\n");
    debugLine(u"[MSI] error code = " + number(result) + u"\n");
  }
  return result;
}

}  // namespace setup
