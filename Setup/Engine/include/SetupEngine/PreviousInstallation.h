// A previous installation of the suite on this machine: where it is (the
// registry's "Path"), which version of each component it recorded, how that
// compares with this installer's own build, and stopping its programs and
// services before the new packages are installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "PlatformWin32/Win32Error.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/PackageInstallerListener.h"

namespace setup {

using win32::DWORD;

// The installation's values: "Path", "ProgramTypes", "<component>Version",
// "VERSION", "<component>VersionCode" (local machine).
inline constexpr char16_t ProductKey[] = u"SOFTWARE\\ZORLA";
// The compatibility-mode settings of programs, one value per program path.
inline constexpr char16_t AppCompatLayersKey[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
// The client's helper window and the message that tells it the client goes.
inline constexpr char16_t ClientCheckerWindow[] = u"Pelk2UClientChecker";
inline constexpr std::uint32_t ClientCheckerMessage = 1231;

// One component's recorded version.
struct VersionRecord {
  std::u16string typeCode;  // at most five characters; empty for the older "VERSION" form
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::uint32_t buildNumber = 0;
  std::int32_t buildLevel = 0;
};

// Codes of compareWithInstalled: the installed component against this installer.
namespace comparison {
inline constexpr int NotInstalled = 0;
inline constexpr int Older = 1;       // upgrade
inline constexpr int Same = 2;        // repair
inline constexpr int Newer = 3;
inline constexpr int OtherType = 4;   // another product type code
inline constexpr int TooOld = 6;      // too old to upgrade, or no type code
}  // namespace comparison

// The level of a build code: 0 when it contains "BETA"; else 1 when it is
// empty or ends in a digit; else the code of a final lower-case letter minus
// 95 ("a" 2, "b" 3, ...); else -1.
std::int32_t buildLevel(std::u16string_view buildCode);

// "MAJOR.MINOR.PATCH": the decimal numbers before the first dot, between the
// first two and after the second; false with fewer than two dots.
bool parseVersionNumbers(std::u16string_view text, VersionRecord& record);

// "TYPE_MAJOR.MINOR.PATCH(BUILD)": false without "_", without "(" after it,
// or without two dots between them. The build number is the number the build
// text starts with; its level is taken from the build text without its last
// character (the closing parenthesis).
bool parseVersionValue(std::u16string_view text, VersionRecord& record);

// Reads "<component>Version", else the older "VERSION" (numbers only, no
// type code). False when neither exists or the text does not parse.
bool readInstalledVersion(std::u16string_view component, VersionRecord& record);

// Whether a version is recorded for the component ("<component>Version", or
// the older "VERSION"), whether it parses or not.
bool versionRecorded(std::u16string_view component);

// The comparison code of the component (see comparison::); false only when
// this installer's own version text cannot be parsed. A component whose
// recorded version is missing or unreadable counts as not installed.
bool compareWithInstalled(std::u16string_view component, const BuildRecord& build, int& code);

// The package folder "<installPath>\Install\<version>(<type code><build code>)".
std::u16string packageFolder(std::u16string_view installPath, const BuildRecord& build);

// Polls (engine limits) while a process named "<program>.exe" (exact name)
// runs, at most polls times; one still there then is terminated. True when
// none runs at the end.
bool waitForExit(std::u16string_view program, unsigned polls);

// Ends a running discovery responder and removes its service, so that the
// new responder registers it afresh: when the responder runs or its service
// is registered, "<clientFolder>\mDNSResponder.exe -remove", waited for,
// then up to 20 polls for the process to end; if it still runs or its
// service is still there, the service "Bonjour Service" is stopped and
// deleted with sc.exe, each waited for. True when neither was there; false
// when the responder runs and its program is missing, or its "-remove"
// could not be started or overran its limit.
bool removeResponder(std::u16string_view clientFolder);

// Stops the previous installation's programs and services for the program
// type about to be installed, after sending stoppingPreviousPrograms. Without
// a "Path" value nothing is read or stopped. With one, the programs of the
// single-product types Zorla, Tavro and DesktopCamera are stopped whether or not their
// version is recorded: the folder is about to receive the same programs.
// False, before anything is stopped or replaced, when a recorded version
// cannot be read (nothing could tell what runs there) or this installer's
// own version does not parse, and when the discovery responder cannot be
// removed; programs that do not stop in time are terminated, not reported.
bool stopPreviousPrograms(DWORD programType, const BuildRecord& build,
                          PackageInstallerListener* listener = nullptr);

}  // namespace setup
