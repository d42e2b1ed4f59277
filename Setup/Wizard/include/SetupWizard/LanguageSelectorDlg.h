// The small dialog that starts the wizard: a sorted list of the languages
// the brand offers, the remembered (or the brand's default) language
// preselected. Choosing switches the message catalogue; from the dialog's
// own initialisation on every text is in the preselected language. Answers:
// [Language] language = <number or name>.
#pragma once

#include <utility>
#include <vector>

#include "PlatformDialog/Dialog.h"

namespace setup {

class LanguageSelectorDlg : public win32::Dialog {
 public:
  explicit LanguageSelectorDlg(win32::Window* parent = nullptr);

  unsigned selectedLanguage() const { return selected_; }

 protected:
  win32::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  unsigned selected_ = 0;
  unsigned languageSet_ = 1;
  std::vector<std::pair<unsigned, std::u16string>> offered_;
};

// Runs the selector modally; its result is ignored (Escape keeps the
// language it preselected).
void chooseLanguage(win32::Window* parent = nullptr);

}  // namespace setup
