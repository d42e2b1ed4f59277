// The plain values the dialog framework speaks in: geometry, colours, fonts,
// window and control styles, messages and virtual keys. The numbers are
// Windows' own, so that styles written into templates and codes compared by
// callers mean the same as there. End codes (IDOK, IDCANCEL, ...) live in
// PlatformWin32/WinUser.h, window handles and message types in
// PlatformWin32/WindowStation.h.
#pragma once

#include <cstdint>
#include <string>

#include "PlatformWin32/WinUser.h"
#include "PlatformWin32/WindowStation.h"

namespace win32 {

using BOOL = int;
using INT_PTR = std::int64_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Left, top inclusive; right, bottom exclusive, as Windows' RECT.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  static Rect fromSize(int x, int y, int cx, int cy) { return {x, y, x + cx, y + cy}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The screen the framework presents: 96 dots per inch, as a standard
// Windows display. Font sizes in points become pixels with it.
inline constexpr int LogPixels = 96;

// Windows' MulDiv: a * b / c rounded to the nearest integer, halves away from 0.
int mulDiv(int a, int b, int c);

// FW_* weights.
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_SEMIBOLD = 600;
inline constexpr int FW_BOLD = 700;
inline constexpr int CLEARTYPE_NATURAL_QUALITY = 6;
inline constexpr int DEFAULT_CHARSET = 1;

// A font description, as a LOGFONT: a negative height is the height of the
// characters in pixels, a positive one the height of the character cell,
// 0 the framework's default size. Fonts are values; there are no handles to
// release.
struct Font {
  std::u16string face = u"MS Shell Dlg";
  int height = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  int quality = 0;
  int charset = DEFAULT_CHARSET;

  // The font of the given point size, as -MulDiv(points, LogPixels, 72).
  static Font ofPoints(std::u16string face, int points, int weight = FW_NORMAL);
  // The point size this font stands for (the template's point size).
  int points() const;
  friend bool operator==(const Font&, const Font&) = default;
};

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;

inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Dialog styles.
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD DS_SETFOREGROUND = 0x00000200;
inline constexpr DWORD DS_CENTER = 0x00000800;
inline constexpr DWORD DS_SHELLFONT = DS_SETFONT | 0x00000008;

// Button styles (the low four bits are the type).
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_TYPEMASK = 0xF;

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Static styles (the low five bits are the type).
inline constexpr DWORD SS_LEFT = 0x00;
inline constexpr DWORD SS_CENTER = 0x01;
inline constexpr DWORD SS_RIGHT = 0x02;
inline constexpr DWORD SS_ICON = 0x03;
inline constexpr DWORD SS_BLACKRECT = 0x04;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x0C;
inline constexpr DWORD SS_BITMAP = 0x0E;
inline constexpr DWORD SS_ETCHEDHORZ = 0x10;
inline constexpr DWORD SS_ETCHEDVERT = 0x11;
inline constexpr DWORD SS_ETCHEDFRAME = 0x12;
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOPREFIX = 0x80;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;

// Edit styles.
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;

// Combo box and list box styles.
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD LBS_SORT = 0x0002;

// List view styles and column formats.
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;

// Image list flags.
inline constexpr unsigned ILC_MASK = 0x0001;
inline constexpr unsigned ILC_COLOR24 = 0x0018;
inline constexpr unsigned ILC_COLOR32 = 0x0020;

// Control notifications, carried in the high word of WM_COMMAND's wParam.
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned EN_CHANGE = 0x0300;

// WM_COMMAND's wParam for a control's notification.
constexpr WPARAM makeCommand(int id, unsigned code = BN_CLICKED) {
  return (static_cast<WPARAM>(code & 0xFFFF) << 16) | (static_cast<WPARAM>(id) & 0xFFFF);
}
constexpr int commandId(WPARAM wParam) { return static_cast<int>(wParam & 0xFFFF); }
constexpr unsigned commandCode(WPARAM wParam) { return static_cast<unsigned>((wParam >> 16) & 0xFFFF); }

// Messages (WM_CLOSE, WM_COMMAND, WM_USER and WM_MACHINE_FOREGROUND are in
// WindowStation.h).
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_APP = 0x8000;

// Virtual keys.
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags and the topmost insert-after value.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
enum class ZOrder { Unchanged, Top, Topmost, NoTopmost };

// DrawText formats.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Window class styles and system colours (a class's background).
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_BTNFACE = 15;

// The predefined control classes, by name and by the atom a template may
// carry instead of the name.
inline constexpr char16_t WC_BUTTON[] = u"Button";
inline constexpr char16_t WC_EDIT[] = u"Edit";
inline constexpr char16_t WC_STATIC[] = u"Static";
inline constexpr char16_t WC_LISTBOX[] = u"ListBox";
inline constexpr char16_t WC_SCROLLBAR[] = u"ScrollBar";
inline constexpr char16_t WC_COMBOBOX[] = u"ComboBox";
inline constexpr char16_t WC_LISTVIEW[] = u"SysListView32";
inline constexpr char16_t PROGRESS_CLASS[] = u"msctls_progress32";
inline constexpr std::uint16_t AtomButton = 0x80;
inline constexpr std::uint16_t AtomEdit = 0x81;
inline constexpr std::uint16_t AtomStatic = 0x82;
inline constexpr std::uint16_t AtomListBox = 0x83;
inline constexpr std::uint16_t AtomScrollBar = 0x84;
inline constexpr std::uint16_t AtomComboBox = 0x85;

// The class name of a predefined atom; empty for any other number.
std::u16string classNameOfAtom(std::uint16_t atom);

// Stock icons by name (the names images carry, see Resources.h).
inline constexpr char IDI_APPLICATION[] = "IDI_APPLICATION";
inline constexpr char IDI_ERROR[] = "IDI_ERROR";
inline constexpr char IDI_QUESTION[] = "IDI_QUESTION";
inline constexpr char IDI_WARNING[] = "IDI_WARNING";
inline constexpr char IDI_INFORMATION[] = "IDI_INFORMATION";

}  // namespace win32
