// The installer's progress messages turned into progress notices, and the
// command line every package is installed with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageInstallerMsi.h"
#include "ZorlaTesting/TempMachine.h"

namespace setup {
namespace {

struct ProgressRecorder : MsiExternalUIListener {
  std::vector<std::string> notices;
  void msiProgressReset(std::int64_t base, std::int64_t position) override {
    notices.push_back("reset " + std::to_string(base) + " " + std::to_string(position));
  }
  void msiProgressStep(std::int64_t step) override { notices.push_back("step " + std::to_string(step)); }
  void msiProgressStepIt() override { notices.push_back("stepit"); }
  void msiProgressDelta(std::int64_t delta) override { notices.push_back("delta " + std::to_string(delta)); }
};

struct ProgressCase {
  const char* what;
  std::vector<std::u16string> messages;
  std::vector<std::string> notices;
};

TEST(ProgressParserTest, MessagesBecomeNotices) {
  const ProgressCase cases[] = {
      {"forward: reset, per-action info off, reports",
       {u"1: 0 2: 1000 3: 0 4: 0", u"1: 1 2: 0 3: 0", u"1: 2 2: 400 3: 0", u"1: 2 2: 600"},
       {"reset 0 0", "delta 400", "delta 600"}},
      {"backward: the reset starts at the total, steps and reports run down",
       {u"1: 0 2: 1000 3: 1 4: 0", u"1: 1 2: 5 3: 1", u"1: 2 2: 100"},
       {"reset 0 1000", "step -5", "delta -100"}},
      {"a script in progress puts the next reset at its total",
       {u"1: 0 2: 500 3: 0 4: 1", u"1: 0 2: 800 3: 0 4: 0", u"1: 0 2: 300 3: 0 4: 0"},
       {"reset 0 0", "reset 0 800", "reset 0 0"}},
      {"action info with a step per action", {u"1: 0 2: 10 3: 0 4: 0", u"1: 1 2: 25 3: 1"}, {"reset 0 0", "step 25"}},
      {"reports before any reset move nothing", {u"1: 2 2: 100 3: 0", u"1: 2 2: 7"}, {}},
      {"a reset to 0 stops the reports again", {u"1: 0 2: 10 3: 0 4: 0", u"1: 0 2: 0 3: 0 4: 0", u"1: 2 2: 5"},
       {"reset 0 0", "reset 0 0"}},
      {"types 3 and above change nothing", {u"1: 3 2: 5", u"1: 7 2: 1 3: 2 4: 3", u"1: 2 2: 5"}, {}},
      {"what follows the last field is not read", {u"1: 0 2: 50 3: 0 4: 0 junk", u"1: 2 2: 5 3: x"},
       {"reset 0 0", "delta 5"}},
      {"malformed texts change nothing",
       {u"1: 0 2: 1000 3: 0 4: 0", u"", u"1:0 2: 5", u"x: 0 2: 5", u"1: a 2: 5", u"1: 12 2: 5", u"2: 5 1: 2",
        u"1: 2 2: ", u"1: 2 2: 12x", u"1: 2  2: 3", u"1: 2 2: 99999999999999999999", u"1: 0 2: 5 3: 1", u"1: 1 2: 9",
        u"1: 2 2: -", u"1: 2 2: 10"},
       {"reset 0 0", "delta 10"}},
      {"a total and reports beyond 4 GiB pass whole", {u"1: 0 2: 6442450944 3: 1 4: 0", u"1: 2 2: 5000000000"},
       {"reset 0 6442450944", "delta -5000000000"}},
      {"negative reports of a forward reset pass as they are", {u"1: 0 2: 10 3: 0 4: 0", u"1: 2 2: -3"},
       {"reset 0 0", "delta -3"}},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.what);
    win32::testing::TempMachine machine;
    ProgressRecorder recorder;
    PackageInstallerMsi msi(&recorder);
    for (const std::u16string& message : c.messages) EXPECT_EQ(msi.handleProgress(message), 1);
    EXPECT_EQ(recorder.notices, c.notices);
  }
}

TEST(ProgressParserTest, FieldsStayAsTheyWereOnAMalformedText) {
  std::array<std::int64_t, 4> fields{9, 9, 9, 9};
  EXPECT_FALSE(parseProgressMessage(u"1: 0 2: 5 3: 1", fields));
  EXPECT_EQ(fields, (std::array<std::int64_t, 4>{9, 9, 9, 9}));
  EXPECT_TRUE(parseProgressMessage(u"1: 2 2: -42", fields));
  EXPECT_EQ(fields, (std::array<std::int64_t, 4>{2, -42, 9, 9})) << "fields after the end point keep their values";
  EXPECT_TRUE(parseProgressMessage(u"1: 0 2: 2147483647 3: 0 4: 1", fields));
  EXPECT_EQ(fields, (std::array<std::int64_t, 4>{0, 2147483647, 0, 1}));
}

TEST(ProgressParserTest, CommandLineOfAPackage) {
  EXPECT_EQ(win32::narrow(PackageInstallerMsi::commandLine(u"C:\\Tavro", u"C:\\Tavro\\Install\\Tavro.log")),
            "TARGETDIR=\"C:\\Tavro\" ARPSYSTEMCOMPONENT=1 UILevel=2 MsiLogging=v "
            "MsiLogFileLocation=\"C:\\Tavro\\Install\\Tavro.log\"");
  // A quote in a folder name cannot end the value early.
  EXPECT_EQ(win32::narrow(PackageInstallerMsi::commandLine(u"/srv/a\" B=1", u"/srv/l")),
            "TARGETDIR=\"/srv/a\"\" B=1\" ARPSYSTEMCOMPONENT=1 UILevel=2 MsiLogging=v MsiLogFileLocation=\"/srv/l\"");
}

}  // namespace
}  // namespace setup
