// The machine's Windows Installer: installs a package database (see
// docs/msi-package.md) under TARGETDIR, records the product so that it can be
// removed by its code, writes a log and reports progress to an external
// handler. One installation or removal runs at a time on the whole machine.
// The calls are process-wide, as Windows Installer's are: the handler, the
// log settings and the UI level apply to every later call of the process.
#pragma once

#include <string>
#include <string_view>

#include "PlatformInstaller/MsiErrors.h"
#include "PlatformWin32/WinUser.h"
#include "PlatformWin32/WindowStation.h"

namespace win32 {

// Internal UI levels. The machine has no installer UI of its own, so the
// level is only remembered; INSTALLUILEVEL_NONE is what callers ask for.
inline constexpr unsigned INSTALLUILEVEL_NOCHANGE = 0;
inline constexpr unsigned INSTALLUILEVEL_DEFAULT = 1;
inline constexpr unsigned INSTALLUILEVEL_NONE = 2;
inline constexpr unsigned INSTALLUILEVEL_BASIC = 3;
inline constexpr unsigned INSTALLUILEVEL_REDUCED = 4;
inline constexpr unsigned INSTALLUILEVEL_FULL = 5;

// Message types: the type sits in the top byte of the handler's messageType.
// A handler receives a type only when its filter has the bit
// 1 << (type >> 24) set (e.g. 0x400 for progress).
inline constexpr unsigned INSTALLMESSAGE_FATALEXIT = 0x00000000;
inline constexpr unsigned INSTALLMESSAGE_ERROR = 0x01000000;
inline constexpr unsigned INSTALLMESSAGE_WARNING = 0x02000000;
inline constexpr unsigned INSTALLMESSAGE_INFO = 0x04000000;
inline constexpr unsigned INSTALLMESSAGE_ACTIONSTART = 0x08000000;
inline constexpr unsigned INSTALLMESSAGE_PROGRESS = 0x0A000000;

inline constexpr DWORD INSTALLLOGMODE_FATALEXIT = 1u << (INSTALLMESSAGE_FATALEXIT >> 24);
inline constexpr DWORD INSTALLLOGMODE_ERROR = 1u << (INSTALLMESSAGE_ERROR >> 24);
inline constexpr DWORD INSTALLLOGMODE_WARNING = 1u << (INSTALLMESSAGE_WARNING >> 24);
inline constexpr DWORD INSTALLLOGMODE_INFO = 1u << (INSTALLMESSAGE_INFO >> 24);
inline constexpr DWORD INSTALLLOGMODE_ACTIONSTART = 1u << (INSTALLMESSAGE_ACTIONSTART >> 24);
inline constexpr DWORD INSTALLLOGMODE_PROGRESS = 1u << (INSTALLMESSAGE_PROGRESS >> 24);
inline constexpr DWORD INSTALLLOGMODE_VERBOSE = 0x1000;

inline constexpr DWORD INSTALLLOGATTRIBUTES_APPEND = 0x1;
inline constexpr DWORD INSTALLLOGATTRIBUTES_FLUSHEACHLINE = 0x2;

inline constexpr int INSTALLLEVEL_DEFAULT = 0;
inline constexpr int INSTALLLEVEL_MINIMUM = 1;
inline constexpr int INSTALLLEVEL_MAXIMUM = 0xFFFF;

inline constexpr int INSTALLSTATE_ABSENT = 2;
inline constexpr int INSTALLSTATE_LOCAL = 3;
inline constexpr int INSTALLSTATE_DEFAULT = 5;

// Handler answers (WinUser.h): IDCANCEL or IDABORT stop the installation
// with ERROR_INSTALL_USEREXIT; any other answer lets it go on.

// External UI handler: called on the installing thread with the message type
// and its text (a zero-terminated string valid for the call only).
using INSTALLUI_HANDLER = int (*)(void* context, unsigned messageType, const char16_t* message);

// Sets the internal UI level (INSTALLUILEVEL_NOCHANGE keeps it); returns the
// previous level. window, when given, receives 0: there is no owner window.
unsigned msiSetInternalUI(unsigned level, HWND* window);

// Installs handler (null removes it) for the message types selected by
// filter, with context passed back on every call; returns the previous handler.
INSTALLUI_HANDLER msiSetExternalUI(INSTALLUI_HANDLER handler, DWORD filter, void* context);

// Logs every later installation and removal to logFile (a Windows path; empty
// stops logging). Errors, warnings and the result line are always written;
// the engine's steps (properties, files, registry values) only with
// INSTALLLOGMODE_VERBOSE in mode or MsiLogging=v on the command line. Without
// INSTALLLOGATTRIBUTES_APPEND the file is overwritten by each installation.
// Returns ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for unknown attributes.
DWORD msiEnableLog(DWORD mode, std::u16string_view logFile, DWORD attributes);

// Installs the package (a Windows path) with the properties of commandLine:
// NAME=value and NAME="quoted value" pairs ("" inside quotes is a quote).
// TARGETDIR is required and must be an absolute path on one of the machine's
// drives ("C:\Product"); the files never go through a symbolic link, and a
// link in the way fails the installation (1603). Installing a product that
// is installed already installs it again in place. Files written before a
// failure stay where they are, but a failed installation never registers the
// product.
DWORD msiInstallProduct(std::u16string_view packagePath, std::u16string_view commandLine);

// This machine's own setting, process-wide like the others: whether the
// files a package keeps beside itself (a package laid out to be unpacked and
// installed) may be moved into place instead of copied. Moving leaves the
// package's folder without them, so only a caller that unpacked the package
// for this one installation turns it on. Off by default.
void msiSetMoveSourceFiles(bool move);

// Changes an installed product; the only change offered is removal
// (INSTALLSTATE_ABSENT), which takes away the files, folders and registry
// values the product's installations recorded. level is accepted and ignored.
DWORD msiConfigureProduct(std::u16string_view productCode, int level, int state);

// Why the latest installation or removal of this process failed, in one line
// naming what was wrong (the first error its log holds); empty after a success.
std::string msiLastErrorReason();

// Reads the ProductCode of a package file into productCode, as the package
// states it. ERROR_INSTALL_PACKAGE_OPEN_FAILED or _INVALID as for an
// installation.
DWORD msiGetPackageProductCode(std::u16string_view packagePath, std::u16string& productCode);

}  // namespace win32
