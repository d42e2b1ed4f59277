// The administration service's two generations of configuration: the old
// file's port rules, the new setup's categories and defaults (interfaces
// from the machine's adapters and registry, the time zone), and the
// conversion from the old file to the new setup file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/WinPath.h"
#include "SetupTestSupport.h"
#include "ZorlaTesting/Files.h"
#include "ZorlaTesting/TempMachine.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxFile.h"
#include "VxFoundation/VxFileStream.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxPath.h"
#include "VxSetup/AdministrationServiceConfig.h"
#include "VxSetup/AdministrationServiceSetup.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"
#include "VxSetup/VxSetupFile.h"

namespace {

using namespace Orvo;
namespace fs = std::filesystem;
using win32::testing::readFile;
using win32::testing::writeFile;

// The profile folder every test uses; AdminMachine creates it.
const VxString Profile = u"C:\\Tavro\\Server\\profile";

// A machine with the given Windows time zone and the profile folder.
class AdminMachine {
 public:
  // The default zone is the one that DefaultsOfTheSetupProgram expects to see as Asia/Seoul.
  explicit AdminMachine(const std::string& zone = "Korea Standard Time") {
    machine_.setSystem(zone);
    makeDirectories(Profile);
  }
  // Turns a Windows path into the path on the host running the test, for the host-side file
  // helpers and the tool run.
  std::string native(const VxString& windowsPath) const {
    std::string path;
    win32::toNativePath(windowsPath.view(), path);
    return path;
  }

 private:
  win32::testing::TempMachine machine_;
};

// Writes an old-generation file: a plain archive whose item 1 the caller fills.
void writeOldFile(const VxString& path, const std::function<void(VxArchive&)>& fill) {
  // Adapts the caller's lambda to a VxObject, so writeObject stores whatever the lambda writes as
  // the children of item 1. It holds the function by reference and lives only for this call.
  struct Filled : VxObject {
    const std::function<void(VxArchive&)>& f;
    explicit Filled(const std::function<void(VxArchive&)>& f) : f(f) {}
    void saveToArchive(VxArchive& a) const override { f(a); }
  } object(fill);
  VxFile file;
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  ASSERT_TRUE(file.create(path));
  VxFileStream stream;
  stream.init(&file);
  VxArchive archive;
  archive.open(&stream, true);
  archive.writeObject(1, object);
  archive.close();
}

const VxString OldFile = VxString(Profile.str() + u"\\AdministrationServiceConfig.conf");

TEST(AdministrationServiceConfigTest, PortsAreReadByTheUnsignedItemsFirst) {
  AdminMachine machine;
  struct Case {
    const char* what;
    std::function<void(VxArchive&)> fill;
    std::uint16_t port, alternate;
  } cases[] = {
      {"item 6 wins over a negative item 1",
       [](VxArchive& a) {
         // 40000 does not fit an int16, so item 1 holds 40000 - 65536 = -25536, while the unsigned
         // item 6 carries the real port.
         a.writeInt16(1, static_cast<std::int16_t>(40000));
         a.writeUint16(6, 40000);
         a.writeInt16(3, 1234);
       },
       40000, 1234},
      {"without item 6, item 1", [](VxArchive& a) { a.writeInt16(1, 4321), a.writeInt16(3, 99); }, 4321, 99},
      {"without item 3, item 1 again", [](VxArchive& a) { a.writeInt16(1, 500); }, 500, 500},
      {"without items 1 and 3, 0", [](VxArchive& a) { a.writeUint16(7, 8000); }, 0, 8000},
  };
  // Each case rewrites the old file and reads it into a fresh config. The port takes item 6 before
  // item 1, and the alternate falls back from item 3 to item 1. Item 7 alone gives the alternate
  // 8000, while the port then reads 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeOldFile(OldFile, c.fill);
    AdministrationServiceConfig config(AdministrationServiceConfig::FileName, Profile);
    EXPECT_EQ(config.port(), c.port);
    EXPECT_EQ(config.alternatePort(), c.alternate);
    EXPECT_EQ(config.address(), VxString(u"0.0.0.0")) << "absent items keep their defaults";
  }
}

