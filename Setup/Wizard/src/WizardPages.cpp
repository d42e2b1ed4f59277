/*
 * Three wizard pages share PageTemplate and add their own controls at run time, removing them
 * again in onPageDestroy. The welcome page builds one radio button for each operation in
 * operationMask_ and stores the checked one through setSetupOperation. The confirmation page may
 * add a check box whose state goes to stopWsDiscovery_ on Next. The completion page turns Cancel,
 * Escape and the close box into its Close. Each constructor names its answer section and binds the
 * controls that answers may drive.
 */
#include "SetupWizard/WizardPages.h"

#include "PlatformWin32/SystemInfo.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupEngine/Components.h"
#include "SetupEngine/InstallStatus.h"
#include "SetupWizard/WizardResources.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;
using Orvo::VxString;

namespace {
// Auto radio buttons check themselves on a click and uncheck the others in their group.
constexpr DWORD RadioStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;  // 0x50000009
constexpr DWORD TextStyle = WS_CHILD | WS_VISIBLE | SS_LEFT;
}  // namespace

// ---- welcome ----

WelcomeDlg::WelcomeDlg(std::uint32_t operationMask, std::uint32_t programType, Window* parent)
    : BaseInstallDlg(PageTemplate, parent), operationMask_(operationMask), programType_(programType) {
  setAnswerName("Welcome");
  // The answer's choice names map to the same control IDs the radios get in OnInitDialog.
  bindChoiceAnswer("operation",
                   {{"install", IdcOperationInstall}, {"repair", IdcOperationRepair}, {"remove", IdcOperationRemove}});
  // A click on a radio arrives as its command; only the checked one changes the operation.
  messageMap().onCommand(IdcOperationInstall, [this] { onOperation0(); });
  messageMap().onCommand(IdcOperationRepair, [this] { onOperation1(); });
  messageMap().onCommand(IdcOperationRemove, [this] { onOperation2(); });
  messageMap().onCommand(IdcOperationFourth, [this] { onOperation3(); });
}

BOOL WelcomeDlg::OnInitDialog() {
  BaseInstallDlg::OnInitDialog();
  addControl(WC_STATIC, messageText(3079), IdcChooseText, TextStyle, {20, 120, 400, 135});

  // Each radio sits 20 units below the one before: 140–155, then 160–175, then 180–195.
  Rect at{20, 140, 220, 155};
  auto addRadio = [&](int id, std::u16string label, int operationValue) {
    addControl(WC_BUTTON, label, id, RadioStyle, at);
    // buttons_ maps an operation value to its control ID; chooseIfChecked and onPageDestroy both
    // look it up.
    buttons_[operationValue] = id;
    at.top += 20;
    at.bottom += 20;
  };
  const bool install = (operationMask_ & welcome::Install) != 0;
  const bool upgrade = (operationMask_ & welcome::UpgradeLabel) != 0;
  if (install || upgrade) {
    std::u16string label = install ? messageText(3088) : messageText(3091);
    // When both flags are set, one radio carries both labels joined by a slash.
    if (install && upgrade) label = std::u16string(messageText(3088)) + u"/" + messageText(3091);
    addRadio(IdcOperationInstall, label, operation::Install);
  }
  if (operationMask_ & welcome::Repair) addRadio(IdcOperationRepair, messageText(3090), operation::Repair);
  if (operationMask_ & welcome::Remove) addRadio(IdcOperationRemove, messageText(3089), operation::Remove);

  auto current = buttons_.find(setupOperation());
  // If the stored operation has no radio, the first entry in buttons_ becomes the operation. With
  // no radios at all, nothing is checked and nothing changes.
  if (current == buttons_.end() && !buttons_.empty()) {
    current = buttons_.begin();
    setSetupOperation(current->first);
  }
  if (current != buttons_.end()) ButtonControl(this, current->second).setCheck(BST_CHECKED);
  // A single option leaves nothing to choose, so the radio and its prompt are hidden, though that
  // operation stays set.
  if (buttons_.size() == 1) {
    item(buttons_.begin()->second).showWindow(SW_HIDE);
    item(IdcChooseText).showWindow(SW_HIDE);
  }

  item(IdcTitle).setWindowText(VxString::formatted(messageText(3082), caption_).str());
  item(IdcMessage).setWindowText(VxString::formatted(messageText(3081), caption_).str());
  addControl(WC_STATIC, messageText(3080), IdcLegalNotice, TextStyle, {8, 249, 496, 304});
  // This is the first page, so there is nothing to go back to.
  item(IdcBack).enableWindow(false);
  item(IDOK).setFocus();
  // False, because focus was set by hand and the dialog manager should not move it.
  return false;
}

