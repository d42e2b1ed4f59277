// The frame of every wizard page: the caption (the product's name), a bold
// title over the header picture, the message line and the buttons Cancel,
// Back and Next, whose presses become the page result the wizard host reads.
// Also the process-wide setup operation the welcome page chooses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PlatformDialog/Dialog.h"

namespace setup {

// The setup operation: chosen on the welcome page, read by every later step.
namespace operation {
inline constexpr int Install = 0;  // also an upgrade
inline constexpr int Repair = 1;
inline constexpr int Remove = 2;
inline constexpr int NotChosen = 4;
}  // namespace operation
int setupOperation();
void setSetupOperation(int value);

// Page results.
namespace page_result {
inline constexpr int Cancel = 0;
inline constexpr int Back = 1;
inline constexpr int Next = 2;
}  // namespace page_result

// The caption of every page: the product display name, with the edition
// word when the edition is 0.
std::u16string pageCaption();

class BaseInstallDlg : public win32::Dialog {
 public:
  explicit BaseInstallDlg(int templateId, win32::Window* parent = nullptr);

  // Next, Back or Cancel (page_result), once the page has closed.
  int result() const { return result_; }
  const std::u16string& caption() const { return caption_; }

 protected:
  // Caption, button texts, the title's bold font; focus on Next. False.
  win32::BOOL OnInitDialog() override;
  void OnDestroy() override;
  std::optional<win32::ControlColours> onCtlColor(int controlId) const override;

  virtual void onNext();        // result Next, then OnOK
  virtual void onCancelPage();  // result Cancel, then OnCancel
  virtual void onBack();        // result Back, then OnCancel
  // Before the window goes: pages remove the controls they created.
  virtual void onPageDestroy() {}

  // The font of the message line, for the controls a page adds.
  const win32::Font& messageFont() const { return messageFont_; }
  // Creates a child control in pixels with the message font.
  bool addControl(const char16_t* className, std::u16string_view text, int id, win32::DWORD style,
                  const win32::Rect& rect);

  std::int16_t result_ = page_result::Cancel;
  std::u16string caption_;
  win32::Font messageFont_;
};

}  // namespace setup
