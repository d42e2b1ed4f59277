/*
 * Runs dialogs built from templates, either modal through a message loop or modeless, on top of
 * the generic window. A template, registered by ID or parsed from a block, becomes a window and
 * its controls once dialog units are converted with the font's base units. WM_INITDIALOG then
 * picks the first focus. Modal runs go through the installed backend, which wraps the loop and is
 * told when the dialog waits. windowProc, endDialog and userClickAllowed share currentCommand_ and
 * the ended flags, so the command and the user origin that closed a dialog decide whether its
 * answers are recorded.
 */
#include "PlatformDialog/Dialog.h"

#include <algorithm>

#include "PlatformDialog/DialogBackend.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

// The class name dialogs carry, as on Windows.
constexpr char16_t DialogClass[] = u"#32770";

Font templateFont(const DialogTemplate& t) {
  // Without DS_SETFONT the template carries no face or size, so the 8-point default face is used
  // instead of its empty fields.
  if ((t.style & DS_SETFONT) == 0) return Font::ofPoints(u"MS Shell Dlg", 8);
  return Font::ofPoints(t.fontFace, t.pointSize);
}

Size baseUnitsOf(const Font& font) {
  const TextMetrics& metrics = currentTextMetrics();
  // Base units are the font's average character width and line height, measured by the installed
  // backend's metrics or by the fixed fallback when none is installed.
  return {metrics.averageCharWidth(font), metrics.lineHeight(font)};
}

Rect unitsToPixels(const Rect& units, Size base) {
  // Horizontal dialog units are quarters of the base width and vertical ones are eighths of the
  // base height: with base {8, 16}, a left of 7 maps to 14 pixels and a top of 9 maps to 18.
  return {mulDiv(units.left, base.cx, 4), mulDiv(units.top, base.cy, 8), mulDiv(units.right, base.cx, 4),
          mulDiv(units.bottom, base.cy, 8)};
}

// The control a dialog starts on: the first that is not a static, even one
// the user cannot act on (a list view, a progress bar). Kept apart from
// ControlState::takesFocus: the window backend's held-key handling relies on
// where a page with disabled buttons starts.
bool startsFocus(const ControlState& c) {
  return c.visible() && c.enabled() && c.kind != ControlKind::Text && c.kind != ControlKind::Icon &&
         c.kind != ControlKind::Picture && c.kind != ControlKind::Frame && c.kind != ControlKind::GroupBox;
}

}  // namespace

void ddxControl(DataExchange& dx, int id, ControlRef& control) { control.attach(dx.dialog(), id); }

