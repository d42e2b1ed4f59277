/*
 * In-memory dialog templates are built and registered under their template IDs: the host window, a
 * frame shared by every page, and the folder, progress, disk-space and language dialogs. Pages
 * start from pageFrame and append their own controls, and every coordinate is in dialog units.
 * isAnswerSection accepts only the fixed section names, or "Alert." followed by a message number
 * below MessageCount.
 */
#include "SetupWizard/WizardResources.h"

#include <string>

#include "PlatformDialog/DialogTemplate.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinUser.h"
#include "SetupCore/CatalogueLayout.h"
#include "SetupWizard/AlertDlg.h"

namespace setup {

using namespace win32;

namespace {

constexpr DWORD PageStyle = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
constexpr DWORD ChildStyle = WS_CHILD | WS_VISIBLE;

// Packs one control's class, text, ID, style and rectangle into a template item.
DialogItemTemplate control(const char16_t* className, std::u16string text, int id, DWORD style, int x, int y, int cx,
                           int cy) {
  DialogItemTemplate item;
  item.className = className;
  item.text = std::move(text);
  item.id = id;
  item.style = style;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  return item;
}

// The frame every page shares: header picture, separators, title, message
// line and the three buttons at the bottom.
DialogTemplate pageFrame(DWORD buttonState) {
  DialogTemplate t;
  t.style = PageStyle;
  t.cx = 332;
  t.cy = 235;
  t.caption = u"Installation";
  // For SS_BITMAP, a "#" and a number as the text names a bitmap resource by its ID.
  t.items.push_back(control(WC_STATIC, u"#132", IdcHeader, ChildStyle | SS_BITMAP, 0, 0, 333, 41));
  // 0xFFFF is the usual ID for a static control that no code looks up.
  t.items.push_back(control(WC_STATIC, u"", 0xFFFF, ChildStyle | SS_ETCHEDHORZ, 0, 41, 333, 1));
  t.items.push_back(control(WC_STATIC, u"", 0xFFFF, ChildStyle | SS_ETCHEDHORZ, 0, 207, 333, 1));
  t.items.push_back(control(WC_STATIC, u"", IdcTitle, ChildStyle | SS_LEFT, 25, 16, 173, 8));
  t.items.push_back(control(WC_STATIC, u"", IdcMessage, ChildStyle | SS_LEFT, 9, 50, 316, 8));
  // buttonState is added to all three buttons, so a frame built with WS_DISABLED starts with them
  // all disabled.
  t.items.push_back(
      control(WC_BUTTON, u"Cancel", IDCANCEL, ChildStyle | WS_TABSTOP | BS_PUSHBUTTON | buttonState, 138, 214, 59, 15));
  t.items.push_back(
      control(WC_BUTTON, u"< &Back", IdcBack, ChildStyle | WS_TABSTOP | BS_PUSHBUTTON | buttonState, 202, 214, 59, 15));
  t.items.push_back(
      control(WC_BUTTON, u"&Next >", IDOK, ChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON | buttonState, 266, 214, 59, 15));
  return t;
}

}  // namespace

void registerWizardTemplates() {
  // The host: an empty window that owns everything else.
  DialogTemplate host;
  host.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  host.cx = 255;
  host.cy = 35;
  host.caption = u"Tavro";
  registerDialogTemplate(HostTemplate, host);

  // The plain frame; the welcome, confirm and completion pages add their controls at run time.
  registerDialogTemplate(PageTemplate, pageFrame(0));

  DialogTemplate folder = pageFrame(0);
  folder.items.push_back(control(WC_STATIC, u"", IdcFolderHint, ChildStyle | SS_LEFT, 9, 66, 316, 18));
  folder.items.push_back(control(WC_STATIC, u"Folder :", IdcFolderLabel, ChildStyle | SS_LEFT, 9, 100, 316, 8));
  // The folder path is typed here; ES_AUTOHSCROLL lets it run past the box's 250 units.
  folder.items.push_back(control(WC_EDIT, u"", IdcFolderEdit, ChildStyle | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                                 9, 112, 250, 14));
  folder.items.push_back(
      control(WC_BUTTON, u"Browse...", IdcBrowse, ChildStyle | WS_TABSTOP | BS_PUSHBUTTON, 266, 111, 59, 15));
  folder.items.push_back(
      control(WC_BUTTON, u"Disk Usage...", IdcDiskUsage, ChildStyle | WS_TABSTOP | BS_PUSHBUTTON, 266, 140, 59, 15));
  registerDialogTemplate(FolderTemplate, folder);

  // The progress page starts with Cancel, Back and Next all disabled.
  DialogTemplate progress = pageFrame(WS_DISABLED);
  progress.items.push_back(control(WC_STATIC, u"Please wait...", IdcStatus, ChildStyle | SS_LEFT, 9, 90, 316, 8));
  // A progress bar directly below the status line.
  progress.items.push_back(control(PROGRESS_CLASS, u"", IdcProgress, ChildStyle | WS_BORDER, 9, 104, 316, 12));
  registerDialogTemplate(ProgressTemplate, progress);

  // This is not a page frame: no header, no separators, and a single Close button.
  DialogTemplate disk;
  disk.style = PageStyle;
  disk.cx = 320;
  disk.cy = 160;
  disk.caption = u"Disk Space";
  disk.items.push_back(control(WC_STATIC, u"", IdcDiskText, ChildStyle | SS_LEFT, 7, 7, 306, 20));
  disk.items.push_back(control(WC_LISTVIEW, u"", IdcDriveList,
                               ChildStyle | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 7, 30, 306, 100));
  disk.items.push_back(control(WC_BUTTON, u"Close", IDOK, ChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, 254, 138, 59, 15));
  registerDialogTemplate(DiskSpaceTemplate, disk);

  DialogTemplate language;
  language.style = PageStyle;
  // The app-window style keeps this dialog on the taskbar.
  language.exStyle = WS_EX_APPWINDOW;
  language.cx = 220;
  language.cy = 25;
  language.items.push_back(control(WC_COMBOBOX, u"", IdcLanguageCombo,
                                   ChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 7, 6, 150, 100));
  language.items.push_back(control(WC_BUTTON, u"OK", IDOK, ChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, 163, 5, 50, 14));
  registerDialogTemplate(LanguageTemplate, language);
}

bool isAnswerSection(std::string_view section) {
  for (const char* known : {"Setup", "Language", "Welcome", "Folder", "FolderBrowser", "DiskSpace", "Confirm",
                            "Progress", "Complete", "Alert", AlertAnotherSetup, AlertNoGuard, AlertUndone, AlertDataCopy, AlertDlgItem,
                            AlertTemplate, AlertRemoveReport}) {
    // Known names match without regard to case.
    if (win32::equalNoCase(section, known)) return true;
  }
  // "Alert." and a message number: the alerts named by their headline.
  constexpr std::string_view Prefix = "Alert.";
  // Between one and four characters may follow "Alert.": "Alert." alone and "Alert.12345" both
  // fail here, so the number is at most 9999.
  if (section.size() <= Prefix.size() || section.size() > Prefix.size() + 4 ||
      !win32::equalNoCase(section.substr(0, Prefix.size()), Prefix)) {
    return false;
  }
  unsigned number = 0;
  for (const char c : section.substr(Prefix.size())) {
    if (c < '0' || c > '9') return false;
    // The digits build the number: "Alert.3061" gives 3061, which is accepted only if it is below
    // MessageCount.
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number < MessageCount;
}

}  // namespace setup