TEST(AdministrationServiceConfigTest, WritesEachPortTwiceAndKeepsDefaultsWithoutAFile) {
  AdminMachine machine;
  AdministrationServiceConfig none(AdministrationServiceConfig::FileName, Profile);
  // Without a file, both ports are 11001 and portA is 10011, and the path is the profile folder
  // joined with FileName.
  EXPECT_EQ(none.port(), 11001);
  EXPECT_EQ(none.alternatePort(), 11001);
  EXPECT_EQ(none.portA, 10011);
  EXPECT_EQ(none.path(), OldFile);

  none.servicePort = 40000;
  VxMemoryStream s;
  s.init(256);
  VxArchive a;
  a.open(&s, true);
  a.writeObject(1, none);
  std::vector<int> keys;
  for (const auto& item : a.childItems(a.childItems(a.rootItem()).front())) keys.push_back(item.key);
  // Each port is written twice, as signed and unsigned: keys 1 and 6 for the port, 3 and 7 for the
  // alternate, followed by the remaining items.
  EXPECT_EQ(keys, (std::vector<int>{1, 6, 2, 3, 7, 4, 5, 8, 9, 10, 11}));
  a.pathTo({1});
  std::int16_t signedPort = 0;
  // Inside item 1, the signed key still reads 40000 as -25536.
  a.readInt16(1, signedPort);
  EXPECT_EQ(signedPort, static_cast<std::int16_t>(40000));

  // A file that is not an archive is the archive's error.
  writeFile(machine.native(OldFile), "not an archive");
  // Construction throws here, rather than keeping the defaults as it does when no file exists.
  EXPECT_THROW(AdministrationServiceConfig(AdministrationServiceConfig::FileName, Profile), VxException);
}

TEST(ConfigFileTest, RelativeFoldersLieBesideTheProgram) {
  AdminMachine machine;
  AdministrationServiceConfig absolute(u"a.conf", u"C:\\Other");
  EXPECT_EQ(absolute.path(), VxString(u"C:\\Other\\a.conf"));
  EXPECT_TRUE(fileExists(u"C:\\Other")) << "the folder is created";

  // A relative folder is resolved against the running program's folder, which is everything in
  // modulePath up to its last slash or backslash, followed by \conf\b.conf.
  AdministrationServiceConfig relative(u"b.conf", u"conf");
  VxString program = modulePath();
  const std::u16string folder = program.str().substr(0, program.str().find_last_of(u"\\/"));
  EXPECT_EQ(relative.path().toUtf8(), VxString(folder + u"\\conf\\b.conf").toUtf8());

  AdministrationServiceConfig bare(u"c.conf", u"");
  // An empty folder leaves the bare file name.
  EXPECT_EQ(bare.path(), VxString(u"c.conf"));
}

// Flattens the categories into (type, child types) pairs in list order, so the comparisons also
// check the order.
std::vector<std::pair<int, std::vector<int>>> categoryList(const ConfigurationSet& set) {
  std::vector<std::pair<int, std::vector<int>>> list;
  for (const auto& entry : set.categories().list()) {
    std::vector<int> children;
    for (const auto& child : entry.children()) children.push_back(child->type());
    list.emplace_back(entry.type(), children);
  }
  return list;
}

TEST(AdministrationServiceSetupTest, CategoriesAndProductInformationFollowTypeAndVersion) {
  AdminMachine machine;
  AdministrationServiceSetup setup(1);
  const std::vector<std::pair<int, std::vector<int>>> full = {
      {3, {1, 2}}, {5, {1, 2, 4, 13, 16, 14}}, {13, {6}}};
  EXPECT_EQ(categoryList(setup), full);
  // Setup type 1 carries the admin service's product information, type 2 the failover one and type
  // 11 the federation one.
  EXPECT_EQ(setup.productInfo()->toString(), VxProductInfo_Vorn_AdminService(0, VxString()).toString());
  EXPECT_EQ(AdministrationServiceSetup(2).productInfo()->toString(),
            VxProductInfo_Vorn_AdminFailoverService(0, VxString()).toString());
  EXPECT_EQ(AdministrationServiceSetup(11).productInfo()->toString(),
            VxProductInfo_Vorn_FederationService(0, VxString()).toString());

  const VersionInfo older(0, 0, u"1.0.0 TVO1999 20100101", 0);
  const VersionInfo newer(0, 0, u"2.0.0 TVO2004 20120101", 0);
  // A setup for the older version string lists two of the three categories; the newer one lists
  // all three, in the same order.
  EXPECT_EQ(categoryList(AdministrationServiceSetup(1, &older)).size(), 2u) << "no Event category before 2004";
  EXPECT_EQ(categoryList(AdministrationServiceSetup(1, &newer)), full);
}

