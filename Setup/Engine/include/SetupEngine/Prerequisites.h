// The outside components the suite needs, installed by running their own
// installers: the runtime redistributable (before the suite's packages), the
// .NET Framework 2.0 (on older systems, before the wizard's service page) and
// the DNS service discovery responder (after the client programs). Success
// means the installer could be started and ended within its time limit; what
// it did is judged later by the packages that need it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "SetupEngine/PackageInstallerListener.h"

namespace setup {

// The package that carries the runtime for a component-flag value; only
// whole values choose: the single component Zorla, Tavro, DesktopCamera or
// UpdateService carries its own, anything else "CommonPrograms".
std::u16string_view runtimePackageName(std::uint32_t componentFlags);

// The runtime installer's temporary folder: "Vorn_temp_xdpr" at the root of
// the drive that holds the Windows folder ("C:\Vorn_temp_xdpr").
std::u16string runtimeTempFolder();

// Sends installingPrerequisites, then runs "vcredist_x86.exe" of
// "<packageDir>\<package>\vcredist_x86" hidden, in that folder, unpacking
// into the temporary folder, which is deleted before (and made afresh,
// exclusively, for the installer alone) and after. False when the folder
// cannot be made afresh, the installer cannot be started or overruns its
// limit.
bool installRuntime(std::u16string_view packageDir, std::uint32_t componentFlags,
                    PackageInstallerListener* listener = nullptr);

// The key whose presence tells that the .NET Framework 2.0 is installed.
inline constexpr char16_t DotNetPolicyKey[] = u"SOFTWARE\\Microsoft\\.NETFramework\\Policy\\v2.0";

// True at once when the framework's policy key exists (the installer is not
// even looked for). Otherwise runs "<folder>\<program>" shown, in folder,
// with its quiet-install switches; true when it started and ended within
// its limit.
bool installDotNet(std::u16string_view folder, std::u16string_view program);

// The discovery responder's program (in the Client folder) and the service
// it registers.
inline constexpr char16_t ResponderProgram[] = u"mDNSResponder.exe";
inline constexpr char16_t ResponderService[] = u"Bonjour Service";

// Whether the responder's service is registered, running or not.
bool responderServiceRegistered();

// Runs "<installPath>\Client\mDNSResponder.exe -install" hidden, in the
// install folder, and starts the responder's service when the installer
// left it registered but not running (a service that is not running is
// not installed as far as the product is concerned). False when the program
// is missing, cannot be started or overruns its limit.
bool installResponder(std::u16string_view installPath);

}  // namespace setup
