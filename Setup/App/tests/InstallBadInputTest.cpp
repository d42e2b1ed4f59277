// Install given bad input through its answer file and its machine: each run
// ends with its documented status and a message that names the input and
// what is wrong with it, installs nothing, and leaves the Windows Installer
// policy as it found it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "InstallScenario.h"

namespace {

using namespace setup_scenario;

// Declared ahead because BadInput's prepare must name this fixture, while the fixture needs
// BadInput complete to derive from WithParamInterface<BadInput>.
class InstallBadInput;

// One row of the table below: the input that makes Install fail, and the exit status and
// standard-error text the run must end with.
struct BadInput {
  const char* name;
  std::string answers;  // the answer file's text, unless prepare names another
  // Runs after prepareInstall has written the answer file and before Install starts; it may point
  // ZORLA_ANSWERS or ZORLA_MACHINE elsewhere or damage the machine. A null prepare leaves the
  // answer text as the only bad input.
  std::function<void(InstallBadInput&)> prepare;
  int exitCode;
  std::string message;  // a piece of standard error; "<root>" stands for the test's folder
  bool needsUser = false;  // root reads and writes through any permission
  // The alert the run ended with, its headline as standard error repeats it.
  std::string alert = {};
};

// The using-declarations make these members of InstallScenario public, so the prepare lambdas and
// damageRegistry, which are free code, can reach the fixture's folders.
class InstallBadInput : public InstallScenario, public ::testing::WithParamInterface<BadInput> {
 public:
  using InstallScenario::c_;
  using InstallScenario::machine_;
  using InstallScenario::root_;

