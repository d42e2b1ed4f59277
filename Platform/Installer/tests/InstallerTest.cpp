#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/MachineFixture.h"
#include "MsiCommandLine.h"
#include "PlatformInstaller/Msi.h"
#include "PlatformInstaller/PackageWriter.h"
#include "PlatformWin32/Handle.h"
#include "PlatformWin32/NamedMutex.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

constexpr char TavroCode[] = "{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}";
constexpr char16_t UninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct FileSpec {
  std::string path;
  std::string data;
  bool executable = false;
};

struct Message {
  unsigned type;
  std::string text;
};

// Records what the external handler receives; answer is what it returns.
struct Recorder {
  std::vector<Message> messages;
  int answer = IDOK;
  static int handler(void* context, unsigned type, const char16_t* text) {
    auto* self = static_cast<Recorder*>(context);
    self->messages.push_back({type, narrow(text)});
    return self->answer;
  }
};

class InstallerTest : public testing::MachineFixture {
 protected:
  void TearDown() override {
    msiSetExternalUI(nullptr, 0, nullptr);
    msiEnableLog(0, u"", 0);
    MachineFixture::TearDown();
  }

  std::string package(const std::vector<FileSpec>& files, const std::vector<RegistryRow>& rows = {},
                      const std::string& code = TavroCode, const std::string& version = "1.0") {
    const std::string path = root_ + "/p" + std::to_string(counter_++) + ".msi";
    PackageWriter w;
    EXPECT_TRUE(w.create(path)) << w.error();
    if (!code.empty()) w.addProperty("ProductCode", code);
    w.addProperty("ProductName", "Tavro");
    w.addProperty("ProductVersion", version);
    w.addProperty("Manufacturer", "Zorla");
    for (const auto& f : files) EXPECT_TRUE(w.addFile(f.path, f.data, f.executable)) << w.error();
    for (const auto& r : rows) EXPECT_TRUE(w.addRegistry(r)) << w.error();
    EXPECT_TRUE(w.commit()) << w.error();
    return path;
  }

  static DWORD install(const std::string& pkg, const std::string& cmd = "TARGETDIR=\"C:\\Product\"") {
    return msiInstallProduct(widen(pkg), widen(cmd));
  }
  static DWORD remove(const std::string& code = TavroCode) {
    return msiConfigureProduct(widen(code), INSTALLLEVEL_MAXIMUM, INSTALLSTATE_ABSENT);
  }

  std::string product(const std::string& rel = "") { return driveC() + "/Product" + (rel.empty() ? "" : "/" + rel); }

  static bool keyExists(HKEY root, const std::u16string& path) {
    RegKey k;
    return k.open(root, path) == ERROR_SUCCESS;
  }
  static std::u16string regString(HKEY root, const std::u16string& path, const std::u16string& name) {
    RegKey k;
    std::u16string v;
    if (k.open(root, path) != ERROR_SUCCESS || k.queryString(name, v) != ERROR_SUCCESS) return u"<missing>";
    return v;
  }

  int counter_ = 0;
};

// --- Installing ---------------------------------------------------------------

TEST_F(InstallerTest, PackageBuiltFromAManifestInstallsItsFilesAndRows) {
  const std::string src = root_ + "/src";
  makeDirs(src + "/payload/Server/bin");
  writeFile(src + "/payload/readme.txt", "read me");
  writeFile(src + "/payload/Server/bin/start.sh", "#!/bin/sh\nexit 0\n");
  writeFile(src + "/payload/Server/bin/tool.exe", std::string("\x7f" "ELF", 4) + "rest");
  writeFile(src + "/manifest.ini",
            "[Property]\n"
            "ProductCode = " + std::string(TavroCode) + "\n"
            "ProductName = Tavro\nProductVersion = 2.5.1\nManufacturer = Zorla\n"
            "[Payload]\nFolder = payload\n"
            "[Registry]\n"
            "list = HKCU\\Software\\Tavro\\[ProductVersion] | List | REG_MULTI_SZ | a[~]b|c\n"
            "def = HKLM\\SOFTWARE\\Tavro |  | REG_SZ | default\n");
  PackageManifest manifest;
  std::string error;
  ASSERT_TRUE(readPackageManifest(src + "/manifest.ini", manifest, error)) << error;
  ASSERT_TRUE(buildPackage(manifest, root_ + "/tavro.msi", error)) << error;
  ASSERT_EQ(install(root_ + "/tavro.msi"), 0u);

  EXPECT_EQ(readFile(product("readme.txt")), "read me");
  EXPECT_EQ(readFile(product("Server/bin/start.sh")), "#!/bin/sh\nexit 0\n");
  // Programs get the execute bits from their first bytes; other files do not.
  struct stat st {};
  ASSERT_EQ(::stat(product("Server/bin/start.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  ASSERT_EQ(::stat(product("Server/bin/tool.exe").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  ASSERT_EQ(::stat(product("readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IXUSR, 0u);

  // A manifest line's value is the rest of the line, '|' included; an empty
  // name is the key's default value.
  RegKey user;
  ASSERT_EQ(user.open(HKEY_CURRENT_USER, u"Software\\Tavro\\2.5.1"), 0u);
  std::vector<std::u16string> parts;
  ASSERT_EQ(user.queryMultiString(u"List", parts), 0u);
  EXPECT_EQ(parts, (std::vector<std::u16string>{u"a", u"b|c"}));
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u""), u"default");
}

// The stored form of a REG_SZ or REG_EXPAND_SZ value: UTF-16 with its zero.
std::vector<std::uint8_t> sz(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.insert(out.end(), {0, 0});
  return out;
}

