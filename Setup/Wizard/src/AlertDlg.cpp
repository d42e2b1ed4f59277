#include "SetupWizard/AlertDlg.h"

#include <algorithm>

#include "PlatformDialog/DialogBackend.h"

namespace setup {
namespace {

using namespace win32;

constexpr DWORD kStaticStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr DWORD kButtonStyle = 0x50010000;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP
constexpr int kButtonHeight = 24;
constexpr int kIconSize = 32;
constexpr int kTextLeft = 52;
constexpr int kCaptionHeight = 30;

Font alertFont(int points, int weight) {
  Font f = Font::ofPoints(u"MS Shell Dlg 2", points, weight);
  f.quality = CLEARTYPE_NATURAL_QUALITY;
  f.charset = DEFAULT_CHARSET;
  return f;
}

std::string iconOf(int kind) {
  switch (kind) {
    case kAlertInformation: return IDI_INFORMATION;
    case kAlertQuestion: return IDI_QUESTION;
    case kAlertWarning: return IDI_WARNING;
    case kAlertError: return IDI_ERROR;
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
  const int block = std::max(headlineSize.cy, kIconSize);
  layout.dialog.cx = std::max({headlineWidth + 62, bodyWidth + 62, total + 60});
  layout.dialog.cy = block + bodySize.cy + (body.empty() ? 64 : 74) + kCaptionHeight;

  layout.icon = Rect::fromSize(10, 10, kIconSize, kIconSize);
  const int headlineTop = headlineSize.cy < kIconSize ? 10 + (kIconSize - headlineSize.cy) / 2 : 10;
  layout.headline = Rect::fromSize(kTextLeft, headlineTop, headlineWidth, headlineSize.cy);
  const int bodyTop = 10 + block + 10;
  layout.body = Rect::fromSize(kTextLeft, bodyTop, bodyWidth, bodySize.cy);
  const int buttonTop = body.empty() ? 10 + block + 20 : bodyTop + bodySize.cy + 20;
  int right = layout.dialog.cx - 20;
  if (widths[1] != 0) {
    layout.buttons[1] = Rect::fromSize(right - widths[1], buttonTop, widths[1], kButtonHeight);
    right -= widths[1] + 10;
  }
  if (widths[0] != 0) layout.buttons[0] = Rect::fromSize(right - widths[0], buttonTop, widths[0], kButtonHeight);
  if (widths[2] != 0) layout.buttons[2] = Rect::fromSize(10, buttonTop, widths[2], kButtonHeight);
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
  addDlgControl(WC_STATIC, headline_, kStaticStyle, 0, nullptr, kAlertHeadline);
  addDlgControl(WC_STATIC, text_, kStaticStyle, 0, nullptr, kAlertBody);
  addDlgControl(WC_STATIC, u"", kStaticStyle | SS_ICON, 0, nullptr, kAlertIcon);
  if (!label3_.isEmpty()) addDlgControl(WC_BUTTON, label3_, kButtonStyle, 0, nullptr, kAlertButton3);
  addDlgControl(WC_BUTTON, label1_, kButtonStyle, 0, nullptr, kAlertButton1);
  if (!label2_.isEmpty()) addDlgControl(WC_BUTTON, label2_, kButtonStyle, 0, nullptr, kAlertButton2);

  setAnswerName("Alert");
  bindButtonAnswers({{"1", kAlertButton1}, {"2", kAlertButton2}, {"3", kAlertButton3}});
  messageMap().onCommand(kAlertButton1, [this] { endDialog(0); });
  messageMap().onCommand(kAlertButton2, [this] { endDialog(1); });
  messageMap().onCommand(kAlertButton3, [this] { endDialog(2); });
}

INT_PTR AlertDlg::DoModal() { return CDynDialogEx::DoModal(); }

BOOL AlertDlg::OnInitDialog() {
  CDynDialogEx::OnInitDialog();
  StaticControl(this, kAlertIcon).setIcon(iconOf(iconKind_));
  item(kAlertHeadline).setFont(headlineFont_);
  item(kAlertBody).setFont(bodyFont_);

  const AlertLayout layout = layoutAlert(currentTextMetrics(), headlineFont_, bodyFont_, headline_.view(),
                                         text_.view(), {label1_.str(), label2_.str(), label3_.str()});
  const Rect at = windowRect();
  moveWindow(Rect::fromSize(at.left, at.top, layout.dialog.cx, layout.dialog.cy));
  item(kAlertIcon).moveWindow(layout.icon);
  item(kAlertHeadline).moveWindow(layout.headline);
  item(kAlertBody).moveWindow(layout.body);
  const int ids[3] = {kAlertButton1, kAlertButton2, kAlertButton3};
  for (int i = 0; i < 3; ++i) {
    if (hasControl(ids[i])) item(ids[i]).moveWindow(layout.buttons[i]);
  }
  centerWindow();

  int defaultId = kAlertButton1;
  if (defaultButton_ == 1 && hasControl(kAlertButton2)) defaultId = kAlertButton2;
  if (defaultButton_ == 2 && hasControl(kAlertButton3)) defaultId = kAlertButton3;
  setDefID(defaultId);
  item(defaultId).setFocus();
  return false;
}

void AlertDlg::OnCancel() { endDialog(1); }

int showAlert(const Orvo::VxString& title, const Orvo::VxString& headline, const Orvo::VxString& text, int iconKind,
              const Orvo::VxString& label1, const Orvo::VxString& label2, const Orvo::VxString& label3,
              int defaultButton, const std::string& section) {
  AlertDlg alert(title, headline, text, iconKind, label1, label2, label3, defaultButton);
  alert.setAnswerName(section);
  return static_cast<int>(alert.DoModal());
}

}  // namespace setup
