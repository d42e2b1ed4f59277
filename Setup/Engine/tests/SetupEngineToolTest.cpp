// setupengine run as a program: an upgrade over an old administration
// configuration, a damaged one kept aside, the profile-data gate refusing,
// a failed run and a wrong command line.
#include <sqlcipher/sqlite3.h>

#include <algorithm>

#include "InstallRunFixture.h"
#include "PackageBytes.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxFile.h"
#include "VxFoundation/VxFileStream.h"
#include "VxFoundation/VxPath.h"

namespace setup::testing {
namespace {

constexpr char OldConfig[] = "C:\\Tavro\\Server\\profile\\AdministrationServiceConfig.conf";
constexpr char NewSetupFile[] = "C:\\Tavro\\Server\\profile\\AdministrationServiceRegistry.dat";

class SetupEngineToolTest : public InstallRunFixture {
 protected:
  win32::testing::ToolRun runTool(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    args.insert(args.end(), {"--bin", bin_});
    return run(SETUPENGINE_TOOL, args);
  }
  // The old generation's file: a plain archive whose object item 1 holds the port.
  static void writeOldConfig(std::uint16_t port) {
    struct Old : Orvo::VxObject {
      std::uint16_t port;
      explicit Old(std::uint16_t p) : port(p) {}
      void saveToArchive(Orvo::VxArchive& a) const override { a.writeUint16(6, port); }
    } old(port);
    ASSERT_TRUE(Orvo::makeDirectories(u"C:\\Tavro\\Server\\profile"));
    Orvo::VxFile file;
    ASSERT_TRUE(file.create(Orvo::VxString::fromUtf8(OldConfig)));
    Orvo::VxFileStream stream;
    stream.init(&file);
    Orvo::VxArchive archive;
    archive.open(&stream, true);
    archive.writeObject(1, old);
    archive.close();
  }
  std::string dumpSetupFile(const std::string& path = NewSetupFile) {
    const win32::testing::ToolRun dump = run(SETUPFILE_TOOL, {"dump", native(path)});
    EXPECT_EQ(dump.exitCode, 0) << dump.out << dump.err;
    return dump.out;
  }
  static std::string port(const std::string& dump) {
    const std::string ports = "<array key=\"3\">\n\t\t\t\t<uint32 key=\"3\">";
    const auto at = dump.find(ports);
    return at == std::string::npos ? "" : dump.substr(at + ports.size(), dump.find('<', at + ports.size()) - at - ports.size());
  }
};

TEST_F(SetupEngineToolTest, UpgradeRunConvertsTheOldAdministrationConfiguration) {
  // Into another folder the profile copy brings the old file along, and the
  // copy is what gets converted; the old installation keeps its own file.
  win32::testing::ToolRun r;
  for (const std::string into : {"C:\\New", "C:\\Tavro"}) {
    SCOPED_TRACE(into);
    TearDown();
    SetUp();
    makeTavro();
    writeOldConfig(40000);
    r = runTool({"--install-path", into, "--old-path", "C:\\Tavro"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(exists(native(into + "\\Server\\profile\\AdministrationServiceConfig.conf")));
    EXPECT_EQ(port(dumpSetupFile(into + "\\Server\\profile\\AdministrationServiceRegistry.dat")), "40000");
    EXPECT_EQ(exists(native(OldConfig)), into != "C:\\Tavro");
  }

  // The notices, one a line, the progress as lines when not on a terminal.
  std::size_t at = 0;
  for (const char* line : {"onCopyingPreviousData: Copying previous data...\n",
                           "onUnpackingPackages: Unpacking packages...\n",
                           "onStoppingPreviousPrograms: Stopping Previous programs...\n",
                           "onInstallingPrerequisites: Installing prerequisite files...\n",
                           "onInstallingPackage Tavro: Installing \"Tavro.qpk\"...\n", "progress 100%\n",
                           "onInstallFinished: Initializing program...\n"}) {
    const std::size_t found = r.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << r.out;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(regNumber(ProductKey, u"ProgramTypes"), 4096);
  EXPECT_FALSE(exists(native("C:\\Tavro\\Install\\3.4.3(TVO34315)"))) << "the package folder goes after success";
  EXPECT_TRUE(exists(native("C:\\Tavro\\Install\\Tavro.log")));
}

TEST_F(SetupEngineToolTest, DamagedOldConfigurationIsKeptAsideAndTheDefaultsWritten) {
  makeTavro();
  ASSERT_TRUE(Orvo::makeDirectories(u"C:\\Tavro\\Server\\profile"));
  writeFile(native(OldConfig), "not an archive");
  const win32::testing::ToolRun r = runTool({"--install-path", "C:\\Tavro"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "kept as .damaged, defaults written")) << r.out;
  EXPECT_FALSE(exists(native(OldConfig)));
  EXPECT_EQ(readFile(native(std::string(OldConfig) + ".damaged")), "not an archive");
  EXPECT_EQ(port(dumpSetupFile()), "11001");
}

TEST_F(SetupEngineToolTest, GateRefusesNewerProfileDataBeforeAnythingIsInstalled) {
  makeTavro();
  // A plain log database of the previous installation with a table newer than this product's.
  makeDirs(native("C:\\Old\\Server\\profile"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(native("C:\\Old\\Server\\profile\\Admin_SystemLog.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE TB_TABLE_VERSION(TABLE_NAME NVARCHAR(128),MAJOR INT NOT NULL DEFAULT(1),"
                         "MINOR INT NOT NULL DEFAULT(0),RESERVE1 INT DEFAULT(0),RESERVE2 INT DEFAULT(0),"
                         "DECRIPTION NVARCHAR(256));"
                         "INSERT INTO TB_TABLE_VERSION VALUES('TB_SYSTEM_LOG',9,0,0,0,'');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const win32::testing::ToolRun r = runTool({"--install-path", "C:\\Tavro", "--old-path", "C:\\Old"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The previously installed data is NOT compatible with this product. Please delete or "
                         "rename the previous data directory(C:\\Old) before installation."))
      << r.out;
  EXPECT_FALSE(has(r.out, "onCopyingPreviousData"));
  EXPECT_EQ(regString(ProductKey, u"Path"), u"<none>");
  EXPECT_TRUE(has(debugLog(), "[GATE] Admin_SystemLog.db: TB_SYSTEM_LOG stored at 9.0.0.0, newer than"));
}

TEST_F(SetupEngineToolTest, FailedRunAndWrongCommandLines) {
  writeFile(bin_ + "/Tavro.qpk", "damaged");
  win32::testing::ToolRun r = runTool({"--install-path", "C:\\Tavro"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.out, "onInstallFailed 7: Data unpack failed. Unable to unpack data to \"C:\\Tavro\". Package "
                         "file may damaged.\n"))
      << r.out;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run"}, {"run", "--install-path"}, {"run", "--install-path", "C:\\T", "--what", "1"},
        {"run", "--install-path", "C:\\T", "--program-type", "x12"}, {"install", "--install-path", "C:\\T"}}) {
    r = run(SETUPENGINE_TOOL, args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_TRUE(has(r.err, "usage: setupengine run")) << r.err;
  }
}

// Bad input of every kind: a wrong command line, an install folder no
// Windows could hold, packages missing or damaged, a damaged machine. Each
// ends with the documented status and a message naming the input and the
// reason, and nothing is installed.
TEST_F(SetupEngineToolTest, BadInputIsNamedWithItsReason) {
  for (const char* option : {"--help", "-h", "/?"}) {
    const win32::testing::ToolRun r = run(SETUPENGINE_TOOL, {option});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.out.rfind("usage: setupengine run", 0), 0u) << option << ": " << r.out;
  }
  const win32::testing::ToolRun version = run(SETUPENGINE_TOOL, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "setupengine " ZORLA_VERSION "\n");

  makeTavro();
  const std::string tavro = readFile(bin_ + "/Tavro.qpk");
  // A package folder of its own per row, holding Tavro.qpk as given.
  auto binWith = [&](const std::string& name, const std::string& bytes) {
    const std::string folder = root_ + "/" + name;
    makeDirs(folder);
    writeFile(folder + "/Tavro.qpk", bytes);
    return folder;
  };
  const std::string damagedIni = "\x7f" "ELF\x02\x01\n\x01\x02\n";
  struct Case {
    std::vector<std::string> args;  // after "run"; "--bin" and the fixture's bin unless given
    int status;
    std::string message;            // a piece of standard output or standard error
    std::string machineIni = "";    // machine.ini's text for the row, when given
    bool asGiven = false;           // args are the whole command line
  };
  const Case cases[] = {
      {{"install", "--install-path", "C:\\T"}, 2, "setupengine: unknown command install\nusage: setupengine run", "",
       true},
      {{"--install-path", "C:\\T", "--what", "1"}, 2, "setupengine: unknown option --what\nusage:"},
      {{"run", "--install-path"}, 2, "setupengine: --install-path needs a value\n", "", true},
      {{"--install-path", "C:\\T", "--program-type", "x12"}, 2, "setupengine: --program-type x12: not a number\n"},
      {{"--old-path", "C:\\Old"}, 2, "setupengine: --install-path is required\n"},
      {{"--install-path", "C:\\Ta<vro"}, 1,
       "setupengine: --install-path C:\\Ta<vro: not a folder to install into: the character < Windows forbids in paths\n"},
      {{"--install-path", "C:\\\"Tavro\""}, 1,
       "--install-path C:\\\"Tavro\": not a folder to install into: the character \" Windows forbids in paths\n"},
      {{"--install-path", "C:\\Tavro\\..\\..\\etc"}, 1,
       "--install-path C:\\Tavro\\..\\..\\etc: not a folder to install into: the component \"..\"\n"},
      {{"--install-path", "C:\\Tavro \\Server"}, 1, ": not a folder to install into: the name \"Tavro \" ends in a blank\n"},
      {{"--install-path", "Tavro"}, 1, "--install-path Tavro: not a folder to install into: a relative path: it names no drive; give the whole "
       "folder, such as C:\\Tavro\n"},
      {{"--install-path", "C:\\Windows\\Tavro"}, 1, ": the Windows folder or a folder inside it\n"},
      {{"--install-path", "C:\\Tavro", "--bin", root_ + "/no-bin"}, 1,
       "setupengine: " + root_ + "/no-bin/Tavro.qpk: cannot open the package file: it does not exist\n"},
      {{"--install-path", "C:\\Tavro", "--bin", binWith("empty", "")}, 1,
       "setupengine: " + root_ + "/empty/Tavro.qpk: the package ends early (truncated)\n"},
      {{"--install-path", "C:\\Tavro", "--bin", binWith("garbage", "\x7f" "ELF garbage, no package at all")}, 1,
       "/garbage/Tavro.qpk: not a package file: it does not begin with \"Vorn Package\"\n"},
      {{"--install-path", "C:\\Tavro", "--bin", binWith("cut", tavro.substr(0, tavro.size() / 2))}, 1,
       "/cut/Tavro.qpk: "},
      {{"--install-path", "C:\\Tavro", "--bin", binWith("climbing", PackageBytes(1).file(u"..\\..\\evil.txt", "evil").bytes())}, 1,
       "/climbing/Tavro.qpk: ..\\..\\evil.txt: invalid name: \".\" and \"..\" are not allowed in a path\n"},
      {{"--install-path", "C:\\Tavro"}, 1, machine_ + "/machine.ini:1: not a \"[section]\" or \"key = value\" line",
       damagedIni},
  };
  const std::string goodIni = readFile(machine_ + "/machine.ini");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args.back());
    if (!c.asGiven) {
      args.insert(args.begin(), "run");
      if (std::find(args.begin(), args.end(), "--bin") == args.end()) args.insert(args.end(), {"--bin", bin_});
    }
    if (!c.machineIni.empty()) writeFile(machine_ + "/machine.ini", c.machineIni);
    const win32::testing::ToolRun r = run(SETUPENGINE_TOOL, args);
    if (!c.machineIni.empty()) writeFile(machine_ + "/machine.ini", goodIni);
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
    if (c.message.find("Tavro.qpk: ") != std::string::npos) {
      EXPECT_TRUE(has(r.out, "onInstallFailed 7: Data unpack failed.")) << r.out;
    }
    EXPECT_FALSE(exists(native("C:\\Tavro\\Client"))) << "nothing is installed";
    EXPECT_FALSE(exists(native("C:\\evil.txt")));
  }
  EXPECT_EQ(regString(ProductKey, u"Path"), u"<none>");
}

// A machine folder that does not exist yet is the machine's first use: it is
// made, as every tool makes it, and the run goes on to the packages.
TEST_F(SetupEngineToolTest, AFreshMachineFolderIsMadeNotRefused) {
  const std::string fresh = root_ + "/fresh-machine";
  ::setenv("ZORLA_MACHINE", fresh.c_str(), 1);
  const win32::testing::ToolRun r =
      run(SETUPENGINE_TOOL, {"run", "--install-path", "C:\\Tavro", "--bin", root_ + "/no-bin"});
  ::setenv("ZORLA_MACHINE", machine_.c_str(), 1);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(has(r.out + r.err, "cannot be used")) << r.out << r.err;
  EXPECT_TRUE(has(r.out + r.err, "/no-bin/Tavro.qpk: cannot open the package file")) << r.out << r.err;
  EXPECT_TRUE(exists(fresh + "/registry.db"));
}

}  // namespace
}  // namespace setup::testing
