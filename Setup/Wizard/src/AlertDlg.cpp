#include "SetupWizard/AlertDlg.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "PlatformDialog/DialogBackend.h"
#include "PlatformWin32/Unicode.h"

namespace setup {
namespace {

using namespace win32;

constexpr DWORD StaticStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr DWORD ButtonStyle = 0x50010000;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP
constexpr int ButtonHeight = 24;
constexpr int IconSize = 32;
constexpr int TextLeft = 52;
constexpr int CaptionHeight = 30;

Font alertFont(int points, int weight) {
  Font f = Font::ofPoints(u"MS Shell Dlg 2", points, weight);
  f.quality = CLEARTYPE_NATURAL_QUALITY;
  f.charset = DEFAULT_CHARSET;
  return f;
}

std::string iconOf(int kind) {
  switch (kind) {
    case AlertInformation: return IDI_INFORMATION;
    case AlertQuestion: return IDI_QUESTION;
    case AlertWarning: return IDI_WARNING;
    case AlertError: return IDI_ERROR;
    default: return {};
  }
}

}  // namespace

std::string alertSection(unsigned headlineMessage) { return "Alert." + std::to_string(headlineMessage); }

AlertLayout layoutAlert(const TextMetrics& metrics, const Font& headlineFont, const Font& bodyFont,
                        std::u16string_view headline, std::u16string_view body,
                        const std::array<std::u16string, 3>& labels) {
  AlertLayout layout;
  std::array<int, 3> widths{};
  int total = 0;
  int count = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty()) continue;
    const int w = metrics.textExtent(bodyFont, labels[i]).cx;
    widths[i] = w + 20 <= 80 ? 80 : w + 40;
    total += widths[i];
    ++count;
  }
  if (count > 1) total += 10 * (count - 1);
  layout.wrapWidth = std::max(638, total + 60);

  const Size headlineSize = metrics.wrappedExtent(headlineFont, headline, layout.wrapWidth);
  const Size bodySize = metrics.wrappedExtent(bodyFont, body, layout.wrapWidth);
  const int headlineWidth = std::clamp(headlineSize.cx, 300, layout.wrapWidth);
  const int bodyWidth = std::clamp(bodySize.cx, 300, layout.wrapWidth);
  const int block = std::max(headlineSize.cy, IconSize);
  layout.dialog.cx = std::max({headlineWidth + 62, bodyWidth + 62, total + 60});
  layout.dialog.cy = block + bodySize.cy + (body.empty() ? 64 : 74) + CaptionHeight;

  layout.icon = Rect::fromSize(10, 10, IconSize, IconSize);
  const int headlineTop = headlineSize.cy < IconSize ? 10 + (IconSize - headlineSize.cy) / 2 : 10;
  layout.headline = Rect::fromSize(TextLeft, headlineTop, headlineWidth, headlineSize.cy);
  const int bodyTop = 10 + block + 10;
  layout.body = Rect::fromSize(TextLeft, bodyTop, bodyWidth, bodySize.cy);
  const int buttonTop = body.empty() ? 10 + block + 20 : bodyTop + bodySize.cy + 20;
  int right = layout.dialog.cx - 20;
  if (widths[1] != 0) {
    layout.buttons[1] = Rect::fromSize(right - widths[1], buttonTop, widths[1], ButtonHeight);
    right -= widths[1] + 10;
  }
  if (widths[0] != 0) layout.buttons[0] = Rect::fromSize(right - widths[0], buttonTop, widths[0], ButtonHeight);
  if (widths[2] != 0) layout.buttons[2] = Rect::fromSize(10, buttonTop, widths[2], ButtonHeight);
  return layout;
}

