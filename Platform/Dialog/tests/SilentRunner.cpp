// A program for the silent backend's tests: runs one dialog under the
// backend its environment sets up (ZORLA_ANSWERS, ZORLA_TRANSCRIPT) and
// exits with 10 + the dialog's result, 2 when the backend cannot start; a
// refused answer ends it with the backend's own status.
#include <cstdio>

#include "PlatformDialog/Dialog.h"
#include "PlatformDialogSilent/SilentBackend.h"

namespace {

using namespace win32;

constexpr int Colour = 1005;

class ColourDialog : public Dialog {
 public:
  ColourDialog() : Dialog(900) {
    setAnswerName("Test");
    bindListAnswer("colour", Colour);
  }
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    ComboBoxControl colours(this, Colour);
    colours.setItemData(colours.addString(u"Red"), 1);
    return true;
  }
};

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<SilentBackend> backend = SilentBackend::create(SilentBackend::optionsFromEnvironment(), error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  setDialogBackend(std::move(backend));
  DialogTemplate t;
  t.caption = u"Colours";
  t.cx = 100;
  t.cy = 60;
  t.items = {
      {WC_COMBOBOX, u"", Colour, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 7, 7, 80, 60},
      {WC_BUTTON, u"OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 7, 40, 50, 14},
  };
  registerDialogTemplate(900, t);
  ColourDialog dialog;
  return 10 + static_cast<int>(dialog.DoModal());
}
