// The suite's packages by program type and component: which package files a
// run unpacks, which program each component bit brings and where it lies,
// and the order in which the general path installs them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace setup {

// Program types with a shape of their own; every other value takes the
// general path of the service and client components.
namespace program_type {
inline constexpr std::uint32_t Zorla = 1;
inline constexpr std::uint32_t UpdateService = 128;
inline constexpr std::uint32_t VideoWallAgent = 2048;
inline constexpr std::uint32_t Tavro = 4096;
inline constexpr std::uint32_t DesktopCamera = 0x8000;
}  // namespace program_type

// One component bit: its package, the program its firewall rule names
// (without ".exe") and whether that program lies in Client (else Server).
struct ComponentProgram {
  std::uint32_t bit;
  std::u16string_view package;
  std::u16string_view program;
  bool client;
};

inline constexpr ComponentProgram ComponentPrograms[] = {
    {0x2, u"AdministrationService", u"AdministrationService", false},
    {0x4, u"RecordingService", u"RecordingService", false},
    {0x8, u"ZorlaClient", u"VxClient", true},
    {0x10, u"MonitoringService", u"MonitoringService", false},
    {0x20, u"FederationService", u"FederationService", false},
    {0x40, u"BackupService", u"BackupService", false},
    {0x80, u"StreamingService", u"StreamingService", false},
    {0x100, u"AdminFailoverService", u"AdminFailoverService", false},
    {0x200, u"RecordingFailoverService", u"RecordingFailoverService", false},
    {0x400, u"RecordingRedundantService", u"RecordingRedundantService", false},
    {0x800, u"UpdateService", u"VxUpgradeServerService", false},
    {0x1000, u"MonitoringFailoverService", u"MonitoringFailoverService", false},
    {0x2000, u"VideoAnalyticsService", u"VideoAnalyticsService", false},
    {0x4000, u"VideoWallService", u"VideoWallService", false},
    {0x8000, u"VideoWallAgent", u"VideoWallAgentService", true},
    {0x20000, u"VideoWallFailoverService", u"VideoWallFailoverService", false},
};

// The row of a single component bit, or null.
const ComponentProgram* componentProgram(std::uint32_t bit);

// The service components, each of which needs "ServiceManager".
inline constexpr std::uint32_t ServiceComponentBits = 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 |
                                                      0x400 | 0x1000 | 0x2000 | 0x4000 | 0x20000;

// The order in which the general path installs the chosen components.
std::span<const std::uint32_t> generalInstallOrder();

// The packages a run unpacks, in order. Types 1, 4096, 0x8000 and 128 have
// one package each; the general path has "CommonPrograms", the chosen
// service components with "ServiceManager" once after the first of them,
// then the client (0x8) and the video-wall agent (0x8000).
std::vector<std::u16string_view> packagesToUnpack(std::uint32_t programType, std::uint32_t componentFlags);

}  // namespace setup