std::vector<std::uint8_t> multiSz(std::initializer_list<std::u16string_view> parts) {
  std::vector<std::uint8_t> out;
  for (std::u16string_view part : parts) {
    const auto bytes = sz(part);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.insert(out.end(), {0, 0});
  return out;
}

TEST_F(InstallerTest, RegistryRowsOfEveryTypeAreWrittenAsTyped) {
  struct Case {
    RegistryRow row;
    HKEY root;
    const char16_t* key;
    const char16_t* name;
    DWORD type;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Case> cases = {
      {{"HKLM", "SOFTWARE\\ZORLA", "TavroVersionCode", "REG_SZ", "[ProductCode]"},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"TavroVersionCode", REG_SZ, sz(widen(TavroCode))},
      {{"HKLM", "SOFTWARE\\Tavro", "Path", "REG_EXPAND_SZ", "[TARGETDIR]Server"},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path", REG_EXPAND_SZ, sz(u"C:\\Product\\Server")},
      {{"HKLM", "SOFTWARE\\Tavro", "", "REG_SZ", "default"},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"", REG_SZ, sz(u"default")},
      // Split at [~] before resolving; empty parts dropped; [\[] is a bracket.
      {{"HKCU", "Software\\Tavro\\[ProductVersion]", "List", "REG_MULTI_SZ", "[SITE][~]b|c[~][~][\\[]x]"},
       HKEY_CURRENT_USER, u"Software\\Tavro\\1.0", u"List", REG_MULTI_SZ, multiSz({u"North Gate", u"b|c", u"[x]"})},
      {{"HKLM", "SOFTWARE\\Tavro", "Port", "REG_DWORD", "8080"},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Port", REG_DWORD, {0x90, 0x1F, 0, 0}},
      {{"HKLM", "SOFTWARE\\Tavro", "Minus", "REG_DWORD", "-1"},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Minus", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{"HKLM", "SOFTWARE\\Tavro", "Blob", "REG_BINARY", "00fF10"},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Blob", REG_BINARY, {0x00, 0xFF, 0x10}},
      {{"HKLM", "SOFTWARE\\Tavro", "Empty", "REG_BINARY", ""},
       HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Empty", REG_BINARY, {}},
      // Roots and types compare without case; a leading backslash of the key is dropped.
      {{"hkcu", "\\Software\\Tavro", "Lower", "reg_expand_sz", "%TEMP%"},
       HKEY_CURRENT_USER, u"Software\\Tavro", u"Lower", REG_EXPAND_SZ, sz(u"%TEMP%")},
  };
  std::vector<RegistryRow> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  ASSERT_EQ(install(package({{"a.txt", "a"}}, rows), "TARGETDIR=\"C:\\Product\" SITE=\"North Gate\""), 0u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name + " " + c.row.type);
    RegKey key;
    ASSERT_EQ(key.open(c.root, c.key), 0u);
    RegKey::Value value;
    ASSERT_EQ(key.queryValue(c.name, value), 0u);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.data, c.data);
  }
}

TEST_F(InstallerTest, UninstallEntryDescribesTheProduct) {
  const std::u16string entry = UninstallKey + widen(TavroCode);
  const std::string pkg = package({{"a.txt", "a"}}, {}, TavroCode, "2.5.1");
  ASSERT_EQ(install(pkg, "TARGETDIR=\"C:\\Product\" ARPSYSTEMCOMPONENT=1"), 0u);
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, entry, u"DisplayName"), u"Tavro");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, entry, u"DisplayVersion"), u"2.5.1");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, entry, u"Publisher"), u"Zorla");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, entry, u"InstallLocation"), u"C:\\Product\\");
  RegKey uninstall;
  ASSERT_EQ(uninstall.open(HKEY_LOCAL_MACHINE, entry), 0u);
  DWORD number = 0;
  EXPECT_EQ(uninstall.queryDword(u"SystemComponent", number), 0u);
  EXPECT_EQ(number, 1u);

  // Installed again without ARPSYSTEMCOMPONENT, the product shows again; the
  // target folder gets its one backslash however it was written.
  ASSERT_EQ(install(pkg, "TARGETDIR=\"C:\\Other\\\\\""), 0u);
  EXPECT_EQ(uninstall.queryDword(u"SystemComponent", number), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, entry, u"InstallLocation"), u"C:\\Other\\");
}

TEST_F(InstallerTest, ProgressReachesTheHandlerAsResetsThenReportsAddingUpToTheTotal) {
  const std::string big(2 * 1024 * 1024 + 12345, 'x');  // more than one chunk
  const std::string pkg = package({{"big.bin", big}, {"small.txt", "abc"}, {"empty.txt", ""}});
  Recorder rec;
  EXPECT_EQ(msiSetExternalUI(&Recorder::handler, INSTALLLOGMODE_PROGRESS, &rec), nullptr);
  ASSERT_EQ(install(pkg), 0u);

  ASSERT_FALSE(rec.messages.empty());
  const std::int64_t total = static_cast<std::int64_t>(big.size()) + 3;
  ASSERT_GE(rec.messages.size(), 2u);
  EXPECT_EQ(rec.messages[0].text, "1: 0 2: 0 3: 0 4: 1");  // the script is made
  EXPECT_EQ(rec.messages[1].text, "1: 0 2: " + std::to_string(total) + " 3: 0 4: 0");
  std::int64_t sum = 0;
  int reports = 0;
  for (const Message& m : rec.messages) {
    EXPECT_EQ(m.type, INSTALLMESSAGE_PROGRESS);
    long long n = 0;
    if (std::sscanf(m.text.c_str(), "1: 2 2: %lld 3: 0", &n) == 1) {
      sum += n;
      ++reports;
    }
  }
  EXPECT_EQ(sum, total);
  EXPECT_GE(reports, 3);

  // Another filter: no progress message gets through; the handler set before is returned.
  Recorder actions;
  EXPECT_EQ(msiSetExternalUI(&Recorder::handler, 1u << (INSTALLMESSAGE_ACTIONSTART >> 24), &actions),
            &Recorder::handler);
  ASSERT_EQ(install(pkg), 0u);
  ASSERT_FALSE(actions.messages.empty());
  for (const Message& m : actions.messages) EXPECT_EQ(m.type, INSTALLMESSAGE_ACTIONSTART) << m.text;
}