TEST(AdministrationServiceSetupTest, DefaultsOfTheSetupProgram) {
  AdminMachine machine;
  for (std::int32_t type : {1, 11}) {
    SCOPED_TRACE(type);
    // Type 11 uses port 11000 and type 1 uses 11001. That port appears as portMap key 7, as the
    // master-slave port and as both setup ports.
    const std::uint32_t port = type == 11 ? 11000 : 11001;
    AdministrationServiceSetup setup(type);
    setup.setDefaults();
    const NetworkConfig& net = setup.networkConfig();
    EXPECT_EQ(net.lan.portMap, (std::map<std::uint32_t, std::uint32_t>{{7, port}, {8, 11002}, {9, 11004}, {10, 11003}}));
    ASSERT_EQ(net.lan.interfaces.size(), 1u);
    const auto& loopback = net.lan.interfaces[0];
    EXPECT_EQ(loopback.name, VxString(u"Loopback"));
    EXPECT_EQ(loopback.address, VxString(u"127.0.0.1"));
    EXPECT_EQ(loopback.mask, VxString(u"255.0.0.0"));
    EXPECT_EQ(loopback.gateway, VxString(u"0.0.0.0"));
    EXPECT_TRUE(loopback.dnsServers.empty());
    EXPECT_EQ(net.dvrns.port, 10088u);
    EXPECT_FALSE(net.dvrns.host.str().empty());
    ASSERT_EQ(net.upgradeServer.hosts.size(), 1u);
    EXPECT_EQ(net.upgradeServer.hosts[0].port, 10011u);
    EXPECT_EQ(net.mail.port, 25u);
    EXPECT_TRUE(net.masterSlave.item1);
    EXPECT_EQ(net.masterSlave.port, port);
    // The master-slave host follows the DVRNS host, which only needs to be non-empty.
    EXPECT_EQ(net.masterSlave.host, net.dvrns.host);
    EXPECT_EQ(net.masterSlave.hostPort, 10088);

    EXPECT_EQ(setup.systemConfig().general.name, VxString(u"Tavro"));
    // The time zone comes from the machine's Windows zone set by AdminMachine.
    EXPECT_EQ(setup.systemConfig().general.timeZone, VxTimeZone(u"Asia/Seoul", false));
    EXPECT_EQ(setup.eventConfig().system.item13, 50);
    EXPECT_EQ(setup.eventConfig().system.item16, 50);

    EXPECT_EQ(setup.port(), port);
    EXPECT_EQ(setup.alternatePort(), port);
    EXPECT_EQ(setup.address(), VxString());
    EXPECT_FALSE(setup.alternateFlag());
  }
}

// Only the first machine gets the misspelt key. machineTimeZone names Africa/Casablanca only with
// that key and otherwise gives Europe/London, which VxTimeZone::current gives even with the key
// present.
TEST(AdministrationServiceSetupTest, TimeZoneFallsBackToTheLooserRegistryMatch) {
  {
    // The table knows this key only misspelt; a misspelt key with the same
    // standard name and bias but another daylight name is found by the
    // looser match alone.
    AdminMachine machine("Morocco Standard Time");
    win32::RegKey zones;
    ASSERT_EQ(zones.open(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\"
                                                    u"Morocco Standard Time"),
              win32::ERROR_SUCCESS);
    win32::RegKey::Value tzi;
    std::u16string standardName;
    ASSERT_EQ(zones.queryValue(u"TZI", tzi), win32::ERROR_SUCCESS);
    ASSERT_EQ(zones.queryString(u"Std", standardName), win32::ERROR_SUCCESS);
    win32::RegKey misspelt;
    ASSERT_EQ(misspelt.create(win32::HKEY_LOCAL_MACHINE,
                              u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Morocco Standad Time"),
              win32::ERROR_SUCCESS);
    misspelt.setString(u"Std", standardName);
    misspelt.setString(u"Dlt", u"Another Daylight Time");
    // The copy takes the real key's TZI bytes unchanged, so the bias matches exactly.
    misspelt.setBinary(u"TZI", tzi.data.data(), tzi.data.size());
    EXPECT_EQ(VxTimeZone::current(), VxTimeZone(u"Europe/London", false));
    EXPECT_EQ(AdministrationServiceSetup::machineTimeZone().identifier(), VxString(u"Africa/Casablanca"));
  }
  {
    AdminMachine machine("Morocco Standard Time");
    EXPECT_EQ(AdministrationServiceSetup::machineTimeZone(), VxTimeZone(u"Europe/London", false));
  }
}

win32::AdapterInfo adapter(const std::string& name, const std::string& address, const std::string& gateway,
                           bool dhcp) {
  win32::AdapterInfo a;
  a.adapterName = name;
  a.ipAddresses.push_back({address, "255.255.0.0"});
  if (!gateway.empty()) a.gateways.push_back(gateway);
  a.dhcpEnabled = dhcp;
  return a;
}

// Creates the key under HKEY_LOCAL_MACHINE and sets one string value in it.
void setRegistryString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  win32::RegKey k;
  ASSERT_EQ(k.create(win32::HKEY_LOCAL_MACHINE, key), win32::ERROR_SUCCESS);
  k.setString(name, value);
}

