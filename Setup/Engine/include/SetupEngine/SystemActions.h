// The installer's system-level actions besides Windows Installer: the window
// service and other services through the service control manager and the
// system's tools, firewall exceptions for the installed programs through
// "netsh.exe", and access to the folders where the suite keeps its data
// through "CACLS.exe". The system tools are run by their full path in the
// machine's System32; a tool that cannot be started is a failure with a
// debug line. Every call blocks its thread for at most its limit
// (EngineLimits.h).
#pragma once

#include <string_view>

#include "PlatformWin32/Win32Error.h"
#include "SetupEngine/PackageInstallerListener.h"

namespace setup {

using win32::DWORD;

// stopService's result for a service that did not stop in time.
inline constexpr DWORD ServiceLeftRunning = 5;

// Sends installingServices, then creates the service "VxService" for
// "<installPath>\Server\VxWindowService.exe". 2 when that program is missing
// (the manager is not touched), else createService's result.
DWORD registerWindowService(std::u16string_view installPath, PackageInstallerListener* listener = nullptr);

// Creates an own-process, interactive, automatically started service with
// normal error control whose display name is its name and whose binary path
// is the quoted program path. 0 or the Win32 error.
DWORD createService(std::u16string_view serviceName, std::u16string_view programPath);

// Asks the service to stop and polls its state (a tenth of its wait hint,
// within the engine's bounds) until it is stopped. 0 when it is stopped (at
// once, without a stop request, when it already was), ServiceLeftRunning
// when it is still not stopped after the limit or a query fails, the Win32
// error when the service cannot be opened, queried or sent the request.
DWORD stopService(std::u16string_view serviceName);

// Marks the service for deletion. 0 or the Win32 error.
DWORD deleteService(std::u16string_view serviceName);

// Runs "net stop <name> /y", then "sc config <name> start= disabled", shown,
// each waited for. The start error of either tool, else 0 (the tools' exit
// codes are not examined); WAIT_TIMEOUT when one overran its limit.
DWORD disableService(std::u16string_view serviceName);

// Adds an inbound allow rule for the program through netsh: the
// "advfirewall" form on Windows 7 and later, the older "firewall add
// allowedprogram" form before. netsh runs hidden in workingFolder at high
// priority; with wait set it is waited for. False when netsh cannot be
// started (or, waited for, overruns its limit); its exit code is not
// examined.
bool addFirewallRule(std::u16string_view programPath, std::u16string_view ruleName,
                     std::u16string_view workingFolder, bool wait);

// The rule for "<folder>\<programName>.exe", named programName, waited for.
// On failure sends packageError kind 1 with the program name and the error.
bool allowProgram(std::u16string_view folder, std::u16string_view programName,
                  PackageInstallerListener* listener = nullptr);

// Gives everyone full access to the folders where the suite's programs keep
// their data, "<folder>\Client\profile" and "<folder>\Server\profile"
// (created when missing), with "CACLS.exe <folder> /T /E /P Everyone:F", each
// waited for; the programs themselves keep the installing account's rights.
// A failure is recorded in the debug output.
void grantEveryoneFullAccess(std::u16string_view folder);

}  // namespace setup
