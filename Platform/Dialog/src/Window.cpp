// Windows: their records, the process's table of live windows by handle, the
// window station's hand-over to each window's thread, and window classes.
//
// Invariant: a window is in the table from createWindowRecord to the end of
// destroyWindow, and only its own thread creates or destroys it; so a
// pointer found in the table on the window's thread stays valid while that
// thread uses it. Other threads only read the queue pointer under the
// table's lock (to post), or the window's state under its own lock.
#include "PlatformDialog/Window.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "PlatformDialog/Application.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

std::mutex gTableMutex;
std::unordered_map<HWND, Window*>& windowTable() {
  static std::unordered_map<HWND, Window*> table;
  return table;
}

// Handles of windows the station could not take (no machine folder): high
// bit set, so they never meet a station handle (pid << 32 | n).
std::atomic<std::uint64_t> gNextLocalHandle{1};

std::shared_ptr<MessageQueue> queueOf(HWND hwnd);

// The station's dispatch thread hands each message to the window's thread;
// a sent one waits for the handler there, or until the window is gone.
LRESULT fromStation(const WindowMessage& m) {
  std::shared_ptr<MessageQueue> queue = queueOf(m.hwnd);
  if (!queue) return 0;
  Message message;
  message.hwnd = m.hwnd;
  message.message = m.message;
  message.wParam = m.wParam;
  message.lParam = m.lParam;
  if (!m.sent) {
    queue->post(std::move(message));
    return 0;
  }
  auto slot = std::make_shared<SendSlot>();
  message.reply = slot;
  queue->post(std::move(message));
  LRESULT result = 0;
  while (!slot->waitFor(std::chrono::milliseconds(100), result)) {
    if (!queueOf(m.hwnd)) return 0;
  }
  return result;
}

std::shared_ptr<MessageQueue> queueOf(HWND hwnd) {
  std::lock_guard lock(gTableMutex);
  const auto it = windowTable().find(hwnd);
  if (it == windowTable().end()) return nullptr;
  return it->second->messageQueue();
}

void installStationHandler() {
  static std::once_flag once;
  std::call_once(once, [] { setWindowMessageHandler(fromStation); });
}

std::u16string lowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

std::mutex gClassesMutex;
std::map<std::u16string, WindowClass>& windowClasses() {
  static std::map<std::u16string, WindowClass> classes;
  return classes;
}

}  // namespace

// ---- MessageMap and classes ----

const MessageMap::MessageHandler* MessageMap::findMessage(UINT message) const {
  const auto it = messages_.find(message);
  return it == messages_.end() ? nullptr : &it->second;
}

const MessageMap::CommandHandler* MessageMap::findCommand(int id, unsigned code) const {
  const auto it = commands_.find({id, code});
  return it == commands_.end() ? nullptr : &it->second;
}

bool registerWindowClass(const WindowClass& windowClass) {
  std::lock_guard lock(gClassesMutex);
  if (!windowClasses().emplace(lowerAscii(windowClass.name), windowClass).second) {
    setLastError(ERROR_CLASS_ALREADY_EXISTS);
    return false;
  }
  return true;
}

bool isWindowClassRegistered(std::u16string_view name) {
  std::lock_guard lock(gClassesMutex);
  return windowClasses().count(lowerAscii(name)) != 0;
}

// ---- Window ----

Window::Window() = default;

Window::~Window() {
  if (isWindow()) destroyWindow();
}

Window* Window::fromHandle(HWND hwnd) {
  std::lock_guard lock(gTableMutex);
  const auto it = windowTable().find(hwnd);
  return it == windowTable().end() ? nullptr : it->second;
}

std::shared_ptr<MessageQueue> Window::messageQueue() const { return queue_; }

bool Window::createWindowRecord(std::u16string_view className, std::u16string_view caption, DWORD style,
                                DWORD exStyle, const Rect& rect, Window* owner) {
  if (isWindow()) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    className_.assign(className);
    caption_.assign(caption);
    style_ = style & ~WS_VISIBLE;
    exStyle_ = exStyle;
    rect_ = rect;
    show_ = ShowState::Hidden;
    controls_.clear();
    focusId_ = 0;
    defaultId_ = 0;
  }
  owner_ = owner;
  queue_ = MessageQueue::current();
  installStationHandler();
  HWND hwnd = registerWindow(caption);
  inStation_ = hwnd != 0;
  if (hwnd == 0) hwnd = (std::uint64_t{1} << 63) | gNextLocalHandle++;
  {
    std::lock_guard lock(gTableMutex);
    windowTable()[hwnd] = this;
  }
  hwnd_ = hwnd;
  return true;
}