 protected:
  // Gives back the owner permissions that some prepare functions take away (machine folder 0500,
  // drive_d 0555, answer file 0). A chmod on a path the row never made just fails and is ignored.
  void TearDown() override {
    ::chmod(machine_.c_str(), 0700);
    ::chmod((machine_ + "/drive_d").c_str(), 0700);
    ::chmod((root_ + "/answers.ini").c_str(), 0600);
    // Runs last, so the base teardown finds the folders writable again.
    InstallScenario::TearDown();
  }
};

// Substitutes every "<root>" from the front until none is left. For example, "<root>/none.ini"
// with root "/tmp/t" becomes "/tmp/t/none.ini".
std::string replaced(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("<root>")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

TEST_P(InstallBadInput, EndsWithItsStatusAndAMessageNamingTheInput) {
  const BadInput& b = GetParam();
  // Permission rows are skipped under euid 0 because root would read or write the file anyway, and
  // the run would not fail.
  if (b.needsUser && ::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop root";
  prepareInstall(b.answers);
  // The answers are written first, so a prepare can overwrite them, chmod them or redirect
  // ZORLA_ANSWERS away from them.
  if (b.prepare) b.prepare(*this);
  ToolRun r = run((program_ + "/Install.exe").c_str(), {});
  ::setenv("ZORLA_MACHINE", machine_.c_str(), 1);
  // Read into the fixture's transcript so that the failure output below shows what the dialogs
  // did.
  transcript_ = readFile(root_ + "/transcript.txt");
  EXPECT_EQ(r.exitCode, b.exitCode) << r.err << transcript_;
  // The expected text is a piece of standard error, so it is searched for rather than compared
  // whole.
  EXPECT_NE(r.err.find(replaced(b.message, root_)), std::string::npos) << r.err;
  // An empty alert means the row does not check a headline. Otherwise the headline must appear
  // after the "Install: " prefix.
  if (!b.alert.empty()) {
    EXPECT_NE(r.err.find("Install: " + b.alert), std::string::npos) << r.err;
  }
  // Both checks use the default folder C:\Tavro. Rows that ask for another folder are refused
  // before anything is written.
  EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe")) << "nothing is installed";
  EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)")) << "no package folder is left";
  expectPolicyRestored();
}

// Overwrites the store with 4096 bytes of one value, which is not a database. The -wal and -shm
// side files are removed so that only the damaged main file is left to open.
void damageRegistry(InstallBadInput& s) {
  InstallScenario::writeFile(s.machine_ + "/registry.db", std::string(4096, '\x5a'));
  fs::remove(s.machine_ + "/registry.db-wal");
  fs::remove(s.machine_ + "/registry.db-shm");
}

// The headline that every folder refusal ends with; the row's message holds the reason that is
// printed below it.
constexpr char FolderAlert[] = "This folder cannot be used for the installation.";

// Each row becomes one test, named after its first field. Rows with no alert take the default
// empty string, and rows with no needsUser take false.
const BadInput badInputs[] = {
    {"AnswerFileMissing", "",
     [](InstallBadInput& s) { ::setenv("ZORLA_ANSWERS", (s.root_ + "/none.ini").c_str(), 1); }, 1,
     "ZORLA_ANSWERS=<root>/none.ini: the answer file cannot be read (No such file or directory)"},
    {"AnswerFileIsAFolder", "", [](InstallBadInput& s) { ::setenv("ZORLA_ANSWERS", s.root_.c_str(), 1); }, 1,
     "ZORLA_ANSWERS=<root>: the answer file cannot be read (Is a directory)"},
    {"AnswerFileGarbage", "\x7f" "ELF\x02\x01\x01\n\x01\x02\xff garbage\n", nullptr, 1,
     "ZORLA_ANSWERS=<root>/answers.ini:1: not a \"[section]\" or \"key = value\" line"},
    {"AnswerFileTruncatedInAHeader", "[Language]\nlanguage = 0\n[Fold", nullptr, 1,
     "ZORLA_ANSWERS=<root>/answers.ini:3: not a \"[section]\" or \"key = value\" line"},
    {"AnswerBeforeAnySection", "path = C:\\Elsewhere\n[Folder]\n", nullptr, 1,
     "ZORLA_ANSWERS=<root>/answers.ini:1: path = C:\\Elsewhere: an answer outside any [section]"},
    {"AnswerFileUnreadable", "[Welcome]\nbutton = next\n",
     [](InstallBadInput& s) { ::chmod((s.root_ + "/answers.ini").c_str(), 0); }, 1,
     "ZORLA_ANSWERS=<root>/answers.ini: the answer file cannot be read (Permission denied)", true},
    {"AnswerNamingNoControl", "[Folder]\nbogus = 1\n", nullptr, 1,
     "answer file: [Folder] bogus: this dialog has no such answer"},
    {"FolderWithAForbiddenCharacter", "[Folder]\npath = C:\\Ta<vro\n", nullptr, 1,
     "answer file: [Folder] path = C:\\Ta<vro: the dialog did not take this answer "
     "([Alert.3940] This folder cannot be used for the installation."},
    {"FolderInQuotes", "[Folder]\npath = \"C:\\Tavro\"\n", nullptr, 1,
     "answer file: [Folder] path = \"C:\\Tavro\": the dialog did not take this answer "
     "([Alert.3940] This folder cannot be used for the installation."},
    {"FolderClimbingOut", "[Folder]\npath = C:\\Tavro\\..\\..\\..\\etc\n", nullptr, 1,
     "answer file: [Folder] path = C:\\Tavro\\..\\..\\..\\etc: the dialog did not take this answer "
     "([Alert.3940] This folder cannot be used for the installation."},
    // A refused folder is refused as a folder, with what is wrong with it
    // below the alert's general text.
    {"FolderOnADriveTheMachineLacks", "[Folder]\npath = Q:\\Tavro\n", nullptr, 1,
     "\"Q:\\Tavro\": drive Q: does not exist on this computer", false, FolderAlert},
    {"FolderRelative", "[Folder]\npath = Apps\\Tavro\n", nullptr, 1, "\"Apps\\Tavro\": a relative path", false,
     FolderAlert},
    {"FolderOnANetworkShare", "[Folder]\npath = \\\\server\\share\\Tavro\n", nullptr, 1,
     "\"\\\\server\\share\\Tavro\": a network path", false, FolderAlert},
    {"FolderEmpty", "[Folder]\npath =\n", nullptr, 1, "\"\": no folder was given", false, FolderAlert},
    {"FolderIsAFile", "",
     [](InstallBadInput& s) { InstallScenario::writeFile(s.c_ + "/Tavro", "x"); }, 1,
     "\"C:\\Tavro\": \"C:\\Tavro\" is a file, not a folder", false, FolderAlert},
    {"FolderInsideAFile", "[Folder]\npath = C:\\Apps\\Tavro\n",
     [](InstallBadInput& s) { InstallScenario::writeFile(s.c_ + "/Apps", "x"); }, 1,
     "\"C:\\Apps\" is a file, so no folder can be made in it", false, FolderAlert},
    {"FolderOnAReadOnlyDrive", "[Folder]\npath = D:\\Tavro\n",
     [](InstallBadInput& s) {
       s.setMachine("10.0.19045", "D = drive_d\n");
       fs::create_directories(s.machine_ + "/drive_d");
       ::chmod((s.machine_ + "/drive_d").c_str(), 0555);
     },
     1, "\"D:\\\" cannot be written (Permission denied)", true, FolderAlert},
    {"FolderNamingADevice", "[Folder]\npath = C:\\Apps\\nul.txt\n", nullptr, 1, "a device name (nul.txt)", false,
     FolderAlert},
    // A package that cannot be read is named, with what is wrong, below the
    // alert's general text (the product's own package: InstallScenarioTest).
    {"PrerequisitePackageMissing", "",
     [](InstallBadInput& s) { fs::remove(s.programFolder() + "/bin/AdditionalPrograms.qpk"); }, 1,
     "/bin/AdditionalPrograms.qpk: cannot open the package file: it does not exist", false,
     "Data unpack failed. Unable to unpack AdditionalPrograms.qpk "},
    {"MachineParentIsAFile", "",
     [](InstallBadInput& s) {
       // A regular file as the parent makes the machine path unusable, and the run must report
       // "Not a directory".
       InstallScenario::writeFile(s.root_ + "/a-file", "x");
       ::setenv("ZORLA_MACHINE", (s.root_ + "/a-file/machine").c_str(), 1);
     },
     1, "Install: the machine folder <root>/a-file/machine cannot be used: Not a directory"},
    {"MachineIsAFile", "",
     [](InstallBadInput& s) {
       // Here the machine path itself is the regular file, which Install must reject as not a
       // folder.
       InstallScenario::writeFile(s.root_ + "/a-file", "x");
       ::setenv("ZORLA_MACHINE", (s.root_ + "/a-file").c_str(), 1);
     },
     1, "the machine folder <root>/a-file is not a folder"},
    {"MachineIniDamaged", "",
     [](InstallBadInput& s) { InstallScenario::writeFile(s.machine_ + "/machine.ini", "\x7f" "ELF\x02\x01\n\x01\x02\n"); },
     1, "<root>/machine/machine.ini:1: not a \"[section]\" or \"key = value\" line"},
    {"RegistryStoreDamaged", "", damageRegistry, 1,
     "the registry store <root>/machine/registry.db cannot be used: file is encrypted or is not a database"},
    {"MachineReadOnly", "", [](InstallBadInput& s) { ::chmod(s.machine_.c_str(), 0500); }, 1,
     "the machine folder <root>/machine cannot be used", true},
};

// Uses each row's name as the test name, so names must be unique and usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, InstallBadInput, ::testing::ValuesIn(badInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
