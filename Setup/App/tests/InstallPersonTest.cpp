// What a person meets before the first dialog: an answer file in the form
// Windows' editors save, a recording that cannot be written, and a display
// that is named but gone. Each is judged by the exit status, standard error
// and what the machine holds afterwards.
#include <string>
#include <vector>

#include "ConsoleScenario.h"
#include "InstallScenario.h"
#include "SetupWizard/InstallDlg.h"

namespace {

using namespace setup_scenario;

// The answer file's text in one of the encodings a Windows editor offers.
enum class Encoding { Utf8Bom, Utf16Le, Utf16Be };

std::string encode(const std::string& ascii, Encoding encoding) {
  if (encoding == Encoding::Utf8Bom) return "\xEF\xBB\xBF" + ascii;
  const bool little = encoding == Encoding::Utf16Le;
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    out += little ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST_F(InstallScenario, AnswerFilesWithAByteOrderMarkAreReadInTheirEncoding) {
  for (const Encoding encoding : {Encoding::Utf8Bom, Encoding::Utf16Le, Encoding::Utf16Be}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    // Answers as Notepad writes them, CRLF line ends: German, then Cancel.
    const ToolRun r = install(encode("[Language]\r\nlanguage = 1\r\n[Welcome]\r\nbutton = cancel\r\n", encoding));
    EXPECT_EQ(r.exitCode, setup::exitCode(setup::ExitStatus::Cancelled)) << r.err << transcript_;
    EXPECT_NE(transcript_.find("answer: language = 1, button = ok"), std::string::npos) << transcript_;
    EXPECT_FALSE(exists(c_ + "/Tavro"));
  }
  // A UTF-16 file cut inside a character is named for what it is.
  const ToolRun cut = install(encode("[Folder]\r\n", Encoding::Utf16Le) + "x");
  EXPECT_EQ(cut.exitCode, setup::exitCode(setup::ExitStatus::Alert));
  EXPECT_NE(cut.err.find("is UTF-16"), std::string::npos) << cut.err;
}

// A recording the run could never write is refused before the first dialog,
// with the answer file's status, and the machine stays as it was.
TEST_F(InstallScenario, ARecordingThatCannotBeWrittenIsRefusedBeforeTheFirstDialog) {
  const std::string folder = root_ + "/recorded-folder";
  makeDirs(folder);
  const struct {
    std::string file;
    const char* cause;
  } cases[] = {
      {root_ + "/missing/answers.ini", "No such file or directory"},
      {folder, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ::setenv("ZORLA_RECORD", c.file.c_str(), 1);
    const ToolRun r = install("");
    ::unsetenv("ZORLA_RECORD");
    EXPECT_EQ(r.exitCode, setup::exitCode(setup::ExitStatus::Alert));
    EXPECT_NE(r.err.find("ZORLA_RECORD=" + c.file + ": the answers cannot be recorded there (" + c.cause + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(transcript_.find("== ["), std::string::npos) << transcript_;
    EXPECT_FALSE(exists(c_ + "/Tavro"));
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"");
    EXPECT_FALSE(exists(root_ + "/missing"));
  }
  // A writable one is taken and written.
  ::setenv("ZORLA_RECORD", (folder + "/answers.ini").c_str(), 1);
  const ToolRun r = install("");
  ::unsetenv("ZORLA_RECORD");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err;
  EXPECT_NE(readFile(folder + "/answers.ini").find("[Folder]"), std::string::npos);
  EXPECT_TRUE(endClient());
}

// No X server listens there: a DISPLAY left over from an ended session.
constexpr char StaleDisplay[] = ":7391";

// Without a terminal a stale display says what to set; a gui named in
// ZORLA_UI is refused as before. Both end with the status of no interface.
TEST_F(InstallScenario, AStaleDisplayWithoutATerminalSaysWhatToSet) {
  prepareInstall("");
  ::setenv("DISPLAY", StaleDisplay, 1);
  const struct {
    const char* ui;  // nullptr: unset
    const char* advice;
  } cases[] = {{nullptr, "set ZORLA_UI=silent"}, {"gui", "(ZORLA_UI=gui)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ui != nullptr ? c.ui : "unset");
    if (c.ui != nullptr) ::setenv("ZORLA_UI", c.ui, 1); else ::unsetenv("ZORLA_UI");
    const ToolRun r = run((programFolder() + "/Install.exe").c_str(), {});
    EXPECT_EQ(r.exitCode, setup::exitCode(setup::ExitStatus::NoInterface)) << r.err;
    EXPECT_NE(r.err.find(std::string("cannot open the display ") + StaleDisplay), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
    EXPECT_FALSE(exists(c_ + "/Tavro"));
  }
  ::unsetenv("DISPLAY");
}

// On a terminal the stale display gives way to the console dialogs.
TEST_F(ConsoleInstall, AStaleDisplayOnATerminalShowsTheDialogsOnTheTerminal) {
  start({std::string("DISPLAY=") + StaleDisplay});
  waitFor("Language Selector");
  keys({"Enter"});
  waitFor("Welcome to the Tavro Setup Wizard");
  keys({"c", "Enter"});
  EXPECT_EQ(exitStatus(), setup::exitCode(setup::ExitStatus::Cancelled)) << screen();
}

}  // namespace
