// The graphical backend: its skin descriptions, the faces texts take and
// how a text that needs more room grows, and, on a virtual display of
// the test's own, a question a worker thread asks in a modal dialog: it
// comes up on top with the keyboard focus, and the key pressed there reaches
// the worker as its answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GuiFonts.h"
#include "GuiLayout.h"
#include "GuiSkin.h"
#include "GuiText.h"
#include "PlatformDialogGui/XvfbSession.h"
#include "PlatformWin32/Unicode.h"
#include "ZorlaTesting/TempFolder.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace win32::gui;
using namespace std::chrono_literals;

TEST(GuiSkinTest, ReadsColoursAndPicturesAndKeepsThePlainLookForWhatItCannotRead) {
  const std::optional<Skin> skin = parseSkin(
      "; a comment\n[Skin]\nName = Test\n[Colours]\nDialog = #F3f4F1\nText=#000000\nButton = F3F4F1\n"
      "Progress = #12345\nTitle = #GG0000\n[Images]\n#132 = TEST_HEADER\n");
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->name, "Test");
  EXPECT_EQ(skin->dialog, (SkinColour{0xF3, 0xF4, 0xF1}));
  EXPECT_EQ(skin->text, (SkinColour{0, 0, 0}));
  // Malformed colours (no '#', too short, not hex) keep the plain colour.
  EXPECT_FALSE(skin->button);
  EXPECT_FALSE(skin->progress);
  EXPECT_FALSE(skin->title);
  ASSERT_EQ(skin->images.count("#132"), 1u);
  EXPECT_EQ(skin->images.at("#132"), "TEST_HEADER");
  // Without a name it is no skin description at all.
  EXPECT_FALSE(parseSkin("[Colours]\nDialog = #FFFFFF\n"));
  EXPECT_FALSE(parseSkin(""));
}