bool Window::createEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName, DWORD style,
                      const Rect& rect, Window* owner) {
  if (!isWindowClassRegistered(className)) {
    setLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return false;
  }
  if (!createWindowRecord(className, windowName, style, exStyle, rect, owner)) return false;
  sendMessage(WM_CREATE);
  if ((style & WS_VISIBLE) != 0) showWindow(SW_SHOW);
  return true;
}

bool Window::destroyWindow() {
  const HWND hwnd = this->hwnd();
  if (hwnd == 0) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Message destroy;
  destroy.hwnd = hwnd;
  destroy.message = WM_DESTROY;
  handleMessage(destroy);
  if (DialogBackend* backend = dialogBackend()) backend->windowDestroyed(*this);
  if (inStation_) win32::destroyWindow(hwnd);
  inStation_ = false;
  {
    std::lock_guard lock(gTableMutex);
    windowTable().erase(hwnd);
  }
  {
    std::lock_guard lock(mutex_);
    controls_.clear();
    show_ = ShowState::Hidden;
    style_ &= ~WS_VISIBLE;
  }
  hwnd_ = 0;
  mainWindowDestroyed(this);
  return true;
}

void Window::notify(WindowChange::Kind kind, int controlId) {
  if (!isWindow()) return;
  if (DialogBackend* backend = dialogBackend()) backend->windowChanged(*this, WindowChange{kind, controlId});
}

bool Window::setWindowText(std::u16string_view text) {
  if (!isWindow()) return false;
  {
    std::lock_guard lock(mutex_);
    caption_.assign(text);
  }
  if (inStation_) win32::setWindowText(hwnd(), text);
  notify(WindowChange::Kind::Caption);
  return true;
}

std::u16string Window::windowText() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

DWORD Window::style() const {
  std::lock_guard lock(mutex_);
  return style_;
}

DWORD Window::exStyle() const {
  std::lock_guard lock(mutex_);
  return exStyle_;
}

bool Window::modifyStyle(DWORD remove, DWORD add) {
  if (!isWindow()) return false;
  {
    std::lock_guard lock(mutex_);
    // Visibility goes through showWindow.
    style_ = ((style_ & ~remove) | add) & ~WS_VISIBLE;
    if (show_ != ShowState::Hidden) style_ |= WS_VISIBLE;
  }
  notify(WindowChange::Kind::Style);
  return true;
}

bool Window::modifyStyleEx(DWORD remove, DWORD add) {
  if (!isWindow()) return false;
  {
    std::lock_guard lock(mutex_);
    exStyle_ = (exStyle_ & ~remove) | add;
  }
  notify(WindowChange::Kind::Style);
  return true;
}

Rect Window::windowRect() const {
  std::lock_guard lock(mutex_);
  return rect_;
}

Rect Window::clientRect() const {
  std::lock_guard lock(mutex_);
  return {0, 0, rect_.width(), rect_.height()};
}

bool Window::moveWindow(const Rect& rect) {
  if (!isWindow()) return false;
  {
    std::lock_guard lock(mutex_);
    rect_ = rect;
  }
  notify(WindowChange::Kind::Position);
  return true;
}

bool Window::setWindowPos(ZOrder order, int x, int y, int cx, int cy, UINT flags) {
  if (!isWindow()) return false;
  bool moved = false;
  {
    std::lock_guard lock(mutex_);
    Rect r = rect_;
    if ((flags & SWP_NOMOVE) == 0) r = Rect::fromSize(x, y, r.width(), r.height());
    if ((flags & SWP_NOSIZE) == 0) r = Rect::fromSize(r.left, r.top, cx, cy);
    moved = !(r == rect_);
    rect_ = r;
    if (order == ZOrder::Topmost) exStyle_ |= WS_EX_TOPMOST;
    if (order == ZOrder::NoTopmost) exStyle_ &= ~WS_EX_TOPMOST;
  }
  if (moved) notify(WindowChange::Kind::Position);
  if (order == ZOrder::Topmost || order == ZOrder::NoTopmost) notify(WindowChange::Kind::Style);
  return true;
}