AlertDlg::AlertDlg(const Orvo::VxString& title, const Orvo::VxString& headline, const Orvo::VxString& text,
                   int iconKind, const Orvo::VxString& label1, const Orvo::VxString& label2,
                   const Orvo::VxString& label3, int defaultButton, Window* parent)
    : CDynDialogEx(parent),
      title_(title),
      headline_(headline),
      text_(text),
      iconKind_(iconKind),
      label1_(label1),
      label2_(label2),
      label3_(label3),
      defaultButton_(defaultButton),
      headlineFont_(alertFont(9, FW_SEMIBOLD)),
      bodyFont_(alertFont(8, FW_NORMAL)),
      dialogFont_(alertFont(9, FW_NORMAL)) {
  setDialogStyle(dialogStyle() | DS_SETFOREGROUND);
  setDialogExStyle(dialogExStyle() | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  setUseSystemButtons(false);
  setCaption(title_);
  setDialogFont(dialogFont_);
  addDlgControl(WC_STATIC, headline_, StaticStyle, 0, nullptr, AlertHeadline);
  addDlgControl(WC_STATIC, text_, StaticStyle, 0, nullptr, AlertBody);
  addDlgControl(WC_STATIC, u"", StaticStyle | SS_ICON, 0, nullptr, AlertIcon);
  if (!label3_.isEmpty()) addDlgControl(WC_BUTTON, label3_, ButtonStyle, 0, nullptr, AlertButton3);
  addDlgControl(WC_BUTTON, label1_, ButtonStyle, 0, nullptr, AlertButton1);
  if (!label2_.isEmpty()) addDlgControl(WC_BUTTON, label2_, ButtonStyle, 0, nullptr, AlertButton2);

  setAnswerName("Alert");
  bindButtonAnswers({{"1", AlertButton1}, {"2", AlertButton2}, {"3", AlertButton3}});
  messageMap().onCommand(AlertButton1, [this] { endDialog(0); });
  messageMap().onCommand(AlertButton2, [this] { endDialog(1); });
  messageMap().onCommand(AlertButton3, [this] { endDialog(2); });
}

BOOL AlertDlg::OnInitDialog() {
  CDynDialogEx::OnInitDialog();
  StaticControl(this, AlertIcon).setIcon(iconOf(iconKind_));
  item(AlertHeadline).setFont(headlineFont_);
  item(AlertBody).setFont(bodyFont_);

  const AlertLayout layout = layoutAlert(currentTextMetrics(), headlineFont_, bodyFont_, headline_.view(),
                                         text_.view(), {label1_.str(), label2_.str(), label3_.str()});
  const Rect at = windowRect();
  moveWindow(Rect::fromSize(at.left, at.top, layout.dialog.cx, layout.dialog.cy));
  item(AlertIcon).moveWindow(layout.icon);
  item(AlertHeadline).moveWindow(layout.headline);
  item(AlertBody).moveWindow(layout.body);
  const int ids[3] = {AlertButton1, AlertButton2, AlertButton3};
  for (int i = 0; i < 3; ++i) {
    if (hasControl(ids[i])) item(ids[i]).moveWindow(layout.buttons[i]);
  }
  centerWindow();

  int defaultId = AlertButton1;
  if (defaultButton_ == 1 && hasControl(AlertButton2)) defaultId = AlertButton2;
  if (defaultButton_ == 2 && hasControl(AlertButton3)) defaultId = AlertButton3;
  setDefID(defaultId);
  item(defaultId).setFocus();
  return false;
}

void AlertDlg::OnCancel() { endDialog(1); }

int showAlert(const Orvo::VxString& title, const Orvo::VxString& headline, const Orvo::VxString& text, int iconKind,
              const Orvo::VxString& label1, const Orvo::VxString& label2, const Orvo::VxString& label3,
              int defaultButton, const std::string& section) {
  // A silent run has no one looking at its dialogs: what went wrong goes to
  // standard error too, as the run's last word before its status.
  const DialogBackend* backend = dialogBackend();
  if (iconKind == AlertError && backend != nullptr && backend->name() == "silent") {
    std::string line = narrow(headline.str());
    if (!text.isEmpty()) line += " " + narrow(text.str());
    std::erase(line, '\r');
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "Install: %s\n", line.c_str());
    std::fflush(stderr);
  }
  AlertDlg alert(title, headline, text, iconKind, label1, label2, label3, defaultButton);
  alert.setAnswerName(section);
  return static_cast<int>(alert.DoModal());
}

}  // namespace setup