TEST(AdministrationServiceSetupTest, InterfacesFromTheMachinesAdapters) {
  AdminMachine machine;
  const std::u16string tcpip = u"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
  // Adapter {A} lists three name servers, of which the interface keeps the first two. Adapter {B}
  // has an empty list, which makes its interface use automatic DNS.
  setRegistryString(tcpip + u"{A}", u"NameServer", u"10.0.0.1,10.0.0.2,10.0.0.3");
  setRegistryString(tcpip + u"{B}", u"NameServer", u"");
  // Only {A} gets a connection name; {B} and the third entry are named by position, as interface2
  // and interface3.
  setRegistryString(u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\{A}"
                    u"\\Connection",
                    u"Name", u"Office LAN");
  std::vector<win32::AdapterInfo> adapters = {adapter("{A}", "10.1.2.3", "10.1.0.1", true),
                                              adapter("{B}", "172.16.0.9", "", false)};
  // The empty second address becomes a third interface, with the address for position 2 (counting
  // from 0): 192.168.1.(2 + 129) = 192.168.1.131.
  adapters[1].ipAddresses.push_back({"", ""});  // a second address of the second adapter, empty

  const auto list = AdministrationServiceSetup::interfacesFromAdapters(win32::ERROR_SUCCESS, adapters);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].address, VxString(u"10.1.2.3"));
  EXPECT_EQ(list[0].mask, VxString(u"255.255.0.0"));
  EXPECT_EQ(list[0].gateway, VxString(u"10.1.0.1"));
  EXPECT_EQ(list[0].dhcp, 1u);
  EXPECT_EQ(list[0].dnsServers, (std::vector<VxString>{u"10.0.0.1", u"10.0.0.2"}));
  EXPECT_FALSE(list[0].automaticDns);
  EXPECT_EQ(list[0].name, VxString(u"Office LAN"));

  EXPECT_EQ(list[1].gateway, VxString(u"172.16.0.9")) << "no gateway: the address itself";
  EXPECT_EQ(list[1].dhcp, 0u);
  EXPECT_TRUE(list[1].dnsServers.empty());
  EXPECT_TRUE(list[1].automaticDns);
  EXPECT_EQ(list[1].name, VxString(u"interface2"));

  EXPECT_EQ(list[2].address, VxString(u"192.168.1.131")) << "an empty address: 192.168.1.(n + 129)";
  EXPECT_EQ(list[2].mask, VxString(u"255.255.255.0"));
  EXPECT_EQ(list[2].gateway, VxString(u"192.168.1.1"));
  EXPECT_TRUE(list[2].automaticDns) << "no adapter at this position";
  EXPECT_EQ(list[2].name, VxString(u"interface3"));

  for (win32::DWORD failure : {win32::DWORD(232), win32::DWORD(win32::ERROR_SUCCESS)}) {
    const auto fallback = AdministrationServiceSetup::interfacesFromAdapters(failure, {});
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].address, VxString(u"192.168.1.129"));
    EXPECT_EQ(fallback[0].gateway, VxString(u"192.168.1.1"));
    EXPECT_EQ(fallback[0].dnsServers, (std::vector<VxString>{VxString()}));
    EXPECT_FALSE(fallback[0].automaticDns);
  }
}

// --- the conversion --------------------------------------------------------------------------

const VxString NewFile = VxString(Profile.str() + u"\\AdministrationServiceRegistry.dat");