TEST_F(InstallerTest, CancelFromTheHandlerStopsWithoutRegisteringTheProduct) {
  const std::string pkg = package({{"a.txt", "a"}, {"b.txt", "b"}});
  Recorder rec;
  rec.answer = IDCANCEL;
  msiSetExternalUI(&Recorder::handler, INSTALLLOGMODE_PROGRESS, &rec);
  EXPECT_EQ(install(pkg), ERROR_INSTALL_USEREXIT);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, UninstallKey + widen(TavroCode)));
  EXPECT_EQ(remove(), ERROR_UNKNOWN_PRODUCT);
}

TEST_F(InstallerTest, LogIsOverwrittenByEachInstallAndVerboseOnlyWhenAsked) {
  const std::string pkg = package({{"Server\\app.txt", "x"}});
  makeDirs(driveC() + "/Logs");
  ASSERT_EQ(msiEnableLog(INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING, u"C:\\Logs\\t.log", 0),
            0u);
  ASSERT_EQ(install(pkg, "TARGETDIR=C:\\Product MsiLogging=v MsiLogFileLocation=\"C:\\Logs\\t.log\""), 0u);
  std::string log = readFile(driveC() + "/Logs/t.log");
  EXPECT_NE(log.find("Property: TARGETDIR = C:\\Product\\"), std::string::npos) << log;
  EXPECT_NE(log.find("File: C:\\Product\\Server\\app.txt, 1 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("completed successfully"), std::string::npos) << log;
  EXPECT_EQ(log.find("=== Installing"), log.rfind("=== Installing"));  // one file, written once

  // Second install, not verbose: the file holds only this run, with its result and errors.
  ASSERT_EQ(install(pkg), 0u);
  log = readFile(driveC() + "/Logs/t.log");
  EXPECT_EQ(log.find("File: "), std::string::npos) << log;
  EXPECT_EQ(log.find("=== Installing"), log.rfind("=== Installing")) << log;
  EXPECT_NE(log.find("completed successfully"), std::string::npos) << log;

  EXPECT_EQ(install(root_ + "/missing.msi"), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  log = readFile(driveC() + "/Logs/t.log");
  EXPECT_NE(log.find("Error: 1619"), std::string::npos) << log;
  EXPECT_EQ(log.find("completed successfully"), std::string::npos) << log;

  // Appending keeps what was there.
  ASSERT_EQ(msiEnableLog(7, u"C:\\Logs\\t.log", INSTALLLOGATTRIBUTES_APPEND), 0u);
  ASSERT_EQ(install(pkg), 0u);
  log = readFile(driveC() + "/Logs/t.log");
  EXPECT_NE(log.find("Error: 1619"), std::string::npos) << log;
  EXPECT_NE(log.find("completed successfully"), std::string::npos) << log;

  // A log that cannot be opened stops the installation before anything is written.
  ASSERT_EQ(msiEnableLog(7, u"C:\\NoSuchFolder\\t.log", 0), 0u);
  std::filesystem::remove_all(product());
  EXPECT_EQ(install(pkg), ERROR_INSTALL_LOG_FAILURE);
  EXPECT_FALSE(exists(product()));
}

TEST_F(InstallerTest, SecondInstallOfTheSameProductReinstallsInPlaceAndRemovalTakesBothAway) {
  const RegistryRow v1{"HKLM", "SOFTWARE\\Tavro", "Old", "REG_SZ", "1"};
  const RegistryRow v2{"HKLM", "SOFTWARE\\Tavro", "Version", "REG_SZ", "[ProductVersion]"};
  // "\xC3\xA4rger" and "\xC3\x84RGER" are Ärger in two cases: the same name beyond ASCII too.
  ASSERT_EQ(install(package({{"a.txt", "one"}, {"\xC3\xA4rger.txt", "one"}, {"Old\\b.txt", "b"}}, {v1, v2}, TavroCode,
                            "1.0")),
            0u);
  ASSERT_EQ(install(package({{"A.TXT", "two"}, {"\xC3\x84RGER.TXT", "two"}, {"New\\c.txt", "c"}}, {v2}, TavroCode,
                            "2.0")),
            0u);
  EXPECT_EQ(readFile(product("a.txt")), "two");
  EXPECT_FALSE(exists(product("A.TXT")));  // the existing name is matched, as on Windows
  EXPECT_EQ(readFile(product("\xC3\xA4rger.txt")), "two");
  EXPECT_FALSE(exists(product("\xC3\x84RGER.TXT")));
  EXPECT_EQ(readFile(product("New/c.txt")), "c");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Version"), u"2.0");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, UninstallKey + widen(TavroCode), u"DisplayVersion"), u"2.0");

  ASSERT_EQ(remove(), 0u);
  EXPECT_FALSE(exists(product()));
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Old"), u"<missing>");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Version"), u"<missing>");
}

// A file changed after it was installed is never lost: a repair (the same
// product at the same version) leaves it as it is, a new version of the
// product or its removal first keeps it beside as "<name>.user", numbered
// when taken. A change that keeps the file's time and size is still a change.
// The log names each file kept.
TEST_F(InstallerTest, AFileChangedAfterItWasInstalledIsKept) {
  ASSERT_EQ(msiEnableLog(7, u"C:\\Product.log", 0), 0u);
  const std::vector<FileSpec> v1 = {{"Server\\MonitoringService.ini", "PollSeconds = 5\n"}, {"Server\\a.exe", "a1"},
                                    {"Client\\b.txt", "b1"}};
  const std::string first = package(v1, {}, TavroCode, "1.0");
  ASSERT_EQ(install(first), 0u);
  const std::string ini = product("Server/MonitoringService.ini");
  writeFile(ini, "PollSeconds = 9\n");  // the user's edit, right after the installation
  std::filesystem::remove(product("Server/a.exe"));
  // Same size, and the time set back to what the installer left: the content tells.
  struct stat before {};
  ASSERT_EQ(::stat(product("Client/b.txt").c_str(), &before), 0);
  writeFile(product("Client/b.txt"), "B1");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, product("Client/b.txt").c_str(), times, 0), 0);

  // Repair: what is missing comes back, changed files stay as they are.
  ASSERT_EQ(install(first), 0u);
  EXPECT_EQ(readFile(ini), "PollSeconds = 9\n");
  EXPECT_EQ(readFile(product("Client/b.txt")), "B1");
  EXPECT_EQ(readFile(product("Server/a.exe")), "a1");
  EXPECT_FALSE(exists(ini + ".user"));
  std::string log = readFile(driveC() + "/Product.log");
  EXPECT_NE(log.find("kept C:\\Product\\Server\\MonitoringService.ini as it is"), std::string::npos) << log;
  EXPECT_NE(log.find("kept C:\\Product\\Client\\b.txt as it is"), std::string::npos) << log;
  EXPECT_EQ(log.find("kept C:\\Product\\Server\\a.exe"), std::string::npos) << log;

  // A new version: the changed file is kept beside, the new one written; the
  // unchanged one is simply replaced. ".user" taken: the next number.
  writeFile(ini + ".user", "an older copy");
  ASSERT_EQ(install(package({{"Server\\MonitoringService.ini", "PollSeconds = 5\nEventQueue = 256\n"},
                             {"Server\\a.exe", "a2"}, {"Client\\b.txt", "b2"}},
                            {}, TavroCode, "2.0")),
            0u);
  EXPECT_EQ(readFile(ini), "PollSeconds = 5\nEventQueue = 256\n");
  EXPECT_EQ(readFile(ini + ".user"), "an older copy");
  EXPECT_EQ(readFile(ini + ".user2"), "PollSeconds = 9\n");
  EXPECT_EQ(readFile(product("Client/b.txt.user")), "B1");
  EXPECT_EQ(readFile(product("Server/a.exe")), "a2");
  EXPECT_FALSE(exists(product("Server/a.exe.user")));
  log = readFile(driveC() + "/Product.log");
  EXPECT_NE(log.find("kept C:\\Product\\Server\\MonitoringService.ini, changed after it was installed, as "
                     "C:\\Product\\Server\\MonitoringService.ini.user2"),
            std::string::npos)
      << log;

  // Removal: the changed file is kept beside, the rest goes, and so does the record.
  writeFile(product("Server/a.exe"), "patched by hand");
  ASSERT_EQ(remove(), 0u);
  EXPECT_FALSE(exists(ini));
  EXPECT_FALSE(exists(product("Client/b.txt")));
  EXPECT_FALSE(exists(product("Server/a.exe")));
  EXPECT_EQ(readFile(product("Server/a.exe.user")), "patched by hand");
  EXPECT_NE(readFile(machine_ + "/debug.log").find("kept C:\\Product\\Server\\a.exe, changed after it was installed, as "
                                                   "C:\\Product\\Server\\a.exe.user"),
            std::string::npos);
  EXPECT_EQ(remove(), ERROR_UNKNOWN_PRODUCT);

  // A record of an older installer carries no stamps: its files are removed as before.
  ASSERT_EQ(install(package({{"old.txt", "o"}}, {}, TavroCode, "3.0")), 0u);
  writeFile(machine_ + "/installer/" + TavroCode + ".txt",
            "zorla-installer-record 1\nfile\tC:\\Product\\old.txt\n");
  writeFile(product("old.txt"), "changed, unknowably");
  ASSERT_EQ(remove(), 0u);
  EXPECT_FALSE(exists(product("old.txt")));
  EXPECT_FALSE(exists(product("old.txt.user")));
}

