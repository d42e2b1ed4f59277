// Which packages a run unpacks for each program type and component choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageLists.h"

namespace setup {
namespace {

TEST(PackageListsTest, PackagesToUnpack) {
  struct Case {
    std::uint32_t programType;
    std::uint32_t flags;
    std::vector<std::string> packages;
  } cases[] = {
      {1, 0xFFFFFFFF, {"Zorla"}},
      {4096, 0x10000, {"Tavro"}},
      {0x8000, 0, {"DesktopCamera"}},
      {128, 0x800, {"UpdateService"}},
      // Service components in their order, the service manager once after the first.
      {2, 0x20000 | 0x1000 | 0x8000 | 0x8 | 0x4 | 0x2,
       {"CommonPrograms", "AdministrationService", "ServiceManager", "RecordingService", "MonitoringFailoverService",
        "VideoWallFailoverService", "ZorlaClient", "VideoWallAgent"}},
      {2, 0x200, {"CommonPrograms", "RecordingFailoverService", "ServiceManager"}},
      {2, 0x4000 | 0x2000, {"CommonPrograms", "VideoAnalyticsService", "ServiceManager", "VideoWallService"}},
      // The client alone needs no service manager; the update service bit has no package here.
      {512, 0x8, {"CommonPrograms", "ZorlaClient"}},
      {2, 0x800, {"CommonPrograms"}},
      {0, 0, {"CommonPrograms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.programType) + " " + std::to_string(c.flags));
    std::vector<std::string> names;
    for (std::u16string_view name : packagesToUnpack(c.programType, c.flags)) names.push_back(win32::narrow(name));
    EXPECT_EQ(names, c.packages);
  }
}

}  // namespace
}  // namespace setup
