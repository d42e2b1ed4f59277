// The setup's own message box: a title, a bold headline, a body text, a
// system icon and up to three buttons with the caller's labels, built at run
// time (CDynDialogEx) and sized to its texts. showAlert runs one modally and
// returns which button was pressed; it may be called from any thread.
//
// Under the silent backend an alert is answered in the section the caller
// names: "Alert.<message number of its headline>" (alertSection), or a fixed
// name for the alerts whose texts are not catalogue messages. Its buttons
// are "1", "2", "3" by label (or by their labels' text), "cancel" as Escape.
#pragma once

#include <array>
#include <string>

#include "PlatformDialog/TextMetrics.h"
#include "SetupWizard/CDynDialogEx.h"
#include "VxFoundation/VxString.h"

namespace setup {

// Icon kinds.
inline constexpr int AlertInformation = 0;
inline constexpr int AlertQuestion = 1;
inline constexpr int AlertWarning = 2;
inline constexpr int AlertError = 3;

// Control ids.
inline constexpr int AlertHeadline = 100;
inline constexpr int AlertBody = 101;
inline constexpr int AlertIcon = 102;
inline constexpr int AlertButton1 = 103;
inline constexpr int AlertButton2 = 104;
inline constexpr int AlertButton3 = 105;

// "Alert.3024" for the headline message 3024.
std::string alertSection(unsigned headlineMessage);
// The answer sections of the alerts with fixed texts.
inline constexpr char AlertAnotherSetup[] = "Alert.AnotherSetup";
inline constexpr char AlertNoGuard[] = "Alert.NoGuard";
// What the setup undid of an earlier run that did not finish.
inline constexpr char AlertUndone[] = "Alert.Undone";
inline constexpr char AlertDataCopy[] = "Alert.DataCopy";
inline constexpr char AlertDlgItem[] = "Alert.DlgItem";
inline constexpr char AlertTemplate[] = "Alert.Template";
inline constexpr char AlertRemoveReport[] = "Alert.RemoveReport";

// Where everything of an alert goes, in pixels; computed from the texts and
// the text metrics alone.
struct AlertLayout {
  win32::Size dialog;
  win32::Rect icon;
  win32::Rect headline;
  win32::Rect body;
  std::array<win32::Rect, 3> buttons;  // labels 1, 2, 3; empty when absent
  int wrapWidth = 0;                   // the widest a text may be
};

// The layout rules:
//   - a button is 80 wide when its label (measured in the body font) plus 20
//     fits in 80, else the label's width plus 40; all are 24 high;
//   - the buttons' total width is their widths plus 10 between neighbours;
//   - headline (headline font) and body (body font) are wrapped at spaces and
//     line breaks at wrapWidth = max(638, total + 60) and are at least 300
//     wide;
//   - width = max(headline + 62, body + 62, total + 60); height = max(headline
//     height, 32) + body height + 74 (64 with an empty body) + 30 for the
//     caption;
//   - the 32-pixel icon at (10, 10); headline and body 52 from the left, the
//     headline centred against the icon when lower than it, the body 10 below
//     them; the buttons in one row 20 below the body, buttons 1 and 2 at the
//     right with a 20-pixel margin and 10 between them, button 3 at the
//     left edge (10).
AlertLayout layoutAlert(const win32::TextMetrics& metrics, const win32::Font& headlineFont,
                        const win32::Font& bodyFont, std::u16string_view headline, std::u16string_view body,
                        const std::array<std::u16string, 3>& labels);

class AlertDlg : public CDynDialogEx {
 public:
  // Labels 2 and 3 may be empty: that button does not exist. defaultButton
  // 0, 1 or 2 makes button 1, 2 or 3 the default (button 1 when the one
  // named does not exist).
  AlertDlg(const Orvo::VxString& title, const Orvo::VxString& headline, const Orvo::VxString& text, int iconKind,
           const Orvo::VxString& label1, const Orvo::VxString& label2, const Orvo::VxString& label3,
           int defaultButton, win32::Window* parent = nullptr);

  // DoModal gives 0, 1 or 2 for the button pressed; 1 for Escape and the
  // close box; -1 when the alert could not be shown.

  const win32::Font& headlineFont() const { return headlineFont_; }
  const win32::Font& bodyFont() const { return bodyFont_; }
  const win32::Font& dialogFont() const { return dialogFont_; }

 protected:
  win32::BOOL OnInitDialog() override;
  void OnCancel() override;

 private:
  Orvo::VxString title_;
  Orvo::VxString headline_;
  Orvo::VxString text_;
  int iconKind_;
  Orvo::VxString label1_;
  Orvo::VxString label2_;
  Orvo::VxString label3_;
  int defaultButton_;
  win32::Font headlineFont_;
  win32::Font bodyFont_;
  win32::Font dialogFont_;
};

// Constructs an alert with these values and no parent, runs it modally and
// returns its result (see AlertDlg::DoModal). section names its answers.
int showAlert(const Orvo::VxString& title, const Orvo::VxString& headline, const Orvo::VxString& text, int iconKind,
              const Orvo::VxString& label1, const Orvo::VxString& label2, const Orvo::VxString& label3,
              int defaultButton, const std::string& section = "Alert");

}  // namespace setup