// The catalogue's texts end their lines as Windows does; FLTK would draw the
// carriage return as "^M" and read '@' as a symbol.
TEST(GuiTextTest, LabelsEndLinesWithOneNewlineAndShowAtSigns) {
  const struct {
    std::u16string text;
    std::string label;
  } cases[] = {
      {u"cannot continue.\r\nRemove it first.", "cannot continue.\nRemove it first."},
      {u"a\rb\r", "a\nb\n"},
      {u"a\n\r\nb", "a\n\nb"},
      {u"mail@host", "mail@@host"},
      {u"Größe", "Gr\xC3\xB6\xC3\x9F" "e"},
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(labelText(c.text), c.label);
}

// Each text takes a face that has every one of its characters (the machine
// has the Latin, Korean and Chinese faces scripts/bootstrap installs).
TEST(GuiFontsTest, EveryScriptTakesAFaceWithItsGlyphs) {
  const std::u16string texts[] = {
      u"English",           u"Česky (Czech), Magyar: őű", u"Русский (Russian)", u"Ελληνικά",
      u"한국어 (Korean)",   u"日本語 (Japanese)",         u"简体中文 (Chinese-PRC)",
      u"繁體中文 (Chinese-Taiwan)", u"C:\\카메라\\Tavro",  u"インストール 中文 한국어",
  };
  setFaceLanguage("en");
  for (const std::u16string& text : texts) {
    for (const bool bold : {false, true}) {
      const Fl_Font face = faceFor(text, bold, false);
      EXPECT_EQ(missingGlyphs(face, text), U"") << win32::narrow(text) << " in " << faceFamily(face);
    }
  }
  // Latin, Greek and Cyrillic keep the face with the dialog fonts' metrics.
  EXPECT_EQ(faceFamily(faceFor(u"Русский, Ελληνικά, Čeština", false, false)), "Liberation Sans");
  // A face does not claim what it lacks.
  EXPECT_EQ(missingGlyphs(faceFor(u"English", false, false), u"English 中文\r\n"), U"中文");
}

// No face has both the Czech and the Korean letters of this text: it is
// drawn run by run, every run in a face that has it, the backslashes in one
// that draws them.
TEST(GuiFontsTest, ATextNoFaceHasIsDrawnInRunsThatEachHaveTheirGlyphs) {
  const std::u16string text = u"Chyba přístupu k souboru C:\\카메라\\Tavro (1603).";
  setFaceLanguage("cs");
  const std::vector<FaceRun> runs = faceRuns(text, false, false);
  std::u16string joined;
  for (const FaceRun& run : runs) {
    joined += run.text;
    EXPECT_EQ(missingGlyphs(run.face, run.text), U"") << win32::narrow(run.text) << " in " << faceFamily(run.face);
    if (run.text.find(u'\\') != std::u16string::npos) {
      EXPECT_TRUE(drawsBackslash(run.face)) << faceFamily(run.face);
    }
  }
  EXPECT_EQ(joined, text);
  EXPECT_GT(runs.size(), 1u);
  // A text one face has is one run.
  EXPECT_EQ(faceRuns(u"简体中文 (Chinese-PRC)", false, false).size(), 1u);
  setFaceLanguage("en");
}

// Korean faces draw U+005C as a won sign: a path with Korean letters keeps
// its backslashes unless the program speaks Korean.
TEST(GuiFontsTest, ABackslashIsABackslashUnlessTheProgramIsKorean) {
  const std::u16string path = u"C:\\카메라\\Tavro";
  setFaceLanguage("en");
  EXPECT_TRUE(drawsBackslash(faceFor(path, false, false))) << faceFamily(faceFor(path, false, false));
  EXPECT_TRUE(drawsBackslash(faceFor(u"C:\\Tavro", false, false)));
  setFaceLanguage("ko");
  const Fl_Font korean = faceFor(path, false, false);
  EXPECT_EQ(missingGlyphs(korean, path), U"");
  EXPECT_FALSE(drawsBackslash(korean)) << faceFamily(korean) << ": the Korean face of a Korean program";
  setFaceLanguage("en");
}

// A text grows into the room beside and below it, never over another
// control or past the window's margin; a control it lies on (a frame, a
// picture) is no obstacle.
TEST(GuiLayoutTest, ATextGrowsIntoTheRoomAboutIt) {
  using win32::Rect;
  using win32::Size;
  const Rect client{0, 0, 500, 300};
  // A text of 1200 pixels in lines of 15: as many lines as the width needs.
  const auto paragraph = [](int width) { return Size{std::min(width, 1200), (1200 + width - 1) / width * 15}; };
  const auto word = [](int) { return Size{300, 15}; };
  const struct {
    const char* what;
    Rect rect;
    std::function<Size(int)> needs;
    std::vector<Rect> others;
    Rect grown;
  } cases[] = {
      {"fits: stays", {20, 20, 320, 40}, word, {}, {20, 20, 320, 40}},
      {"wider to the margin, then down", {20, 20, 220, 35}, paragraph, {}, {20, 20, 494, 65}},
      {"stops before a control beside it", {20, 20, 220, 35}, word, {{260, 18, 300, 40}}, {20, 20, 258, 35}},
      {"stops above a control below it", {20, 20, 220, 35}, paragraph, {{20, 40, 200, 60}}, {20, 20, 494, 38}},
      {"a control beside it but lower is no obstacle to the right", {20, 20, 220, 35}, word, {{260, 40, 300, 60}},
       {20, 20, 320, 35}},
      {"the frame around it is no obstacle", {20, 20, 220, 35}, word, {{10, 10, 490, 290}}, {20, 20, 320, 35}},
      {"never shrinks", {20, 20, 480, 100}, word, {}, {20, 20, 480, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(grownRect(c.rect, c.needs, c.others, client), c.grown) << c.what;
}

TEST(GuiSkinTest, TheSkinsTheProgramCarriesDescribeEveryColourAndTheHeader) {
  for (const char* name : {"RunnerTYPE1.ini", "RunnerORVO.ini"}) {
    const std::optional<Skin> skin = parseSkin(win32::testing::readFile(std::string(GUI_SKINS_DIR) + "/" + name));
    ASSERT_TRUE(skin) << name;
    for (const auto& colour : {skin->dialog, skin->text, skin->button, skin->buttonText, skin->defaultFrame, skin->edit,
                               skin->selection, skin->progress, skin->title}) {
      EXPECT_TRUE(colour) << name;
    }
    EXPECT_EQ(skin->images.count("#132"), 1u) << name;
  }
}

// The top-level window drawn over all others (the last mapped child of the
// root in stacking order), as a decimal id like xdotool's.
std::string topWindow(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return {};
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::string top;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(x, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
        top = std::to_string(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(x);
  return top;
}

struct QuestionCase {
  const char* name;
  const char* keys;
  const char* answer;
};

class WorkerQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(WorkerQuestion, ComesUpOnTopWithTheFocusAndTheKeyPressedReachesTheWorker) {
  win32::testing::XvfbSession x;
  if (!x.missing().empty()) GTEST_SKIP() << "no virtual display: " << x.missing();
  win32::testing::TempFolder temp;
  const std::string output = temp.file("runner.txt");
  win32::testing::BackgroundProgram runner({GUI_RUNNER}, {x.environment(), "ZORLA_MACHINE=" + temp.file("machine")},
                                           output);
  ASSERT_TRUE(runner.started());
  const std::string waiting = x.waitForWindow("Gui runner", 10s);
  const std::string question = x.waitForWindow("Worker question", 10s);
  ASSERT_FALSE(question.empty()) << "the worker's question did not come up";
  EXPECT_NE(waiting, question);
  // It is shown first, then raised and given the focus.
  win32::testing::eventually([&] { return x.xdotool("getwindowfocus") == question; }, 5s,
                             win32::testing::XdotoolPoll);
  EXPECT_EQ(topWindow(x.display()), question);
  EXPECT_EQ(x.xdotool("getwindowfocus"), question);

  x.keys(GetParam().keys);
  const int status = runner.wait(10s);
  const std::string text = win32::testing::readFile(output);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find(std::string("worker answer: ") + GetParam().answer), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Keys, WorkerQuestion,
                         ::testing::Values(QuestionCase{"EnterPressesTheDefault", "Return", "0 red"},
                                           QuestionCase{"AltAndTheAccessKey", "alt+n", "1 red"},
                                           QuestionCase{"TabThenSpace", "Tab space", "1 red"},
                                           QuestionCase{"EscapeCancels", "Escape", "2 red"},
                                           // Tab to the choice, an arrow moves it, Enter
                                           // still presses the default button.
                                           QuestionCase{"ArrowInAChoice", "Tab Tab Down Return", "0 blue"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