Dialog::Dialog(int templateId, Window* parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() {
  // A dialog still open at destruction, such as a modeless one, is destroyed together with its
  // object.
  if (isWindow()) destroyWindow();
}

// ---- running ----

bool Dialog::initModalIndirect(const void* block, std::size_t size, Window* parent) {
  // A block that does not parse leaves the previous template and parent untouched and reports
  // ERROR_INVALID_PARAMETER.
  std::optional<DialogTemplate> t = parseDialogTemplate(block, size);
  if (!t) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // An indirect template takes precedence over templateId_ in both DoModal and runModalLoop.
  indirect_ = std::move(t);
  parent_ = parent;
  return true;
}

void Dialog::initModalTemplate(DialogTemplate dialogTemplate, Window* parent) {
  indirect_ = std::move(dialogTemplate);
  parent_ = parent;
}

INT_PTR Dialog::DoModal() {
  DialogBackend* backend = dialogBackend();
  // Fails before the backend sees anything when no backend is installed, or when there is neither
  // an indirect template nor a registered one for templateId_.
  if (backend == nullptr || (!indirect_ && !findDialogTemplate(templateId_))) {
    setLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The backend decides how the loop runs; the default one just calls it on this thread.
  return backend->runModal(*this, [this] { return runModalLoop(); });
}

INT_PTR Dialog::runModalLoop() {
  const std::optional<DialogTemplate> t = indirect_ ? indirect_ : findDialogTemplate(templateId_);
  if (!t) return -1;
  // Every per-run flag is reset, since the same Dialog object may be run again after an earlier
  // endDialog.
  modal_ = true;
  ended_ = false;
  result_ = 0;
  endedByUser_ = false;
  endingCommand_ = 0;
  // The owner takes no input while its modal dialog is up.
  Window* owner = parent_ != nullptr && parent_->isWindow() && (parent_->style() & WS_DISABLED) == 0 ? parent_ : nullptr;
  // Only an owner that was enabled gets disabled, so only that owner is re-enabled afterwards; one
  // that was already disabled stays disabled.
  if (owner != nullptr) owner->modifyStyle(0, WS_DISABLED);
  if (!createFromTemplate(*t, parent_, true)) {
    // A failed creation undoes the owner's disabling and the modal flag before returning -1.
    if (owner != nullptr && owner->isWindow()) owner->modifyStyle(WS_DISABLED, 0);
    modal_ = false;
    return -1;
  }
  std::shared_ptr<MessageQueue> queue = messageQueue();
  DialogBackend* backend = dialogBackend();
  std::optional<Message> quit;
  // The backend hears that the dialog waits once at the start and again
  // after each batch of messages; never twice without a message between,
  // so an answer that the dialog did not take shows as a second call.
  bool idleDue = true;
  // The loop stops when endDialog sets ended_ or when the window is destroyed some other way.
  while (!ended_ && isWindow()) {
    Message m;
    while (!ended_ && isWindow() && queue->take(m)) {
      if (m.message == WM_QUIT) {
        // The program is ending: the dialog closes and the outer loop
        // still sees the request.
        quit = m;
        endDialog(IDCANCEL);
        break;
      }
      dispatchThreadMessage(m);
      idleDue = true;
    }
    if (ended_ || !isWindow()) break;
    // After a batch, the backend gets one idle call and the queue is drained again before any
    // wait, so a message posted during modalIdle is not slept through.
    if (idleDue) {
      idleDue = false;
      if (backend != nullptr) backend->modalIdle(*this);
      continue;
    }
    // Without a backend the loop polls every 100 ms instead of blocking.
    if (backend != nullptr) backend->waitForMessages(*queue);
    else queue->waitFor(std::chrono::milliseconds(100));
  }
  // Answers are recorded only when a user action ended the dialog, keyed by the command being
  // handled at that moment.
  if (endedByUser_) recordDialogAnswers(*this, endingCommand_);
  if (owner != nullptr && owner->isWindow()) owner->modifyStyle(WS_DISABLED, 0);
  if (isWindow()) destroyWindow();
  modal_ = false;
  // The saved quit is posted only after the owner is re-enabled and the window is destroyed.
  if (quit) queue->post(*quit);
  return result_;
}

bool Dialog::create(int templateId, Window* parent) {
  templateId_ = templateId;
  const std::optional<DialogTemplate> t = findDialogTemplate(templateId);
  if (!t) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  parent_ = parent;
  modal_ = false;
  return createFromTemplate(*t, parent, false);
}

bool Dialog::createIndirect(const void* block, std::size_t size, Window* parent) {
  if (!initModalIndirect(block, size, parent)) return false;
  modal_ = false;
  // The parsed block stays in indirect_, so a later DoModal on this object reuses it.
  return createFromTemplate(*indirect_, parent, false);
}

bool Dialog::createFromTemplate(const DialogTemplate& t, Window* parent, bool modal) {
  const Font font = templateFont(t);
  const Size base = baseUnitsOf(font);
  const Rect rect = unitsToPixels({t.x, t.y, t.x + t.cx, t.y + t.cy}, base);
  // Cleared before creation, so a window recreated after an earlier endDialog is not treated as
  // already ended.
  ended_ = false;
  if (!createWindowRecord(DialogClass, t.caption, t.style, t.exStyle, rect, parent)) return false;
  {
    std::lock_guard lock(mutex_);
    font_ = font;
  }
  sendMessage(WM_CREATE);
  for (const DialogItemTemplate& item : t.items) {
    ControlInit init;
    init.className = item.className;
    init.text = item.text;
    init.style = item.style;
    init.exStyle = item.exStyle;
    init.id = item.id;
    // Item rectangles use the same base units as the frame, so the controls scale with the
    // template font.
    init.rect = unitsToPixels({item.x, item.y, item.x + item.cx, item.y + item.cy}, base);
    if (!createControl(init)) {
      // As on Windows, a dialog whose template holds a control that cannot
      // be made is not created at all.
      const DWORD error = getLastError();
      destroyWindow();
      setLastError(error);
      return false;
    }
  }
  // A template placed at 0,0 is centred just as one with DS_CENTER is.
  if ((t.style & DS_CENTER) != 0 || (t.x == 0 && t.y == 0)) centerWindow();
  // A nonzero WM_INITDIALOG result asks for the default focus; the window is checked again because
  // the handler may have destroyed it.
  if (sendMessage(WM_INITDIALOG) != 0 && isWindow()) {
    for (const ControlState& c : controls()) {
      if (startsFocus(c)) {
        setFocusControl(c.id);
        break;
      }
    }
  }
  if (!isWindow()) return false;
  // Only modal runs take an answer visit, for the section that answerSection names.
  if (modal) answerVisit_ = takeAnswerVisit(answerSection());
  // Modal dialogs are always shown; modeless ones only when the template has WS_VISIBLE.
  if (!isWindowVisible() && (modal || (t.style & WS_VISIBLE) != 0)) showWindow(SW_SHOW);
  return isWindow();
}

void Dialog::endDialog(INT_PTR result) {
  // The command ID and user origin are captured now, because windowProc restores currentCommand_
  // once the handler returns.
  result_ = result;
  endingCommand_ = currentCommand_;
  endedByUser_ = handlingUserInput();
  ended_ = true;
  if (!modal_) {
    // A modeless dialog is only hidden; its window lives on until it is destroyed.
    showWindow(SW_HIDE);
    return;
  }
  // Wakes the loop when another thread ended the dialog.
  if (std::shared_ptr<MessageQueue> queue = messageQueue(); queue && !queue->isCurrentThread()) postMessage(WM_NULL);
}

// ---- hooks ----

BOOL Dialog::OnInitDialog() {
  // Runs DoDataExchange once with the flag off, and returns true so that createFromTemplate sets
  // the default focus.
  DataExchange dx(this, false);
  DoDataExchange(dx);
  return true;
}

void Dialog::OnOK() { endDialog(IDOK); }

void Dialog::OnCancel() { endDialog(IDCANCEL); }

void Dialog::DoDataExchange(DataExchange& dx) { (void)dx; }

std::optional<ControlColours> Dialog::onCtlColor(int controlId) const {
  (void)controlId;
  return std::nullopt;
}

LRESULT Dialog::windowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A message-map entry for WM_INITDIALOG takes over from OnInitDialog.
  if (message == WM_INITDIALOG && messageMap().findMessage(WM_INITDIALOG) == nullptr) return OnInitDialog();
  if (message != WM_COMMAND) return Window::windowProc(message, wParam, lParam);
  const int id = commandId(wParam);
  // A user click on a disabled or hidden button is swallowed with 0 before any handler sees it;
  // clicks that do not come from the user pass unchecked.
  if (handlingUserInput() && commandCode(wParam) == BN_CLICKED && !userClickAllowed(id)) return 0;
  // Saved and restored, so a command sent from inside another command's handler does not leave its
  // ID behind for endDialog.
  const int saved = currentCommand_;
  currentCommand_ = id;
  const LRESULT result = Window::windowProc(message, wParam, lParam);
  currentCommand_ = saved;
  return result;
}

void Dialog::onCommand(int id, unsigned code) {
  // By default only button clicks on IDOK and IDCANCEL end the dialog.
  if (code != BN_CLICKED) return;
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
}

void Dialog::onClose() {
  // Closing becomes an IDCANCEL command that keeps whether the user caused it, so it goes through
  // the same click filter and answer recording as Cancel.
  Message cancel;
  cancel.hwnd = hwnd();
  cancel.message = WM_COMMAND;
  cancel.wParam = makeCommand(IDCANCEL);
  cancel.fromUser = handlingUserInput();
  handleMessage(cancel);
}

bool Dialog::translateDialogKey(const Message& message) {
  if (message.message != WM_KEYDOWN) return false;
  int id = 0;
  if (message.wParam == VK_RETURN) {
    // Enter goes to the focused push button if there is one, and otherwise to the default command.
    id = defaultCommand();
    if (const std::optional<ControlState> focus = controlState(focusControl());
        focus && focus->kind == ControlKind::PushButton) {
      id = focus->id;
    }
  } else if (message.wParam == VK_ESCAPE) {
    id = IDCANCEL;
  } else {
    return false;
  }
  Message command;
  command.hwnd = hwnd();
  command.message = WM_COMMAND;
  command.wParam = makeCommand(id);
  command.fromUser = message.fromUser;
  // The synthetic command carries the key's user origin, so a user's Enter counts as a user click.
  handleMessage(command);
  return true;
}

// A click of the user reaches a button only when it can be clicked; auto
// check boxes and radio buttons change their state first, as the button
// itself does on Windows.
bool Dialog::userClickAllowed(int id) {
  std::vector<int> changed;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(controls_.begin(), controls_.end(), [id](const ControlState& c) { return c.id == id; });
    // Unknown IDs and controls that are not buttons are never blocked.
    if (it == controls_.end()) return true;
    if (!it->isButton()) return true;
    if (!it->enabled() || !it->visible()) return false;
    const DWORD type = it->style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE) {
      // Three-state boxes cycle through 0, 1, 2 and back, so a check of 2 becomes (2 + 1) % 3 = 0;
      // two-state boxes toggle between checked and unchecked.
      it->check = type == BS_AUTO3STATE ? (it->check + 1) % 3 : (it->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      changed.push_back(id);
    } else if (type == BS_AUTORADIOBUTTON) {
      const std::size_t at = static_cast<std::size_t>(it - controls_.begin());
      // Each button in the clicked one's group range (end exclusive) other than the clicked one is
      // unchecked, and only those whose state actually changed are reported.
      const ControlRange group = radioGroupAt(controls_, at);
      for (std::size_t i = group.first; i < group.last; ++i) {
        ControlState& c = controls_[i];
        const int want = i == at ? BST_CHECKED : BST_UNCHECKED;
        if (c.check != want) {
          c.check = want;
          changed.push_back(c.id);
        }
      }
    }
  }
  // Notifications go out after the lock is released, so listeners can read the controls.
  for (int c : changed) notify(WindowChange::Kind::ControlCheck, c);
  return true;
}

