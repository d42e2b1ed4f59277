#include "SetupWizard/CDynDialogEx.h"

#include <algorithm>
#include <new>

#include "PlatformDialog/Application.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupWizard/AlertDlg.h"

namespace setup {
namespace {

using namespace win32;

// The predefined classes a template names by number.
std::uint16_t atomOfClass(std::u16string_view name) {
  for (std::uint16_t atom = AtomButton; atom <= AtomComboBox; ++atom) {
    const std::u16string known = classNameOfAtom(atom);
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char16_t a = known[i], b = name[i];
      if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
      if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
      same = a == b;
    }
    if (same) return atom;
  }
  return 0;
}

class BlockWriter {
 public:
  void word(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void dword(std::uint32_t v) {
    word(static_cast<std::uint16_t>(v & 0xFFFF));
    word(static_cast<std::uint16_t>(v >> 16));
  }
  void number(int v) { word(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  void text(std::u16string_view s) {
    for (char16_t c : s) word(c);
    word(0);
  }
  void alignDword() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  std::vector<std::uint8_t> bytes;
};

constexpr char16_t TemplateFace[] = u"MS Sans Serif";

}  // namespace

std::u16string CDynDialogItemEx::classNameForCreation() const {
  return classAtom != 0 ? classNameOfAtom(classAtom) : className;
}

CDynDialogEx::CDynDialogEx(Window* parent) : Dialog(0, parent), parent_(parent) {}

CDynDialogEx::~CDynDialogEx() = default;

void CDynDialogEx::setDialogRect(int x, int y, int cx, int cy) {
  x_ = x;
  y_ = y;
  cx_ = cx;
  cy_ = cy;
}

CDynDialogItemEx* CDynDialogEx::addItem(std::unique_ptr<CDynDialogItemEx> item, const Rect* rect, int defaultWidth) {
  if (rect != nullptr) {
    item->rect = *rect;
  } else {
    item->rect = Rect::fromSize(10, nextY_, defaultWidth, 12);
    nextY_ += 12;
  }
  cx_ = std::max(cx_, item->rect.right + 10);
  items_.push_back(std::move(item));
  return items_.back().get();
}

CDynDialogItemEx* CDynDialogEx::addDlgControl(std::u16string_view className, const Orvo::VxString& caption,
                                              DWORD style, DWORD exStyle, const Rect* rect, int id,
                                              bool inTemplate) {
  auto item = std::make_unique<CDynDialogItemEx>();
  item->className.assign(className);
  item->caption = caption;
  item->style = style;
  item->exStyle = exStyle;
  item->id = id;
  item->inTemplate = inTemplate;
  return addItem(std::move(item), rect, 270);
}

CDynDialogItemEx* CDynDialogEx::addDlgControl(std::uint16_t classAtom, const Orvo::VxString& caption, DWORD style,
                                              DWORD exStyle, const Rect* rect, int id, bool inTemplate) {
  auto item = std::make_unique<CDynDialogItemEx>();
  item->classAtom = classAtom;
  item->caption = caption;
  item->style = style;
  item->exStyle = exStyle;
  item->id = id;
  item->inTemplate = inTemplate;
  return addItem(std::move(item), rect, 120);
}

std::optional<Font> CDynDialogEx::effectiveFont() const {
  if (font_) return font_;
  if (parent_ != nullptr && parent_->isWindow() && parent_->hasFont()) return parent_->font();
  if (Window* main = mainWindow(); main != nullptr && main->isWindow() && main->hasFont()) return main->font();
  return std::nullopt;
}

int CDynDialogEx::templatePointSize() const {
  if (font_ && pointSize_ > 0) return pointSize_;
  const std::optional<Font> font = effectiveFont();
  return font ? font->points() : 8;
}

std::optional<std::vector<std::uint8_t>> CDynDialogEx::buildTemplate() const {
  try {
    BlockWriter out;
    std::size_t count = 0;
    for (const auto& item : items_) count += item->inTemplate ? 1 : 0;
    out.dword(dialogStyle_);
    out.dword(dialogExStyle_);
    out.word(static_cast<std::uint16_t>(count));
    out.number(x_);
    out.number(y_);
    out.number(cx_);
    out.number(cy_);
    out.word(0);  // no menu
    out.word(0);  // the dialog class
    // The caption goes in as it is. (Taking it through the 8-bit form of
    // the user's code page and reading those bytes back as UTF-8 would
    // garble every caption outside ASCII unless the code page is UTF-8.)
    out.text(caption_.view());
    if ((dialogStyle_ & DS_SETFONT) != 0) {
      out.word(static_cast<std::uint16_t>(templatePointSize()));
      out.text(TemplateFace);
    }
    for (const auto& item : items_) {
      if (!item->inTemplate) continue;
      out.alignDword();
      out.dword(item->style);
      out.dword(item->exStyle);
      out.number(item->rect.left);
      out.number(item->rect.top);
      out.number(item->rect.width());
      out.number(item->rect.height());
      out.word(static_cast<std::uint16_t>(item->id));
      const std::uint16_t atom = item->classAtom != 0 ? item->classAtom : atomOfClass(item->className);
      if (atom != 0) {
        out.word(0xFFFF);
        out.word(atom);
      } else {
        out.text(item->className);
      }
      out.text(item->caption.view());
      out.word(0);  // no creation data
    }
    return std::move(out.bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

INT_PTR CDynDialogEx::DoModal() {
  if (addSystemButtons_) {
    // The standard buttons, once, in the template under the other controls.
    addSystemButtons_ = false;
    const Rect ok = Rect::fromSize(10, nextY_ + 6, 50, 14);
    const Rect cancel = Rect::fromSize(66, nextY_ + 6, 50, 14);
    addDlgControl(AtomButton, u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, &ok, IDOK, true);
    addDlgControl(AtomButton, u"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, &cancel, IDCANCEL, true);
    cy_ = std::max(cy_, nextY_ + 26);
  }
  const std::optional<std::vector<std::uint8_t>> block = buildTemplate();
  if (!block) {
    showAlert(messageText(18), u"CDynDialogEx::DoModal() : LocalAllock Failed", u"", AlertError,
              messageText(282), u"", u"", 1, AlertTemplate);
    return -1;
  }
  if (modeless_) return createIndirect(block->data(), block->size(), parent_) ? IDOK : -1;
  if (!initModalIndirect(block->data(), block->size(), parent_)) return -1;
  return Dialog::DoModal();
}

void CDynDialogEx::onCreate() {
  const Font font = font_.value_or(Font{u"MS Sans Serif", 8});
  for (const auto& item : items_) {
    if (item->inTemplate) continue;
    ControlSpec spec;
    spec.className = item->classNameForCreation();
    spec.text = item->caption.str();
    spec.style = item->style;
    spec.exStyle = item->exStyle;
    spec.rect = item->rect;
    spec.id = item->id;
    if (!createControl(spec)) {
      // Reported, and the other controls are still made.
      showAlert(messageText(18), u"Failed to create DlgItem.", u"", AlertError,
                messageText(282), u"", u"", 1, AlertDlgItem);
      continue;
    }
    this->item(item->id).setFont(font);
  }
}

}  // namespace setup
