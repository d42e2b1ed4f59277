// PackageInstallerMsi: the suite's Windows Installer packages installed
// through the machine's installer, quietly, with a log per package, and the
// installer's progress messages turned into the four progress notices of
// MsiExternalUIListener. While one exists it owns the process-wide installer
// settings (internal UI off, its own progress handler): one at a time, on the
// thread that installs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "PlatformWin32/Win32Error.h"
#include "SetupEngine/PackageInstallerListener.h"

namespace setup {

using win32::DWORD;

// Parses the text of one installer progress message: "1: T 2: A 3: B 4: C",
// fields in order, separated by single blanks. Field 1 is one digit, the
// message type; the others are decimal numbers that fit 64 bits (a package's
// byte count may pass 4 GiB), each ending
// with the text or a blank. Parsing ends after field 2 for types 2 and 3,
// after field 3 for type 1 and after field 4 otherwise; what follows is not
// read. False, leaving fields as they were, for any text that does not have
// this form up to its end point.
bool parseProgressMessage(std::u16string_view text, std::array<std::int64_t, 4>& fields);

class PackageInstallerMsi {
 public:
  // Writes "[BEGIN]PackageInstallerMsi", turns the installer's internal UI
  // off and installs the progress handler, which reports to listener (may be
  // null).
  explicit PackageInstallerMsi(MsiExternalUIListener* listener);
  // Writes "[END] ~PackageInstallerMsi" and removes the handler.
  ~PackageInstallerMsi();
  PackageInstallerMsi(const PackageInstallerMsi&) = delete;
  PackageInstallerMsi& operator=(const PackageInstallerMsi&) = delete;

  // Installs "<packageDir>\<name>\<name>.msi" under installPath. The product
  // an earlier installation of the package recorded under
  // HKLM\SOFTWARE\ZORLA "<name>VersionCode" is removed first, unless it is
  // the package's own product (a repair, installed over itself so that files
  // changed since their installation stay); a removal that fails is only
  // logged. The log is "<installPath>\Install\<name>.log", overwritten: it
  // holds the removal, when there was one, and the installation. Returns the installer's result (0 success), with debug lines
  // naming the package and command line when it is not 0.
  DWORD installMsi(std::u16string_view packageDir, std::u16string_view installPath, std::u16string_view name);

  // The handler's work for one progress message; always 1 (handled).
  int handleProgress(std::u16string_view text);
  // Total 0, progress 0, forward, no script in progress, action data on,
  // message fields 0.
  void resetProgress();

  // The command line of one installation:
  // TARGETDIR="<installPath>" ARPSYSTEMCOMPONENT=1 UILevel=2 MsiLogging=v
  // MsiLogFileLocation="<logFile>", a quote inside a value doubled.
  static std::u16string commandLine(std::u16string_view installPath, std::u16string_view logFile);

 private:
  MsiExternalUIListener* listener_;
  std::array<std::int64_t, 4> fields_{};
  std::int64_t total_ = 0;
  std::int64_t progress_ = 0;
  bool forward_ = true;
  bool scriptInProgress_ = false;
  bool actionData_ = true;
};

}  // namespace setup
