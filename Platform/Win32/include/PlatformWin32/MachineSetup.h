// Initialisation of the machine: the folders, the [system] defaults of
// machine.ini and the registry content every Windows has (time zones, the
// current zone, the network adapters). It runs by itself when a machine is
// first used and again on request (vxmachine init); either way it only adds
// what is missing and never changes what is there.
#pragma once

#include <string>

namespace win32 {

// Returns false when something could not be written (the rest is still done).
bool initializeMachine();

// The folder the machine is in, or would be created in by its first use,
// without creating anything: a program can tell whether the machine exists
// before it uses it.
std::string machineFolderChoice();

// The registry paths the initialisation fills in.
inline constexpr char16_t TimeZonesKeyPath[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
inline constexpr char16_t TimeZoneInformationKeyPath[] = u"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation";
inline constexpr char16_t TcpipInterfacesKeyPath[] = u"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
// The network adapter class key; an adapter's connection name is the value
// "Name" of "<this>\<adapter>\Connection".
inline constexpr char16_t NetworkClassKeyPath[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

}  // namespace win32