// ---- buttons and units ----

void Dialog::setDefID(int id) {
  std::vector<int> restyled;
  {
    std::lock_guard lock(mutex_);
    for (ControlState& c : controls_) {
      if (c.kind != ControlKind::PushButton) continue;
      const DWORD want = c.id == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      if ((c.style & BS_TYPEMASK) != want) {
        c.style = (c.style & ~BS_TYPEMASK) | want;
        restyled.push_back(c.id);
      }
    }
    // defaultId_ is set even when no push button has this ID.
    defaultId_ = id;
  }
  for (int c : restyled) notify(WindowChange::Kind::ControlStyle, c);
  notify(WindowChange::Kind::DefaultButton);
}

int Dialog::getDefID() const {
  std::lock_guard lock(mutex_);
  return defaultId_;
}

int Dialog::defaultCommand() const {
  std::lock_guard lock(mutex_);
  // An explicit setDefID wins; otherwise the first default-styled push button in control order is
  // used, and otherwise IDOK.
  if (defaultId_ != 0) return defaultId_;
  for (const ControlState& c : controls_) {
    if (c.isDefaultPushButton()) return c.id;
  }
  return IDOK;
}

Size Dialog::baseUnits() const { return baseUnitsOf(font()); }

Rect Dialog::mapDialogRect(const Rect& units) const { return unitsToPixels(units, baseUnits()); }

