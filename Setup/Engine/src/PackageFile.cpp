#include "SetupEngine/PackageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "PackageNames.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageReader.h"

namespace setup {

std::string PackageError::message(std::u16string_view package) const {
  std::string text = detail::displayName(package) + ": ";
  if (!entry.empty()) text += detail::displayName(entry) + ": ";
  return text + reason;
}

std::string unpackFailure(std::u16string_view sourceFolder, std::u16string_view name, const PackageError& error,
                          std::u16string_view destinationFolder) {
  std::u16string packagePath(sourceFolder);
  if (!packagePath.empty() && packagePath.back() != u'\\' && packagePath.back() != u'/') packagePath += u'\\';
  packagePath += std::u16string(name) + u".qpk";
  // A native folder (the program's own "bin") is shown as the host writes
  // it: "/opt/setup/bin/Tavro.qpk".
  if (packagePath.front() == u'/') std::replace(packagePath.begin(), packagePath.end(), u'\\', u'/');
  std::string text = error.message(packagePath);
  // A full disk shows as a write that found no space: the user is told which
  // drive to make room on.
  const std::string full = std::strerror(ENOSPC);
  const bool hasDrive = destinationFolder.size() >= 2 && destinationFolder[1] == u':';
  if (hasDrive && error.reason.find(full) != std::string::npos) {
    text += "; drive " + win32::narrow(destinationFolder.substr(0, 2)) + " is full";
  }
  return text;
}

bool unpackPackage(std::u16string_view sourceFolder, std::u16string_view destinationFolder, std::u16string_view name,
                   PackageError* error, const UnpackProgress& progress) {
  PackageError local;
  PackageError& failure = error != nullptr ? *error : local;
  failure = PackageError{};
  const std::u16string packagePath = win32::joinPath(sourceFolder, std::u16string(name) + u".qpk");
  const auto fail = [&](std::string reason) {
    if (!reason.empty()) failure = PackageError{u"", std::move(reason)};
    win32::outputDebugStringA("unpackPackage: " + failure.message(packagePath));
    return false;
  };

  // The package name becomes one folder name: it must be a plain name.
  if (name.find(u'\\') != std::u16string_view::npos || !detail::checkEntryPath(name).empty()) {
    return fail("the package name is not a valid folder name");
  }
  if (!win32::isFolder(sourceFolder)) return fail("the source folder does not exist");
  if (!win32::isFolder(destinationFolder)) return fail("the destination folder does not exist");
  PackageReader reader;
  if (progress) reader.setProgress(progress);
  if (!reader.open(packagePath) || !reader.unpack(win32::joinPath(destinationFolder, name))) {
    failure = reader.error();
    return fail({});
  }
  return true;
}

}  // namespace setup