void Window::centerWindow() {
  Rect area;
  Window* owner = owner_;
  if (owner != nullptr && owner->isWindow() && owner->isWindowVisible() && !owner->isIconic()) {
    area = owner->windowRect();
  } else if (DialogBackend* backend = dialogBackend()) {
    area = backend->workArea();
  } else {
    area = {0, 0, 1920, 1040};
  }
  const Rect r = windowRect();
  const int x = area.left + (area.width() - r.width()) / 2;
  const int y = area.top + (area.height() - r.height()) / 2;
  moveWindow(Rect::fromSize(x, y, r.width(), r.height()));
}

void Window::applyShow(ShowState state) {
  ShowState before;
  {
    std::lock_guard lock(mutex_);
    before = show_;
    show_ = state;
    if (state == ShowState::Hidden) style_ &= ~WS_VISIBLE;
    else style_ |= WS_VISIBLE;
  }
  if (before == state || !isWindow()) return;
  DialogBackend* backend = dialogBackend();
  if (backend == nullptr) return;
  if (state == ShowState::Hidden) backend->windowHidden(*this);
  else if (before == ShowState::Hidden) backend->windowShown(*this);
  else backend->windowChanged(*this, WindowChange{WindowChange::Kind::Style, 0});
}

bool Window::showWindow(int command) {
  const bool wasVisible = isWindowVisible();
  switch (command) {
    case SW_HIDE: applyShow(ShowState::Hidden); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: applyShow(ShowState::Minimized); break;
    case SW_SHOWMAXIMIZED: applyShow(ShowState::Maximized); break;
    default: applyShow(ShowState::Normal); break;
  }
  return wasVisible;
}

bool Window::isWindowVisible() const {
  std::lock_guard lock(mutex_);
  return show_ != ShowState::Hidden;
}

bool Window::isIconic() const {
  std::lock_guard lock(mutex_);
  return show_ == ShowState::Minimized;
}

ShowState Window::showState() const {
  std::lock_guard lock(mutex_);
  return show_;
}

void Window::setFont(const Font& font) {
  {
    std::lock_guard lock(mutex_);
    font_ = font;
  }
  notify(WindowChange::Kind::Font);
}

Font Window::font() const {
  std::lock_guard lock(mutex_);
  return font_.value_or(Font::ofPoints(u"MS Shell Dlg", 8));
}

bool Window::hasFont() const {
  std::lock_guard lock(mutex_);
  return font_.has_value();
}

void Window::setIcon(const std::string& image, bool big) {
  (void)image;
  (void)big;
  // The small and big icons show in a title bar and a task bar, which no
  // backend presents yet; kept out of the model until one does.
}

WindowSnapshot Window::snapshot() const {
  std::lock_guard lock(mutex_);
  WindowSnapshot s;
  s.caption = caption_;
  s.style = style_;
  s.exStyle = exStyle_;
  s.rect = rect_;
  s.show = show_;
  s.font = font_.value_or(Font::ofPoints(u"MS Shell Dlg", 8));
  s.controls = controls_;
  s.defaultId = defaultId_;
  s.focusId = focusId_;
  return s;
}

// ---- controls ----

bool Window::createControl(const ControlSpec& spec) {
  if (!isWindow()) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::optional<ControlKind> kind = controlKindOf(spec.className, spec.style);
  if (!kind) {
    // A class the program registered draws itself; nothing for a backend
    // to show but its place.
    if (!isWindowClassRegistered(spec.className)) {
      setLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return false;
    }
    kind = ControlKind::Frame;
  }
  ControlState c;
  c.id = spec.id;
  c.className = spec.className;
  c.kind = *kind;
  c.style = spec.style;
  c.exStyle = spec.exStyle;
  c.rect = spec.rect;
  c.text = spec.text;
  if (c.kind == ControlKind::Icon || c.kind == ControlKind::Picture) c.image = narrow(spec.text);
  {
    std::lock_guard lock(mutex_);
    controls_.push_back(std::move(c));
  }
  notify(WindowChange::Kind::ControlCreated, spec.id);
  return true;
}

bool Window::destroyControl(int id) {
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(controls_.begin(), controls_.end(), [id](const ControlState& c) { return c.id == id; });
    if (it == controls_.end()) return false;
    controls_.erase(it);
    if (focusId_ == id) focusId_ = 0;
  }
  notify(WindowChange::Kind::ControlDestroyed, id);
  return true;
}

bool Window::hasControl(int id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(controls_.begin(), controls_.end(), [id](const ControlState& c) { return c.id == id; });
}