void WelcomeDlg::chooseIfChecked(int operationValue) {
  const auto it = buttons_.find(operationValue);
  // The command also fires on clicks that leave the button unchecked, so the check state is tested
  // first.
  if (it != buttons_.end() && ButtonControl(this, it->second).getCheck() == BST_CHECKED) {
    setSetupOperation(operationValue);
  }
}

void WelcomeDlg::onOperation0() { chooseIfChecked(operation::Install); }
void WelcomeDlg::onOperation1() { chooseIfChecked(operation::Repair); }
void WelcomeDlg::onOperation2() { chooseIfChecked(operation::Remove); }

void WelcomeDlg::onPageDestroy() {
  // Only the radios created for this page are destroyed.
  for (const auto& [operationValue, id] : buttons_) destroyControl(id);
}

// ---- confirmation ----

ConfirmInstallationDlg::ConfirmInstallationDlg(std::uint32_t programType, Window* parent)
    : BaseInstallDlg(PageTemplate, parent), programType_(programType) {
  setAnswerName("Confirm");
  // IdcOperationInstall is reused on this page as the ID of the check box.
  bindCheckAnswer("wsdiscovery", IdcOperationInstall);
}

BOOL ConfirmInstallationDlg::OnInitDialog() {
  BaseInstallDlg::OnInitDialog();
  item(IdcTitle).setWindowText(messageText(2990));
  item(IdcMessage).setWindowText(VxString::formatted(messageText(2988), caption_).str());
  addControl(WC_STATIC, messageText(2989), IdcChooseText, TextStyle, {14, 109, 488, 124});

  OsVersionInfo version;
  // The option needs a major version above 5, a program type other than UpdateService or Tavro,
  // and the Install operation.
  const bool laterThanNt5 = getVersionEx(version) && version.majorVersion > 5;
  if (laterThanNt5 && programType_ != program_type::UpdateService && programType_ != program_type::Tavro && setupOperation() == operation::Install) {
    addControl(WC_BUTTON, messageText(2986), IdcOperationInstall,
               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, {14, 137, 424, 153});
    // The check box starts checked.
    ButtonControl(this, IdcOperationInstall).setCheck(BST_CHECKED);
    // IdcOperationRepair is reused as the ID of the note under the check box.
    addControl(WC_STATIC, messageText(2987), IdcOperationRepair, TextStyle, {30, 153, 440, 169});
  }
  item(IDOK).setFocus();
  return false;
}

void ConfirmInstallationDlg::onNext() {
  // The second option's check box is never created; its flag stays false.
  if (hasControl(IdcOperationInstall)) {
    stopWsDiscovery_ = ButtonControl(this, IdcOperationInstall).getCheck() == BST_CHECKED;
  }
  // The flag is read before the base moves on to the next page.
  BaseInstallDlg::onNext();
}

void ConfirmInstallationDlg::onPageDestroy() {
  for (int id : {IdcChooseText, IdcOperationInstall, IdcOperationRepair}) destroyControl(id);
}

// ---- completion ----

InstallationCompleteDlg::InstallationCompleteDlg(Window* parent) : BaseInstallDlg(PageTemplate, parent) {
  setAnswerName("Complete");
  // The work is done: every way of leaving the page is its Close.
  bindButtonAnswers({{"close", IDOK}, {"cancel", IDOK}});
  // The close box acts as Close (onNext) rather than as a cancel.
  messageMap().onMessage(WM_CLOSE, [this](WPARAM, LPARAM) {
    onNext();
    return LRESULT(0);
  });
}

void InstallationCompleteDlg::onCancelPage() { onNext(); }

BOOL InstallationCompleteDlg::PreTranslateMessage(const Message& message) {
  // Escape would press the disabled Cancel button, which takes nothing;
  // it presses Close instead.
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
    // This goes through the button, so Escape behaves exactly like clicking Close.
    clickButton(IDOK);
    return true;
  }
  return BaseInstallDlg::PreTranslateMessage(message);
}

BOOL InstallationCompleteDlg::OnInitDialog() {
  BaseInstallDlg::OnInitDialog();
  item(IdcTitle).setWindowText(messageText(2984));
  item(IdcMessage).setWindowText(VxString::formatted(messageText(2982), caption_).str());
  // The message line is moved down to y 91 and widened to 429, above the notice added below it.
  item(IdcMessage).moveWindow(Rect::fromSize(38, 91, 429, 18));
  addControl(WC_STATIC, messageText(2983), IdcLegalNotice, TextStyle, {38, 119, 445, 135});
  item(IDCANCEL).enableWindow(false);
  item(IdcBack).enableWindow(false);
  // The Next button becomes the page's Close.
  item(IDOK).setWindowText(messageText(65));
  // True, so the dialog manager gives focus to the first control.
  return true;
}

void InstallationCompleteDlg::onPageDestroy() { destroyControl(IdcLegalNotice); }

}  // namespace setup
