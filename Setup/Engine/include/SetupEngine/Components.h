// The suite's components and program types, listed once. A component is one
// package of the suite, named by a bit of the component flags; a program type
// is the one-per-run value that picks the shape of an installation. The
// installation status, the package lists, the disk-space rule of the folder
// page and the step count of the progress page all read the table below, so
// a component added or changed here reaches every one of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace setup {

// The component bits.
namespace component {
inline constexpr std::uint32_t Zorla = 0x1;
inline constexpr std::uint32_t AdministrationService = 0x2;
inline constexpr std::uint32_t RecordingService = 0x4;
inline constexpr std::uint32_t ZorlaClient = 0x8;
inline constexpr std::uint32_t MonitoringService = 0x10;
inline constexpr std::uint32_t FederationService = 0x20;
inline constexpr std::uint32_t BackupService = 0x40;
inline constexpr std::uint32_t StreamingService = 0x80;
inline constexpr std::uint32_t AdminFailoverService = 0x100;
inline constexpr std::uint32_t RecordingFailoverService = 0x200;
inline constexpr std::uint32_t RecordingRedundantService = 0x400;
inline constexpr std::uint32_t UpdateService = 0x800;
inline constexpr std::uint32_t MonitoringFailoverService = 0x1000;
inline constexpr std::uint32_t VideoAnalyticsService = 0x2000;
inline constexpr std::uint32_t VideoWallService = 0x4000;
inline constexpr std::uint32_t VideoWallAgent = 0x8000;
inline constexpr std::uint32_t Tavro = 0x10000;
inline constexpr std::uint32_t VideoWallFailoverService = 0x20000;
inline constexpr std::uint32_t DesktopCamera = 0x80000;
// Every bit: the components of program type All.
inline constexpr std::uint32_t All = 0xFFFFFFFFu;
}  // namespace component

// The program types. The single-product types (Zorla, UpdateService,
// VideoWallAgent, Tavro, DesktopCamera) have an installation shape of their
// own; every other value takes the general path of the service and client
// components. The installation status maps each type to its components
// (InstallStatus::buildTypeTable).
namespace program_type {
inline constexpr std::uint32_t All = 0x0;
inline constexpr std::uint32_t Zorla = 0x1;
inline constexpr std::uint32_t Server = 0x2;
inline constexpr std::uint32_t Federation = 0x4;
inline constexpr std::uint32_t Backup = 0x8;
inline constexpr std::uint32_t AdminFailover = 0x10;
inline constexpr std::uint32_t RecordingFailover = 0x20;
inline constexpr std::uint32_t RecordingRedundant = 0x40;
inline constexpr std::uint32_t UpdateService = 0x80;
inline constexpr std::uint32_t MonitoringFailover = 0x100;
// Recorded in "ProgramTypes" as Server.
inline constexpr std::uint32_t Streaming = 0x200;
inline constexpr std::uint32_t VideoWallService = 0x400;
inline constexpr std::uint32_t VideoWallAgent = 0x800;
inline constexpr std::uint32_t Tavro = 0x1000;
inline constexpr std::uint32_t DesktopCamera = 0x8000;
}  // namespace program_type

// Where a component's own program lies under the install folder.
enum class ComponentFolder {
  None,    // a whole product of its own program type: no single program of its own
  Server,  // "<install path>\Server"
  Client,  // "<install path>\Client"
};

// One component.
struct Component {
  std::uint32_t bit;
  // The package file and Windows Installer package ("<package>.qpk"), and the
  // name its version is recorded under ("<package>Version").
  std::u16string_view package;
  // The program its firewall rule names, without ".exe"; empty for a whole
  // product, whose rules its own program type lists.
  std::u16string_view program;
  ComponentFolder folder;
  // A service of the service manager: it needs the package "ServiceManager".
  bool service;
  // Its state is kept in the installation status (and it counts in the
  // disk-space rule and the progress steps, which know the same components).
  bool status;
};

// The components in the suite's order: the order in which the installation
// status asks for the packages' states, and in which the general path
// unpacks and installs the chosen ones. Code that wants bit order walks the
// bits (forEachComponentByBit).
inline constexpr Component Components[] = {
    {component::Zorla, u"Zorla", u"", ComponentFolder::None, false, true},
    {component::AdministrationService, u"AdministrationService", u"AdministrationService", ComponentFolder::Server,
     true, true},
    {component::RecordingService, u"RecordingService", u"RecordingService", ComponentFolder::Server, true, true},
    {component::MonitoringService, u"MonitoringService", u"MonitoringService", ComponentFolder::Server, true, true},
    {component::ZorlaClient, u"ZorlaClient", u"VxClient", ComponentFolder::Client, false, true},
    {component::FederationService, u"FederationService", u"FederationService", ComponentFolder::Server, true, true},
    {component::BackupService, u"BackupService", u"BackupService", ComponentFolder::Server, true, true},
    {component::StreamingService, u"StreamingService", u"StreamingService", ComponentFolder::Server, true, true},
    {component::AdminFailoverService, u"AdminFailoverService", u"AdminFailoverService", ComponentFolder::Server, true,
     true},
    {component::RecordingFailoverService, u"RecordingFailoverService", u"RecordingFailoverService",
     ComponentFolder::Server, true, true},
    {component::RecordingRedundantService, u"RecordingRedundantService", u"RecordingRedundantService",
     ComponentFolder::Server, true, true},
    {component::MonitoringFailoverService, u"MonitoringFailoverService", u"MonitoringFailoverService",
     ComponentFolder::Server, true, true},
    {component::VideoAnalyticsService, u"VideoAnalyticsService", u"VideoAnalyticsService", ComponentFolder::Server,
     true, true},
    {component::VideoWallService, u"VideoWallService", u"VideoWallService", ComponentFolder::Server, true, true},
    // Newer than the installation status, which does not know it.
    {component::VideoWallFailoverService, u"VideoWallFailoverService", u"VideoWallFailoverService",
     ComponentFolder::Server, true, false},
    {component::VideoWallAgent, u"VideoWallAgent", u"VideoWallAgentService", ComponentFolder::Client, false, true},
    {component::UpdateService, u"UpdateService", u"VxUpgradeServerService", ComponentFolder::Server, false, true},
    {component::Tavro, u"Tavro", u"", ComponentFolder::None, false, true},
    {component::DesktopCamera, u"DesktopCamera", u"", ComponentFolder::None, false, false},
};

// The row of a single component bit, or null.
const Component* componentOf(std::uint32_t bit);

// The package of a component bit; empty for a bit without one.
std::u16string_view componentPackageName(std::uint32_t bit);

// The components that need "ServiceManager".
inline constexpr std::uint32_t ServiceComponentBits = [] {
  std::uint32_t bits = 0;
  for (const Component& c : Components)
    if (c.service) bits |= c.bit;
  return bits;
}();

// Calls f(const Component&) for each component, lowest bit first.
template <class F>
void forEachComponentByBit(F&& f) {
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
    if (const Component* c = componentOf(bit)) f(*c);
}

}  // namespace setup