// ---- answers ----

std::string Dialog::answerSection() const {
  // Falls back to the caption, and then to a fixed section name when the caption is empty.
  if (!answerName_.empty()) return answerName_;
  const std::u16string caption = windowText();
  return caption.empty() ? std::string("Dialog") : narrow(caption);
}

void Dialog::bindAnswer(AnswerBinding binding) {
  // A binding with an existing key replaces the old one in place and keeps its position.
  for (AnswerBinding& b : bindings_) {
    if (b.key == binding.key) {
      b = std::move(binding);
      return;
    }
  }
  bindings_.push_back(std::move(binding));
}

void Dialog::bindTextAnswer(const std::string& key, int editId) {
  bindAnswer({key, AnswerBinding::Form::Text, editId, {}});
}

void Dialog::bindCheckAnswer(const std::string& key, int checkBoxId) {
  bindAnswer({key, AnswerBinding::Form::Check, checkBoxId, {}});
}

void Dialog::bindChoiceAnswer(const std::string& key, std::vector<std::pair<std::string, int>> radios) {
  bindAnswer({key, AnswerBinding::Form::Choice, 0, std::move(radios)});
}

void Dialog::bindListAnswer(const std::string& key, int listId, bool byText) {
  bindAnswer({key, byText ? AnswerBinding::Form::ListText : AnswerBinding::Form::ListData, listId, {}});
}

void Dialog::bindButtonAnswers(std::vector<std::pair<std::string, int>> buttons) {
  // All button bindings share the single ButtonKey entry, so a second call replaces the first
  // list.
  bindAnswer({ButtonKey, AnswerBinding::Form::Button, 0, std::move(buttons)});
}

// ---- input ----

void Dialog::clickButton(int id) { postUserInput(WM_COMMAND, makeCommand(id, BN_CLICKED)); }

void Dialog::pressKey(WPARAM virtualKey) { postUserInput(WM_KEYDOWN, virtualKey); }

void Dialog::enterText(int id, std::u16string_view text) {
  const bool changed =
      updateControl(id, WindowChange::Kind::ControlText, [text = std::u16string(text)](ControlState& c) {
        c.text = text;
        return true;
      });
  // EN_CHANGE is posted only when updateControl reports the text as changed.
  if (changed) postUserInput(WM_COMMAND, makeCommand(id, EN_CHANGE));
}

void Dialog::chooseEntry(int id, int index) {
  bool inRange = false;
  // Indices out of range, negative ones included, are dropped without any notification.
  readControl(id, [&](const ControlState& c) { inRange = index >= 0 && index < static_cast<int>(c.entries.size()); });
  if (!inRange) return;
  const bool changed = updateControl(id, WindowChange::Kind::ControlSelection, [index](ControlState& c) {
    // The bound is checked again inside the update, because the entries may differ from those seen
    // by the read.
    if (index >= static_cast<int>(c.entries.size())) return false;
    c.selection = index;
    return true;
  });
  if (changed) postUserInput(WM_COMMAND, makeCommand(id, CBN_SELCHANGE));
}

void Dialog::requestClose() { postUserInput(WM_CLOSE); }

}  // namespace win32
