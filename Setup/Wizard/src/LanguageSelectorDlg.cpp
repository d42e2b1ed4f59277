/*
 * A modal dialog lets the user pick the setup language from the brand's OEM language set.
 * OnInitDialog applies the OEM's initial language, fills the combo box and selects that language.
 * OnOK applies the chosen language and closes, and chooseLanguage simply runs the dialog.
 */
#include "SetupWizard/LanguageSelectorDlg.h"

#include "SetupCore/BrandProfile.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "PlatformDialog/DialogBackend.h"
#include "SetupWizard/WizardResources.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;

LanguageSelectorDlg::LanguageSelectorDlg(Window* parent) : Dialog(LanguageTemplate, parent) {
  setAnswerName("Language");
  bindListAnswer("language", IdcLanguageCombo);
}

BOOL LanguageSelectorDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  setIcon(resourceName(130), false);
  const std::int32_t oem = brandProfile().oemCode();
  selected_ = initialLanguage(oem);
  languageSet_ = languageSet(oem);
  offered_.clear();
  for (unsigned language : languagesOf(languageSet_).languages) {
    offered_.emplace_back(language, languageDisplayName(language));
  }
  // The language is applied before any catalogue text is read, so the OK label at the end comes
  // out in it.
  setLanguage(selected_);
  setTextLanguage(languageTag(selected_));

  ComboBoxControl combo(this, IdcLanguageCombo);
  for (const auto& [language, name] : offered_) {
    const int index = combo.addString(name);
    // Each item carries its language number, because the sorted combo's indexes need not follow
    // the order of offered_.
    if (index >= 0) combo.setItemData(index, language);
  }
  // Selection goes by language number rather than by position.
  combo.setCurSel(combo.findItemData(selected_));

  setWindowText(Orvo::VxString::formatted(u"%s Language Selector", windowText()).str());
  item(IDOK).setWindowText(messageText(282));
  return true;
}

void LanguageSelectorDlg::OnOK() {
  ComboBoxControl combo(this, IdcLanguageCombo);
  const int index = combo.getCurSel();
  if (index < 0) return;  // nothing chosen: the dialog stays
  // The language is read back from the item data, so the sorting does not matter.
  selected_ = static_cast<unsigned>(combo.getItemData(index));
  setLanguage(selected_);
  // The text language follows the chosen language, as in OnInitDialog.
  setTextLanguage(languageTag(selected_));
  endDialog(IDOK);
}

void chooseLanguage(Window* parent) {
  LanguageSelectorDlg dialog(parent);
  dialog.DoModal();
}

}  // namespace setup
