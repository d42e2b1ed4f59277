// A dialog built at run time: its caption, font, styles and controls are
// set in code, written into an in-memory template when it runs, and the
// controls not in the template are created by the dialog itself when its
// window is created. The setup's alerts are built this way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformDialog/Dialog.h"
#include "VxFoundation/VxString.h"

namespace setup {

// One control of a CDynDialogEx. Its rectangle is in dialog units when the
// item goes into the template, in pixels when the dialog creates it; the
// created control is reached through the dialog (item(id)).
class CDynDialogItemEx {
 public:
  // A predefined class by its atom (0x80 button ... 0x85 combo box), or 0
  // when the class is given by name.
  std::uint16_t classAtom = 0;
  std::u16string className;
  Orvo::VxString caption;
  win32::DWORD style = 0;
  win32::DWORD exStyle = 0;
  win32::Rect rect;
  int id = 0;
  bool inTemplate = false;

  // The class name the control is created with.
  std::u16string classNameForCreation() const;
};

class CDynDialogEx : public win32::Dialog {
 public:
  // Defaults: no caption, the parent's font, the next automatic control at
  // y 10, the standard OK and Cancel buttons added, modal, style
  // WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT (0x10C80040),
  // WS_EX_DLGMODALFRAME, position and size 0.
  explicit CDynDialogEx(win32::Window* parent = nullptr);
  ~CDynDialogEx() override;

  void setCaption(const Orvo::VxString& caption) { caption_ = caption; }
  const Orvo::VxString& caption() const { return caption_; }
  // The dialog's font; pointSize 0 takes it from the font.
  void setDialogFont(const win32::Font& font, int pointSize = 0) {
    font_ = font;
    pointSize_ = pointSize;
  }
  void setUseSystemButtons(bool add) { addSystemButtons_ = add; }
  void setModeless(bool modeless) { modeless_ = modeless; }
  void setDialogStyle(win32::DWORD style) { dialogStyle_ = style; }
  win32::DWORD dialogStyle() const { return dialogStyle_; }
  void setDialogExStyle(win32::DWORD exStyle) { dialogExStyle_ = exStyle; }
  win32::DWORD dialogExStyle() const { return dialogExStyle_; }
  // Position and size in dialog units.
  void setDialogRect(int x, int y, int cx, int cy);
  win32::Rect dialogRect() const { return {x_, y_, x_ + cx_, y_ + cy_}; }

  // Adds a control. Without a rectangle it is placed at x 10 and the next
  // vertical position (which then moves down by 12), 12 high, and 270 wide
  // for a class given by name or 120 for one given by atom. The dialog
  // widens so that the control fits. inTemplate false: the dialog creates
  // the control itself when its window is created (as the setup's own
  // controls all are).
  CDynDialogItemEx* addDlgControl(std::u16string_view className, const Orvo::VxString& caption, win32::DWORD style,
                                  win32::DWORD exStyle, const win32::Rect* rect = nullptr, int id = 0,
                                  bool inTemplate = false);
  CDynDialogItemEx* addDlgControl(std::uint16_t classAtom, const Orvo::VxString& caption, win32::DWORD style,
                                  win32::DWORD exStyle, const win32::Rect* rect = nullptr, int id = 0,
                                  bool inTemplate = false);
  const std::vector<std::unique_ptr<CDynDialogItemEx>>& items() const { return items_; }

  // Builds the template and runs the dialog: modeless when so set (the
  // result is then IDOK once it is created), else modally with its end
  // code. -1 when it could not be created.
  win32::INT_PTR DoModal() override;

  // The in-memory template a run uses (see DialogTemplate.h for the layout):
  // the header, the caption, the font's point size and "MS Sans Serif", and
  // the items marked for the template. Nothing when it cannot be allocated.
  std::optional<std::vector<std::uint8_t>> buildTemplate() const;
  // The point size written into the template: the dialog's font, else the
  // parent's, else the main window's, else 8.
  int templatePointSize() const;

 protected:
  // WM_CREATE: the dialog's font, then the controls not in the template.
  void onCreate() override;

 private:
  CDynDialogItemEx* addItem(std::unique_ptr<CDynDialogItemEx> item, const win32::Rect* rect, int defaultWidth);
  std::optional<win32::Font> effectiveFont() const;

  win32::Window* parent_;
  Orvo::VxString caption_;
  std::optional<win32::Font> font_;
  int pointSize_ = 0;
  int nextY_ = 10;
  bool addSystemButtons_ = true;
  bool modeless_ = false;
  win32::DWORD dialogStyle_ = 0x10C80040;
  win32::DWORD dialogExStyle_ = 0x00000001;  // WS_EX_DLGMODALFRAME
  int x_ = 0, y_ = 0, cx_ = 0, cy_ = 0;
  std::vector<std::unique_ptr<CDynDialogItemEx>> items_;
};

}  // namespace setup
