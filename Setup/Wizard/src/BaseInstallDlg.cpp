#include "SetupWizard/BaseInstallDlg.h"

#include <atomic>

#include "SetupCore/BrandProfile.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupWizard/WizardResources.h"

namespace setup {

using namespace win32;

namespace {
std::atomic<int> currentOperation{operation::NotChosen};
}  // namespace

int setupOperation() { return currentOperation.load(); }
void setSetupOperation(int value) { currentOperation.store(value); }

std::u16string pageCaption() { return brandProfile().caption(); }

BaseInstallDlg::BaseInstallDlg(int templateId, Window* parent) : Dialog(templateId, parent) {
  messageMap().onCommand(IDOK, [this] { onNext(); });
  messageMap().onCommand(IDCANCEL, [this] { onCancelPage(); });
  messageMap().onCommand(IdcBack, [this] { onBack(); });
  bindButtonAnswers({{"next", IDOK}, {"back", IdcBack}, {"cancel", IDCANCEL}});
}

BOOL BaseInstallDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  setIcon(resourceName(130), false);
  caption_ = pageCaption();
  setWindowText(caption_);
  item(IDCANCEL).setWindowText(messageText(61));
  item(IdcBack).setWindowText(u"< &" + std::u16string(messageText(653)));
  item(IDOK).setWindowText(u"&" + std::u16string(messageText(571)) + u" >");

  Font title = font();
  title.height = 20;
  title.weight = FW_BOLD;
  title.quality = 6;
  item(IdcTitle).setFont(title);
  item(IdcTitle).moveWindow(Rect::fromSize(10, 10, 400, 40));

  messageFont_ = item(IdcMessage).font();
  item(IDOK).setFocus();
  return false;
}

void BaseInstallDlg::OnDestroy() {
  onPageDestroy();
  Dialog::OnDestroy();
}

std::optional<ControlColours> BaseInstallDlg::onCtlColor(int controlId) const {
  if (controlId != IdcTitle) return Dialog::onCtlColor(controlId);
  ControlColours colours;
  colours.transparentBackground = true;
  return colours;
}

void BaseInstallDlg::onNext() {
  result_ = page_result::Next;
  OnOK();
}

void BaseInstallDlg::onCancelPage() {
  result_ = page_result::Cancel;
  OnCancel();
}

void BaseInstallDlg::onBack() {
  result_ = page_result::Back;
  OnCancel();
}

bool BaseInstallDlg::addControl(const char16_t* className, std::u16string_view text, int id, DWORD style,
                                const Rect& rect) {
  ControlSpec spec;
  spec.className = className;
  spec.text = std::u16string(text);
  spec.style = style;
  spec.rect = rect;
  spec.id = id;
  if (!createControl(spec)) return false;
  item(id).setFont(messageFont_);
  return true;
}

}  // namespace setup
