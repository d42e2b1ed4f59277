// Every page and alert of the wizard in each of the seventeen message
// tables, drawn by the window backend on a virtual display: every text fits
// its control (with the room the backend may give it), every character has
// a glyph in the face it is drawn in, and a backslash is drawn as one
// outside Korean. The backend measures as it draws (ZORLA_LAYOUT_REPORT);
// one gallery process per language shows the dialogs. Skipped, with the
// reason, without Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "PlatformDialogGui/XvfbSession.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/Languages.h"
#include "ZorlaTesting/Files.h"
#include "ZorlaTesting/TempMachine.h"

namespace {

using namespace std::chrono_literals;

// One for each message table: the languages 0 to 16 have a table each.
constexpr unsigned TableLanguages = 17;

TEST(WizardLayout, EveryTextFitsAndHasItsGlyphsInEveryLanguage) {
  win32::testing::XvfbSession x;
  if (!x.missing().empty()) GTEST_SKIP() << "no virtual display: " << x.missing();
  win32::testing::TempMachine machine;
  const std::string answers = machine.root() + "/answers.ini";
  win32::testing::writeFile(answers, "");
  const std::vector<std::string> dialogs = {
      "Language",   "Welcome",    "Folder",     "DiskSpace",  "Confirm",    "Complete",   "Alert.3940",
      "Alert.3004", "Alert.3024", "Alert.3026", "Alert.3020", "Alert.3022", "Alert.3016", "Alert.3018",
      "Alert.3006", "Alert.3062", "Alert.3008", "Alert.DataCopy", "Alert.AnotherSetup"};
  for (unsigned language = 0; language < TableLanguages; ++language) {
    const std::string name = win32::narrow(setup::languageDisplayName(language));
    const std::string report = machine.root() + "/layout-" + std::to_string(language) + ".txt";
    const std::string output = machine.root() + "/gallery-" + std::to_string(language) + ".out";
    win32::testing::BackgroundProgram gallery(
        {WIZARD_GALLERY, std::to_string(language)},
        {x.environment(), "ZORLA_ANSWERS=" + answers, "ZORLA_AUTOPLAY_MS=0", "ZORLA_LAYOUT_REPORT=" + report},
        output);
    ASSERT_TRUE(gallery.started());
    ASSERT_EQ(gallery.wait(120s), 0) << name << "\n" << win32::testing::readFile(output);
    std::istringstream lines(win32::testing::readFile(report));
    std::set<std::string> shown;
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 6 && line.compare(line.size() - 6, 6, " shown") == 0) {
        shown.insert(line.substr(1, line.size() - 8));
      } else {
        ADD_FAILURE() << name << ": " << line;
      }
    }
    for (const std::string& dialog : dialogs) EXPECT_EQ(shown.count(dialog), 1u) << name << ": [" << dialog << "] never shown";
  }
}

}  // namespace