std::optional<ControlState> Window::controlState(int id) const {
  std::lock_guard lock(mutex_);
  for (const ControlState& c : controls_) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

std::vector<ControlState> Window::controls() const {
  std::lock_guard lock(mutex_);
  return controls_;
}

bool Window::setFocusControl(int id) {
  {
    std::lock_guard lock(mutex_);
    if (id != 0 && std::none_of(controls_.begin(), controls_.end(), [id](const ControlState& c) { return c.id == id; })) {
      return false;
    }
    focusId_ = id;
  }
  notify(WindowChange::Kind::Focus, id);
  return true;
}

int Window::focusControl() const {
  std::lock_guard lock(mutex_);
  return focusId_;
}

bool Window::updateControl(int id, WindowChange::Kind kind, std::function<bool(ControlState&)> change,
                           Timing timing) {
  if (timing == Timing::Queued && queue_ && !queue_->isCurrentThread() && isWindow()) {
    if (!hasControl(id)) return false;
    Message m;
    m.hwnd = hwnd();
    m.task = [this, id, kind, change = std::move(change)] { updateControl(id, kind, change, Timing::Now); };
    queue_->post(std::move(m));
    return true;
  }
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    for (ControlState& c : controls_) {
      if (c.id != id) continue;
      changed = change(c);
      break;
    }
  }
  if (changed) notify(kind, id);
  return changed;
}

bool Window::readControl(int id, const std::function<void(const ControlState&)>& read) const {
  std::lock_guard lock(mutex_);
  for (const ControlState& c : controls_) {
    if (c.id != id) continue;
    read(c);
    return true;
  }
  return false;
}

// ---- messages ----

namespace {

bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromUser) {
  std::shared_ptr<MessageQueue> queue = queueOf(hwnd);
  if (!queue) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Message m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.fromUser = fromUser;
  queue->post(std::move(m));
  return true;
}

}  // namespace

bool Window::postMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return post(hwnd(), message, wParam, lParam, false);
}

bool Window::postUserInput(UINT message, WPARAM wParam, LPARAM lParam) {
  return post(hwnd(), message, wParam, lParam, true);
}

LRESULT Window::sendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = this->hwnd();
  std::shared_ptr<MessageQueue> queue = queueOf(hwnd);
  if (!queue) return 0;
  Message m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  if (queue->isCurrentThread()) return handleMessage(m);
  auto slot = std::make_shared<SendSlot>();
  m.reply = slot;
  queue->post(std::move(m));
  LRESULT result = 0;
  while (!slot->waitFor(std::chrono::milliseconds(100), result)) {
    if (!queueOf(hwnd)) return 0;
  }
  return result;
}

BOOL Window::PreTranslateMessage(const Message& message) {
  (void)message;
  return false;
}

LRESULT Window::handleMessage(const Message& message) {
  const bool saved = currentFromUser_;
  currentFromUser_ = message.fromUser;
  const LRESULT result = windowProc(message.message, message.wParam, message.lParam);
  currentFromUser_ = saved;
  return result;
}

LRESULT Window::windowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const MessageMap::MessageHandler* handler = messageMap_.findMessage(message)) return (*handler)(wParam, lParam);
  if (message == WM_COMMAND) {
    const int id = commandId(wParam);
    const unsigned code = commandCode(wParam);
    if (const MessageMap::CommandHandler* handler = messageMap_.findCommand(id, code)) {
      (*handler)();
    } else {
      onCommand(id, code);
    }
    return 0;
  }
  return defWindowProc(message, wParam, lParam);
}

LRESULT Window::defWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  switch (message) {
    case WM_CREATE: onCreate(); return 0;
    case WM_CLOSE: onClose(); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_MACHINE_FOREGROUND: onForegroundRequest(); return 0;
    case WM_PAINT: redrawWindow(); return 0;
    default: return 0;
  }
}

void Window::onCommand(int id, unsigned code) {
  (void)id;
  (void)code;
}

void Window::onForegroundRequest() {
  if (DialogBackend* backend = dialogBackend()) backend->windowRaised(*this);
}

void Window::onPaint(Painter& painter) { (void)painter; }

void Window::redrawWindow() {
  if (!isWindow()) return;
  Painter painter;
  onPaint(painter);
  if (!isWindowVisible()) return;
  if (DialogBackend* backend = dialogBackend()) backend->windowPainted(*this, painter);
}

}  // namespace win32
