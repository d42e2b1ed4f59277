/*
 * Shows a modal folder-entry dialog built from an in-code template and returns the typed path. The
 * constructor builds the template and binds answers for recording, and OnInitDialog fills and
 * focuses the edit. OnOK copies the text before the dialog ends, because the window is destroyed
 * once the modal loop exits.
 */
#include "PlatformDialog/FolderBrowser.h"

#include "PlatformDialog/Dialog.h"

namespace win32 {
namespace {

constexpr int FolderEdit = 100;

class FolderBrowserDialog final : public Dialog {
 public:
  FolderBrowserDialog(Window* owner, std::u16string_view initial) : initial_(initial) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME;
    t.cx = 240;
    t.cy = 62;
    t.caption = u"Browse For Folder";
    t.items = {
        {WC_STATIC, u"Folder:", 0xFFFF, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 9, 40, 8},
        {WC_EDIT, u"", FolderEdit, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 7, 20, 226, 14},
        {WC_BUTTON, u"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 129, 41, 50, 14},
        {WC_BUTTON, u"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 183, 41, 50, 14},
    };
    initModalTemplate(std::move(t), owner);
    setAnswerName("FolderBrowser");
    bindTextAnswer("path", FolderEdit);
    bindButtonAnswers({{"ok", IDOK}, {"cancel", IDCANCEL}});
  }

  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    item(FolderEdit).setWindowText(initial_);
    item(FolderEdit).setFocus();
    // Returns false because focus is already on the edit, so createFromTemplate leaves it there.
    return false;
  }

  void OnOK() override {
    // Read here because the controls are gone by the time DoModal returns.
    folder_ = item(FolderEdit).windowText();
    Dialog::OnOK();
  }

  const std::u16string& folder() const { return folder_; }

 private:
  std::u16string initial_;
  std::u16string folder_;
};

}  // namespace

std::optional<std::u16string> browseForFolder(Window* owner, std::u16string_view initialFolder) {
  FolderBrowserDialog dialog(owner, initialFolder);
  // Cancel, closing, a failed run (-1) and an empty path all give nullopt.
  if (dialog.DoModal() != IDOK || dialog.folder().empty()) return std::nullopt;
  return dialog.folder();
}

}  // namespace win32
