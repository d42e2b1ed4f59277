// Feeds arbitrary bytes to the silent backend as its answer file and runs a
// small dialog against it, so that the values are applied to the controls,
// not just parsed: an edit, a check box, a choice of radio buttons, a combo
// box by item data, a list box by text, and named buttons. The dialog is
// run for three visits (the numbered keys). A refused answer ends a run the
// way the backend reports it, never in a crash or a hang.
//
// The answers of the first visit are recorded, and the recording replayed
// must leave the controls as the original answers left them.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlatformDialog/Answers.h"
#include "PlatformDialog/Controls.h"
#include "PlatformDialog/Dialog.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialog/DialogTemplate.h"
#include "PlatformDialogSilent/SilentBackend.h"
#include "PlatformWin32/Machine.h"

namespace fs = std::filesystem;
using namespace win32;

namespace {

constexpr int Template = 900;
constexpr int Path = 1001, Verbose = 1002, Small = 1003, Large = 1004, Colour = 1005, Shape = 1006, Other = 1010;

DialogTemplate fuzzTemplate() {
  DialogTemplate t;
  t.caption = u"Fuzz Dialog";
  t.cx = 200;
  t.cy = 140;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  t.items = {
      {WC_EDIT, u"", Path, child | WS_TABSTOP | WS_BORDER, 0, 7, 18, 150, 12},
      {WC_BUTTON, u"&Verbose", Verbose, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 34, 80, 10},
      {WC_BUTTON, u"&Small", Small, child | WS_GROUP | BS_AUTORADIOBUTTON, 0, 7, 46, 80, 10},
      {WC_BUTTON, u"&Large", Large, child | BS_AUTORADIOBUTTON, 0, 7, 58, 80, 10},
      {WC_COMBOBOX, u"", Colour, child | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 0, 7, 70, 80, 60},
      {WC_LISTBOX, u"", Shape, child | WS_TABSTOP | WS_BORDER, 0, 7, 86, 80, 30},
      {WC_BUTTON, u"&Other", Other, child | WS_TABSTOP, 0, 7, 120, 50, 14},
      {WC_BUTTON, u"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 85, 120, 50, 14},
      {WC_BUTTON, u"Cancel", IDCANCEL, child | WS_TABSTOP, 0, 143, 120, 50, 14},
  };
  return t;
}

class FuzzDialog : public Dialog {
 public:
  FuzzDialog() : Dialog(Template) {
    setAnswerName("Fuzz");
    bindTextAnswer("path", Path);
    bindCheckAnswer("verbose", Verbose);
    bindChoiceAnswer("size", {{"small", Small}, {"large", Large}});
    bindListAnswer("colour", Colour);
    bindListAnswer("shape", Shape, true);
    bindButtonAnswers({{"other", Other}, {"ok", IDOK}, {"cancel", IDCANCEL}});
    messageMap().onCommand(Other, [this] { endDialog(7); });
  }
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    ComboBoxControl colours(this, Colour);
    for (const auto& [name, data] : {std::pair{u"Red", 1}, {u"Green", 2}, {u"Blue", 3}})
      colours.setItemData(colours.addString(name), data);
    colours.setCurSel(colours.findItemData(2));
    ComboBoxControl shapes(this, Shape);
    for (const char16_t* name : {u"Circle", u"Square", u"Star"}) shapes.addString(name);
    ButtonControl(this, Small).setCheck(BST_CHECKED);
    return 1;  // the framework sets the focus
  }
  void OnDestroy() override { last = controls(); }
  std::vector<ControlState> last;
};

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::string& workFolder() {
  static const std::string path = [] {
    std::string tmpl = (fs::temp_directory_path() / "answers-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static const std::string folder = tmpl;
    std::atexit([] { fs::remove_all(folder); });
    ::setenv("ZORLA_MACHINE", (tmpl + "/machine").c_str(), 1);
    resetMachine();
    registerDialogTemplate(Template, fuzzTemplate());
    return tmpl;
  }();
  return path;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "answers_fuzz: %s\n", what);
    std::abort();
  }
}

// A silent backend answering from the file; false when it does not start.
bool startBackend(const std::string& answers, const std::string& recording) {
  SilentBackend::Options options;
  options.answerFile = answers;
  options.transcriptFile = workFolder() + "/transcript.txt";
  options.refuse = [](const std::string& message) { throw Refused(message); };
  std::string error;
  std::unique_ptr<SilentBackend> backend = SilentBackend::create(std::move(options), error);
  if (!backend) return false;
  setDialogBackend(std::move(backend));
  resetAnswerVisits();
  AnswerRecorder::instance().setFile(recording);
  return true;
}

void stopBackend() {
  AnswerRecorder::instance().setFile({});
  setDialogBackend(nullptr);
}

// One visit; the controls as the dialog ended, or nothing when refused.
bool visit(INT_PTR& result, std::vector<ControlState>& controls) {
  FuzzDialog dialog;
  try {
    result = dialog.DoModal();
  } catch (const Refused&) {
    return false;
  }
  controls = dialog.last;
  return true;
}

const ControlState* find(const std::vector<ControlState>& controls, int id) {
  for (const ControlState& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

void describe(const ControlState& c) {
  std::fprintf(stderr, " check %d selection %d text", c.check, c.selection);
  for (char16_t u : c.text) std::fprintf(stderr, " %04x", static_cast<unsigned>(u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string& folder = workFolder();
  const std::string answers = folder + "/answers.ini", recorded = folder + "/recorded.ini";
  std::ofstream(answers, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fs::remove(recorded);

  if (!startBackend(answers, recorded)) return 0;
  INT_PTR firstResult = 0;
  std::vector<ControlState> first;
  const bool answered = visit(firstResult, first);
  if (answered) {
    INT_PTR result = 0;
    std::vector<ControlState> controls;
    for (int n = 2; n <= 3 && visit(result, controls); ++n) {
    }
  }
  stopBackend();
  if (!answered) return 0;

  // The recording of the first visit replays to the same controls.
  check(fs::exists(recorded), "an answered dialog was not recorded");
  check(startBackend(recorded, {}), "the recorded answers cannot be read");
  INT_PTR replayResult = 0;
  std::vector<ControlState> replayed;
  const bool replayAnswered = visit(replayResult, replayed);
  stopBackend();
  check(replayAnswered, "the recorded answers were refused");
  check(replayResult == firstResult, "the recorded answers end the dialog with another button");
  for (int id : {Path, Verbose, Small, Large, Colour, Shape}) {
    const ControlState* a = find(first, id);
    const ControlState* b = find(replayed, id);
    if (a && b && a->text == b->text && a->check == b->check && a->selection == b->selection) continue;
    std::fprintf(stderr, "control %d: answered", id);
    if (a) describe(*a);
    std::fprintf(stderr, "\n  replayed");
    if (b) describe(*b);
    std::fprintf(stderr, "\n");
    check(false, "the recorded answers leave a control otherwise");
  }
  return 0;
}