TEST(AdminConversionTest, OldPortBecomesPortMapEntrySevenOfTheNewFile) {
  AdminMachine machine;
  // With no old file, nothing is converted and no new file appears.
  EXPECT_EQ(convertAdministrationServiceConfig(Profile), AdminConversion::NothingToConvert);
  EXPECT_FALSE(fileExists(NewFile));

  writeOldFile(OldFile, [](VxArchive& a) {
    a.writeInt16(1, static_cast<std::int16_t>(40000));
    a.writeUint16(6, 40000);
    a.writeInt16(3, 11001);
  });
  // A successful conversion deletes the old file and leaves a binary setup file in the profile
  // folder.
  EXPECT_EQ(convertAdministrationServiceConfig(Profile), AdminConversion::Converted);
  EXPECT_FALSE(fileExists(OldFile));
  ASSERT_TRUE(fileExists(NewFile));

  VxSetupFile file(VxSetupFile::Binary);
  ASSERT_TRUE(file.open(NewFile));
  std::vector<int> keys;
  for (const auto& item : file.archive()->childItems(file.archive()->rootItem())) keys.push_back(item.key);
  // At the top level come the product information and version (1, 2), followed by the categories
  // 3, 5 and 13.
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 5, 13}));
  EXPECT_EQ(file.productInfo()->toString(),
            VxProductInfo_Vorn_AdminService(0, u"Administration Service").toString());
  AdministrationServiceSetup back(1);
  back.readCategories(*file.archive());
  file.close();
  // The port comes from the old file's unsigned item 6, while the settings the old file lacks keep
  // the setup defaults.
  EXPECT_EQ(back.port(), 40000);
  EXPECT_EQ(back.networkConfig().lan.interfaces.at(0).name, VxString(u"Loopback"));
  EXPECT_EQ(back.systemConfig().general.name, VxString(u"Tavro"));

  // Runs the setup file tool's dump on the new file; the checks below look for its text output,
  // including the error name and the port map.
  const setup_test::ToolRun dump = setup_test::runSetupfile("dump '" + machine.native(NewFile) + "'");
  EXPECT_EQ(dump.status, 0) << dump.out;
  // The port map: keys (item 2) 7 to 10, ports (item 3) from 40000.
  const std::string keys7 = "<array key=\"2\">\n\t\t\t\t<uint32 key=\"2\">7</uint32>";
  const std::string ports = "<array key=\"3\">\n\t\t\t\t<uint32 key=\"3\">40000</uint32>";
  for (const std::string& expected : {std::string("ERROR_NONE"), std::string("name=\"Administration Service\""),
                                      std::string(">Tavro<"), std::string(">Loopback<"), std::string(">127.0.0.1<"),
                                      std::string(">Asia/Seoul<"), keys7, ports}) {
    EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << " in\n" << dump.out;
  }
}

TEST(AdminConversionTest, DamagedOldFileIsKeptAsideAndTheDefaultsWritten) {
  AdminMachine machine;
  // The damaged file is renamed with .damaged appended and left byte for byte as it was, and the
  // new file holds the default port 11001.
  const VxString aside(OldFile.str() + u".damaged");
  writeFile(machine.native(OldFile), "damaged");
  EXPECT_EQ(convertAdministrationServiceConfig(Profile), AdminConversion::DamagedKeptAside);
  EXPECT_FALSE(fileExists(OldFile));
  ASSERT_TRUE(fileExists(aside));
  EXPECT_EQ(readFile(machine.native(aside)), "damaged") << "kept as it was";
  VxSetupFile file(VxSetupFile::Binary);
  ASSERT_TRUE(file.open(NewFile));
  AdministrationServiceSetup back(1);
  back.readCategories(*file.archive());
  file.close();
  EXPECT_EQ(back.port(), 11001);

  // A second damaged file never replaces the first one kept aside.
  writeFile(machine.native(OldFile), "damaged again");
  EXPECT_EQ(convertAdministrationServiceConfig(Profile), AdminConversion::DamagedKeptAside);
  EXPECT_TRUE(fileExists(aside));
  // The second damaged file is renamed with .2 appended after .damaged.
  EXPECT_TRUE(fileExists(VxString(OldFile.str() + u".damaged.2")));
  EXPECT_FALSE(fileExists(OldFile));
}

TEST(AdminConversionTest, AFailedWriteKeepsTheOldFile) {
  AdminMachine machine;
  // The new file's place is taken by a folder: nothing is written, the old file stays.
  fs::create_directory(machine.native(NewFile));
  writeOldFile(OldFile, [](VxArchive& a) { a.writeInt16(1, 2000); });
  // Failed is reported whether the old file was readable or damaged.
  EXPECT_EQ(convertAdministrationServiceConfig(Profile), AdminConversion::Failed);
  EXPECT_TRUE(fileExists(OldFile));
  // A damaged one stays where it is, under its own name.
  writeFile(machine.native(OldFile), "damaged");
  EXPECT_EQ(convertAdministrationServiceConfig(Profile), AdminConversion::Failed);
  EXPECT_TRUE(fileExists(OldFile));
  EXPECT_FALSE(fileExists(VxString(OldFile.str() + u".damaged")));
}

}  // namespace