// A repair writes again only what is not as the package has it: a file
// still as installed and the same in the package is left (its time too),
// a missing one comes back, one that lost its execute bits gets them again,
// and a new version's content is written. What is left stays in the record,
// so a removal afterwards takes everything away.
TEST_F(InstallerTest, ARepairLeavesFilesThatAreAsThePackageHasThem) {
  const std::vector<FileSpec> files = {{"same.dat", std::string(300000, 's')},
                                       {"run.sh", "#!/bin/sh\nexit 0\n"},
                                       {"gone.txt", "g"},
                                       {"empty.txt", ""}};
  const std::string first = package(files);
  ASSERT_EQ(install(first), 0u);
  struct stat before {};
  ASSERT_EQ(::stat(product("same.dat").c_str(), &before), 0);
  // Long enough for the file clock to advance: a file written again would
  // get a later time.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::filesystem::remove(product("gone.txt"));
  ASSERT_EQ(::chmod(product("run.sh").c_str(), 0644), 0);

  ASSERT_EQ(install(first), 0u);
  struct stat after {};
  ASSERT_EQ(::stat(product("same.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(readFile(product("same.dat")), files[0].data);
  EXPECT_EQ(readFile(product("gone.txt")), "g");
  ASSERT_EQ(::stat(product("run.sh").c_str(), &after), 0);
  EXPECT_NE(after.st_mode & S_IXUSR, 0u);

  // A new version with other content in the same file is written.
  ASSERT_EQ(install(package({{"same.dat", std::string(300000, 't')}}, {}, TavroCode, "2.0")), 0u);
  EXPECT_EQ(readFile(product("same.dat")), std::string(300000, 't'));

  ASSERT_EQ(remove(), 0u);
  EXPECT_FALSE(exists(product()));
}

// A package whose data lies beside it: copied into place unless the caller
// lets the engine move it. Either way a file that is replaced gets a new
// inode (a link to the old file keeps the old content), and a moved file,
// whose content was never read, tells a later change by its times alone.
TEST_F(InstallerTest, DataBesideThePackageIsCopiedOrMovedIntoPlace) {
  auto besidePackage = [&](const std::vector<FileSpec>& files, const std::string& version) {
    const std::string name = "b" + std::to_string(counter_++);
    const std::string path = root_ + "/" + name + ".msi";
    makeDirs(root_ + "/" + name + ".data");
    PackageWriter w;
    EXPECT_TRUE(w.create(path)) << w.error();
    for (const auto& [key, value] : {std::pair{"ProductCode", TavroCode}, {"ProductName", "Tavro"},
                                     {"ProductVersion", version.c_str()}, {"Manufacturer", "Zorla"}}) {
      w.addProperty(key, value);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      writeFile(root_ + "/" + name + ".data/" + std::to_string(i), files[i].data);
      EXPECT_TRUE(w.addFileBeside(files[i].path, name + ".data\\" + std::to_string(i), files[i].executable));
    }
    EXPECT_TRUE(w.commit()) << w.error();
    return path;
  };
  const std::string v1 = besidePackage({{"Server\\run.sh", "#!/bin/sh\nexit 0\n"}, {"a.ini", "a = 1\n"}}, "1.0");
  ASSERT_EQ(install(v1), 0u);
  EXPECT_EQ(readFile(product("a.ini")), "a = 1\n");
  EXPECT_TRUE(exists(root_ + "/b0.data/1"));  // copied: the package stays whole
  struct stat st {};
  ASSERT_EQ(::stat(product("Server/run.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  ASSERT_EQ(::link(product("a.ini").c_str(), (root_ + "/old-a.ini").c_str()), 0);

  msiSetMoveSourceFiles(true);
  const std::string v2 = besidePackage({{"Server\\run.sh", "#!/bin/sh\nexit 1\n"}, {"a.ini", "a = 2\n"}}, "2.0");
  const DWORD moved = install(v2);
  msiSetMoveSourceFiles(false);
  ASSERT_EQ(moved, 0u);
  EXPECT_EQ(readFile(product("a.ini")), "a = 2\n");
  EXPECT_EQ(readFile(root_ + "/old-a.ini"), "a = 1\n");
  EXPECT_FALSE(exists(root_ + "/b1.data/1"));
  ASSERT_EQ(::stat(product("Server/run.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);

  // Same size, time set back: the change still shows, and the file is kept.
  ASSERT_EQ(::stat(product("a.ini").c_str(), &st), 0);
  writeFile(product("a.ini"), "a = 3\n");
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, product("a.ini").c_str(), times, 0), 0);
  ASSERT_EQ(remove(), 0u);
  EXPECT_EQ(readFile(product("a.ini.user")), "a = 3\n");
  EXPECT_FALSE(exists(product("Server/run.sh")));
  EXPECT_FALSE(exists(product("Server/run.sh.user")));

  // Data missing beside the package: refused before anything is written.
  const std::string broken = besidePackage({{"x.txt", "x"}}, "3.0");
  std::filesystem::remove(root_ + "/b2.data/0");
  EXPECT_EQ(install(broken), static_cast<DWORD>(ERROR_INSTALL_PACKAGE_INVALID));
  EXPECT_NE(msiLastErrorReason().find("x.txt (b2.data\\0 beside the package) is missing"), std::string::npos)
      << msiLastErrorReason();
  EXPECT_FALSE(exists(product("x.txt")));
}

// --- Removing -----------------------------------------------------------------

TEST_F(InstallerTest, RemovalByProductCodeTakesAwayWhatTheInstallationWrote) {
  makeDirs(product("Shared"));  // existed before: stays
  const std::vector<RegistryRow> rows = {{"HKLM", "SOFTWARE\\ZORLA", "TavroVersionCode", "REG_SZ", "[ProductCode]"},
                                         {"HKCU", "Software\\Tavro", "Lang", "REG_DWORD", "3"}};
  ASSERT_EQ(install(package({{"Server\\bin\\a.exe", "a"}, {"Client\\c.txt", "c"}, {"Shared\\s.txt", "s"}}, rows)), 0u);
  writeFile(product("Client/user.txt"), "the user's file");
  RegKey zorla;
  ASSERT_EQ(zorla.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA"), 0u);
  ASSERT_EQ(zorla.setString(u"Path", u"C:\\Product"), 0u);

  // Lower case: product codes compare without case.
  std::string lower = TavroCode;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_EQ(remove(lower), 0u);
  EXPECT_FALSE(exists(product("Server")));
  EXPECT_FALSE(exists(product("Client/c.txt")));
  EXPECT_EQ(readFile(product("Client/user.txt")), "the user's file");
  EXPECT_TRUE(exists(product("Shared")));
  EXPECT_FALSE(exists(product("Shared/s.txt")));
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"TavroVersionCode"), u"<missing>");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Product");
  RegKey user;
  ASSERT_EQ(user.open(HKEY_CURRENT_USER, u"Software\\Tavro"), 0u);
  std::vector<std::u16string> names;
  user.valueNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, UninstallKey + widen(TavroCode)));
  EXPECT_EQ(remove(), ERROR_UNKNOWN_PRODUCT);
}

TEST_F(InstallerTest, ConfigureRefusesUnknownOrMalformedProductCodes) {
  EXPECT_EQ(remove("{00000000-0000-0000-0000-000000000000}"), ERROR_UNKNOWN_PRODUCT);
  EXPECT_EQ(remove("..\\..\\registry.db"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(remove("{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A1}"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(msiConfigureProduct(widen(TavroCode), INSTALLLEVEL_DEFAULT, INSTALLSTATE_LOCAL), ERROR_INVALID_PARAMETER);
}

// --- One at a time, and packages that must not install ------------------------

TEST_F(InstallerTest, AnotherInstallationHoldingTheMachineGives1618) {
  const std::string pkg = package({{"a.txt", "a"}});
  ASSERT_EQ(install(pkg), 0u);
  {
    UniqueHandle other(createMutex(false, u"Global\\_MSIExecute"));
    ASSERT_TRUE(other);
    EXPECT_EQ(install(package({{"b.txt", "b"}})), ERROR_INSTALL_ALREADY_RUNNING);
    EXPECT_EQ(remove(), ERROR_INSTALL_ALREADY_RUNNING);
    EXPECT_FALSE(exists(product("b.txt")));
    EXPECT_TRUE(exists(product("a.txt")));
  }
  EXPECT_EQ(remove(), 0u);  // the machine is free again
}

TEST_F(InstallerTest, BadPackagesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::vector<FileSpec> files;
    std::vector<RegistryRow> rows;
    std::string code;
    DWORD expected;
  };
  const FileSpec good{"good.txt", "g"};
  const RegistryRow okRow{"HKLM", "SOFTWARE\\Tavro", "Ok", "REG_SZ", "x"};
  const std::vector<Case> cases = {
      {"parent", {good, {"..\\evil.txt", "e"}}, {okRow}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"nested parent", {good, {"a\\..\\..\\evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"slash parent", {good, {"a/../../evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"drive", {good, {"C:\\evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"drive relative", {good, {"D:evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"rooted", {good, {"\\evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"host absolute", {good, {"/tmp/evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"dots", {good, {"...\\evil.txt", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"empty", {good, {"", "e"}}, {}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"no product code", {good}, {}, "", ERROR_INSTALL_PACKAGE_INVALID},
      {"bad product code", {good}, {}, "{1234}\\..\\x", ERROR_INSTALL_PACKAGE_INVALID},
      {"bad root", {good}, {{"HKU", "x", "n", "REG_SZ", "v"}}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"bad type", {good}, {okRow, {"HKLM", "x", "n", "REG_LINK", "v"}}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"bad dword", {good}, {{"HKLM", "x", "n", "REG_DWORD", "12a"}}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"big dword", {good}, {{"HKLM", "x", "n", "REG_DWORD", "4294967296"}}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"odd hex", {good}, {{"HKLM", "x", "n", "REG_BINARY", "abc"}}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
      {"no key", {good}, {{"HKLM", "", "n", "REG_SZ", "v"}}, TavroCode, ERROR_INSTALL_PACKAGE_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(install(package(c.files, c.rows, c.code)), c.expected);
    EXPECT_FALSE(exists(product()));
    EXPECT_FALSE(exists(driveC() + "/evil.txt"));
    EXPECT_FALSE(exists(root_ + "/evil.txt"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, UninstallKey + widen(TavroCode)));
  }

  // Files that are no package at all.
  EXPECT_EQ(install(root_ + "/missing.msi"), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  makeDirs(root_ + "/folder.msi");
  EXPECT_EQ(install(root_ + "/folder.msi"), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  writeFile(root_ + "/garbage.msi", std::string(4096, 'g'));
  EXPECT_EQ(install(root_ + "/garbage.msi"), ERROR_INSTALL_PACKAGE_INVALID);
  const std::string damaged = package({good});
  std::string bytes = readFile(damaged);
  bytes.replace(0, 16, "not a database!!");
  writeFile(damaged, bytes);
  EXPECT_EQ(install(damaged), ERROR_INSTALL_PACKAGE_INVALID);
  const std::string noTables = root_ + "/empty.msi";
  {
    PackageWriter w;
    ASSERT_TRUE(w.create(noTables));
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(install(noTables), ERROR_INSTALL_PACKAGE_INVALID);
  // A table replaced by a view is not read: a view could compute anything.
  const std::string withView = package({good});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(withView.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE File; CREATE VIEW File AS SELECT '..\\evil.txt' AS Path, x'00' AS Data, 0 AS Executable",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(install(withView), ERROR_INSTALL_PACKAGE_INVALID);
  EXPECT_FALSE(exists(product()));
}

TEST_F(InstallerTest, CommandLineErrors) {
  const std::string pkg = package({{"a.txt", "a"}});
  EXPECT_EQ(install(pkg, "ARPSYSTEMCOMPONENT=1"), ERROR_INSTALL_FAILURE);  // no TARGETDIR
  EXPECT_EQ(install(pkg, "TARGETDIR=\"C:\\Product"), ERROR_INVALID_COMMAND_LINE);
  EXPECT_EQ(install(pkg, "TARGETDIR=C:\\Product stray"), ERROR_INVALID_COMMAND_LINE);
  EXPECT_FALSE(exists(product()));
}

TEST(MsiCommandLine, ParsesPlainAndQuotedPairs) {
  std::map<std::u16string, std::u16string> p;
  ASSERT_TRUE(msi::parseCommandLine(
      u"  TARGETDIR=\"C:\\Program Files\\Tavro\" UILevel=2 MsiLogging=v  Q=\"say \"\"hi\"\"\" E= M=a\"b c\"d", p));
  EXPECT_EQ(p[u"TARGETDIR"], u"C:\\Program Files\\Tavro");
  EXPECT_EQ(p[u"UILevel"], u"2");
  EXPECT_EQ(p[u"MsiLogging"], u"v");
  EXPECT_EQ(p[u"Q"], u"say \"hi\"");
  EXPECT_EQ(p[u"E"], u"");
  EXPECT_EQ(p[u"M"], u"ab cd");
  for (const char16_t* bad : {u"=x", u"A", u"A B=1", u"A=\"open", u"A-B=1"}) {
    std::map<std::u16string, std::u16string> q;
    EXPECT_FALSE(msi::parseCommandLine(bad, q)) << narrow(bad);
  }
}

// An installation is all or nothing: one that fails half-way leaves nothing
// behind, and over an installed product it leaves that product as it was.
TEST_F(InstallerTest, AFailureWhileWritingLeavesNothingBehind) {
  // "a" is written as a file, then "a\b" needs a folder of the same name.
  const std::string pkg = package({{"a", "first"}, {"a\\b", "second"}},
                                  {{"HKLM", "SOFTWARE\\ZORLA", "TavroVersionCode", "REG_SZ", "[ProductCode]"}});
  EXPECT_EQ(install(pkg), ERROR_INSTALL_FAILURE);
  EXPECT_FALSE(exists(product()));
  EXPECT_TRUE(std::filesystem::is_empty(machine_ + "/Journal"));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, UninstallKey + widen(TavroCode)));
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"TavroVersionCode"), u"<missing>");
  EXPECT_EQ(remove(), ERROR_UNKNOWN_PRODUCT);
}

TEST_F(InstallerTest, AFailedInstallationOverAnInstalledProductLeavesItAsItWas) {
  ASSERT_EQ(install(package({{"a", "one"}, {"keep\\k", "kept"}},
                            {{"HKLM", "SOFTWARE\\ZORLA", "TavroVersionCode", "REG_SZ", "[ProductCode]"}})),
            ERROR_SUCCESS);
  const std::string record = readFile(machine_ + "/installer/" + TavroCode + ".txt");
  const std::string pkg = package({{"a", "two"}, {"c", "file"}, {"c\\d", "fails"}},
                                  {{"HKLM", "SOFTWARE\\ZORLA", "TavroVersionCode", "REG_SZ", "second"}}, TavroCode, "2.0");
  EXPECT_EQ(install(pkg), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(readFile(product("a")), "one");
  EXPECT_EQ(readFile(product("keep/k")), "kept");
  EXPECT_FALSE(exists(product("c")));
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"TavroVersionCode"), widen(TavroCode));
  EXPECT_EQ(readFile(machine_ + "/installer/" + TavroCode + ".txt"), record);
  EXPECT_EQ(remove(), ERROR_SUCCESS);
  EXPECT_FALSE(exists(product("a")));
}

TEST_F(InstallerTest, NotEnoughSpaceOnTheDriveFailsBeforeWriting) {
  makeDirs(machine_);
  writeFile(machine_ + "/machine.ini", "[drives]\nC = drive_c\nC.total = 1M\nC.free = 10K\n");
  resetMachine();
  EXPECT_EQ(install(package({{"big.bin", std::string(20000, 'b')}})), ERROR_INSTALL_FAILURE);
  EXPECT_FALSE(exists(product()));
}

// --- The tool ------------------------------------------------------------------

struct ToolRun {
  int exitCode = -1;
  std::string err;
};

class MsiexecTest : public InstallerTest {
 protected:
  ToolRun msiexec(const std::vector<std::string>& args, const std::string& workingFolder = "") {
    return tool(MSIEXEC_TOOL, args, workingFolder);
  }
  ToolRun msibuild(const std::vector<std::string>& args) { return tool(MSIBUILD_TOOL, args); }
  ToolRun tool(const char* program, const std::vector<std::string>& args, const std::string& workingFolder = "") {
    std::string command = workingFolder.empty() ? "" : "cd '" + workingFolder + "' && ";
    command += program;
    for (const auto& a : args) {
      command += " '";
      for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += "'";
    }
    command += " 2>'" + root_ + "/err.txt' >/dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(root_ + "/err.txt")};
  }
};

TEST_F(MsiexecTest, InstallsAndRemovesThroughTheCommandLine) {
  const std::string pkg = package({{"Server\\a.txt", "a"}}, {{"HKLM", "SOFTWARE\\Tavro", "Path", "REG_SZ", "[TARGETDIR]"}});
  ToolRun r = msiexec({"/i", pkg, "/qn", "/l*v", root_ + "/i.log", "TARGETDIR=C:\\Program Files\\Tavro"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(driveC() + "/Program Files/Tavro/Server/a.txt"), "a");
  EXPECT_NE(readFile(root_ + "/i.log").find("File: C:\\Program Files\\Tavro\\Server\\a.txt"), std::string::npos);
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path"), u"C:\\Program Files\\Tavro\\");

  r = msiexec({"/x", pkg, "/qn"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(exists(driveC() + "/Program Files/Tavro"));

  r = msiexec({"/x", TavroCode, "/qn"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error 1605: ", 0), 0u) << r.err;
  r = msiexec({"/i", root_ + "/missing.msi", "/qn", "TARGETDIR=C:\\X"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error 1619: ", 0), 0u) << r.err;
  r = msiexec({"/qn"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error 1639: "), std::string::npos) << r.err;
}

// What a newcomer tried: every row must fail with the reason on standard
// error and leave everything outside the machine's drives as it was.
TEST_F(MsiexecTest, RefusesTargetsOutsideTheMachineAndSaysWhy) {
  const std::string pkg = package({{"a.txt", "new"}, {"sub\\b.txt", "new"}});
  const std::string host = root_ + "/host";
  const std::string work = root_ + "/work";
  makeDirs(host);
  makeDirs(work);
  writeFile(host + "/h.txt", "host");
  makeDirs(driveC() + "/Linked");
  std::filesystem::create_symlink(host, driveC() + "/Out");
  std::filesystem::create_symlink(host, driveC() + "/Linked/sub");
  makeDirs(driveC() + "/FileLink");
  std::filesystem::create_symlink(host + "/h.txt", driveC() + "/FileLink/a.txt");
  writeFile(root_ + "/plain-file", "x");

  struct Case {
    std::vector<std::string> args;
    std::string reason;  // part of the second line of standard error
  };
  const Case cases[] = {
      {{"/i", pkg, "TARGETDIR=rel"}, "TARGETDIR rel is not an absolute path with a drive letter"},
      {{"/i", pkg, "TARGETDIR=" + host}, "is not an absolute path with a drive letter"},
      {{"/i", pkg, "TARGETDIR=Q:\\Product"}, "is on drive Q: which this machine does not have (drives: C)"},
      {{"/i", pkg}, "TARGETDIR is not set"},
      {{"/i", pkg, "TARGETDIR=C:\\Out\\Product"}, "goes through the symbolic link C:\\Out"},
      {{"/i", pkg, "TARGETDIR=C:\\Linked"}, "cannot write into C:\\Linked\\sub: a folder on the way is a symbolic link"},
      {{"/i", pkg, "TARGETDIR=C:\\FileLink"}, "cannot write C:\\FileLink\\a.txt: it is a symbolic link"},
      {{"/i", root_, "TARGETDIR=C:\\P"}, root_ + ": is a folder, not a package"},
      {{"/i", root_ + "/plain-file", "TARGETDIR=C:\\P"}, "not a package database"},
      {{"/x", "{nope}"}, "\"{nope}\" is not a product code"},
  };
  for (const Case& c : cases) {
    const ToolRun r = msiexec(c.args, work);
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_NE(r.err.find("\nmsiexec: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(work)) << c.args.back();
    EXPECT_EQ(readFile(host + "/h.txt"), "host") << c.args.back();
    EXPECT_FALSE(exists(host + "/a.txt")) << c.args.back();
    EXPECT_FALSE(exists(host + "/b.txt")) << c.args.back();
  }
  EXPECT_NE(msiexec({"/i", pkg}).err.find("TARGETDIR=C:\\Folder"), std::string::npos) << "the usage names TARGETDIR";

  // The record keeps the folder as resolved, so a removal from anywhere
  // deletes exactly what was installed.
  ASSERT_EQ(msiexec({"/i", pkg, "TARGETDIR=c:/Old/../Product/"}, work).exitCode, 0);
  EXPECT_EQ(readFile(product("sub/b.txt")), "new");
  writeFile(work + "/a.txt", "keep");
  ASSERT_EQ(msiexec({"/x", TavroCode}, work).exitCode, 0);
  EXPECT_FALSE(exists(product("a.txt")));
  EXPECT_EQ(readFile(work + "/a.txt"), "keep");

  // A record written before TARGETDIR had to be a drive path names files
  // relative to a folder of its day: they are left alone.
  makeDirs(work + "/rel");
  writeFile(work + "/rel/a.txt", "keep");
  makeDirs(machine_ + "/installer");
  writeFile(machine_ + "/installer/" + std::string(TavroCode) + ".txt", "zorla-installer-record 1\nfile\trel\\a.txt\n");
  EXPECT_EQ(msiexec({"/x", TavroCode}, work).exitCode, 0);
  EXPECT_EQ(readFile(work + "/rel/a.txt"), "keep");
}

TEST_F(MsiexecTest, AMachineThatCannotBeUsedIsNotReportedAsBusy) {
  const std::string pkg = package({{"a.txt", "a"}});
  const std::string file = root_ + "/not-a-folder";
  writeFile(file, "x");
  ::setenv("ZORLA_MACHINE", file.c_str(), 1);
  const ToolRun r = msiexec({"/i", pkg, "TARGETDIR=C:\\P"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find("1618"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot use the machine folder " + file), std::string::npos) << r.err;
}

// Everything msiexec would refuse, msibuild refuses first, naming the line
// or the file; no package is left behind.
TEST_F(MsiexecTest, MsibuildRefusesWhatTheInstallerWouldRefuse) {
  const std::string dir = root_ + "/build";
  const std::string good =
      "[Property]\nProductCode = {6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}\n[Payload]\nFolder = payload\n";
  struct Case {
    const char* what;
    std::string manifest;
    std::string payloadFile;  // a file made in the payload folder
    std::string reason;
  };
  const Case cases[] = {
      {"empty manifest", "", "", "m.ini: there is no [Property] section"},
      {"garbage", "\x7f\x45LF\x02\x01\n\x01\x02", "", "m.ini:1: not a \"[section]\" or \"key = value\" line"},
      {"bad code", "[Property]\nProductCode = nope\n", "", "m.ini:2: ProductCode \"nope\" is not a braced GUID"},
      {"no code", "[Property]\nProductName = Tavro\n", "", "[Property] has no ProductCode"},
      {"unknown root", good + "[Registry]\nx = HKXX\\Software | n | REG_SZ | v\n", "", "m.ini:6: registry root \"HKXX\""},
      {"dword", good + "[Registry]\n\nx = HKLM\\Software | n | REG_DWORD | abc\n", "", "m.ini:7: REG_DWORD value \"abc\""},
      {"binary", good + "[Registry]\nx = HKLM\\Software | n | REG_BINARY | 0g\n", "", "m.ini:6: REG_BINARY value"},
      {"type", good + "[Registry]\nx = HKLM\\Software | n | REG_NONE | 1\n", "", "m.ini:6: registry type \"REG_NONE\""},
      {"no key", good + "[Registry]\nx = HKLM | n | REG_SZ | 1\n", "", "m.ini:6: the registry entry has no key"},
      {"colon", good, "a:b", "payload name \"a:b\" cannot be a Windows file name"},
      {"star", good, "a*", "payload name \"a*\""},
      {"quote", good, "say\"hi\"", "payload name \"say\"hi\"\""},
      {"trailing dot", good, "name.", "payload name \"name.\""},
      {"link", good, "<link>", "is a symbolic link"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    makeDirs(dir + "/payload");
    writeFile(dir + "/m.ini", c.manifest);
    writeFile(dir + "/payload/ok.txt", "ok");
    if (c.payloadFile == "<link>") {
      writeFile(root_ + "/host-secret", "secret");
      std::filesystem::create_symlink(root_ + "/host-secret", dir + "/payload/secret.txt");
    } else if (!c.payloadFile.empty()) {
      writeFile(dir + "/payload/" + c.payloadFile, "x");
    }
    const ToolRun r = msibuild({dir + "/m.ini", dir + "/out.msi"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(exists(dir + "/out.msi")) << c.what;
  }

  // Output over an input: the manifest, or a file the payload would pack.
  std::filesystem::remove_all(dir);
  makeDirs(dir + "/payload");
  writeFile(dir + "/m.ini", good);
  ToolRun r = msibuild({dir + "/m.ini", dir + "/m.ini"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("would overwrite the manifest"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir + "/m.ini"), good);
  r = msibuild({dir + "/m.ini", dir + "/payload/out.msi"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the package would pack itself"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir + "/payload/out.msi"));
}

// The manifest of docs/msi-package.md, copied as it stands (comments and
// all), builds a package that installs.
TEST_F(MsiexecTest, TheDocumentedManifestBuildsAndInstalls) {
  std::string doc = readFile(std::string(ZORLA_SOURCE_DIR) + "/docs/msi-package.md");
  const auto start = doc.find("    [Property]\n");
  ASSERT_NE(start, std::string::npos);
  std::string manifest;
  for (std::size_t pos = start; pos < doc.size() && doc.compare(pos, 4, "    ") == 0;) {
    const auto end = doc.find('\n', pos);
    manifest += doc.substr(pos + 4, end - pos - 4) + "\n";
    pos = end + 1;
  }
  ASSERT_NE(manifest.find("Folder = payload"), std::string::npos) << manifest;
  makeDirs(root_ + "/doc/payload");
  writeFile(root_ + "/doc/m.ini", manifest);
  writeFile(root_ + "/doc/payload/a.txt", "a");
  ToolRun r = msibuild({root_ + "/doc/m.ini", root_ + "/doc/out.msi"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = msiexec({"/i", root_ + "/doc/out.msi", "TARGETDIR=C:\\Program Files\\Tavro"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(driveC() + "/Program Files/Tavro/a.txt"), "a");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path"), u"C:\\Program Files\\Tavro\\");
  EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"TavroVersionCode"),
            u"{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}");
}

}  // namespace
}  // namespace win32
