// The graphical backend. Each framework window that is shown gets a
// GuiWindow: an FLTK window and one widget per control (a ControlView of
// its kind, GuiControls.h), in the window's control order (so FLTK's Tab
// order is the dialog's). The widgets are never
// the model: every change of the framework's state brings the window up to
// date from a fresh snapshot (sync), on the UI thread, and every user action
// on a widget goes back to the framework as input (clickButton, enterText,
// chooseEntry, pressKey), which changes the state and so the widgets.
//
// Invariants: FLTK and the GuiWindows are used only under FLTK's lock
// (FltkLock), which the UI thread holds while it is in this backend (and
// gives up while it waits for events), so that a thread that draws (the
// please-wait box animating while the UI thread is busy elsewhere) can
// draw at once. The modal stack and the autoplay deadlines are the UI
// thread's alone. Other threads hand changes over through tasks (with
// Fl::awake) and name windows only through the set of live windows, which
// windowDestroyed leaves before the framework frees the window.
#include "PlatformDialogGui/GuiBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <png.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "GuiControls.h"
#include "GuiFonts.h"
#include "GuiLayout.h"
#include "GuiSkin.h"
#include "GuiWidgets.h"
#include "PlatformDialog/AnswerSession.h"
#include "PlatformDialog/Dialog.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {

using namespace gui;
using Clock = std::chrono::steady_clock;

namespace {

constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;

// FLTK's lock, recursive; Fl::wait gives it up while it waits.
struct FltkLock {
  FltkLock() { Fl::lock(); }
  ~FltkLock() { Fl::unlock(); }
  FltkLock(const FltkLock&) = delete;
  FltkLock& operator=(const FltkLock&) = delete;
};

// The virtual key of an FLTK key, 0 for keys a dialog has no use for.
WPARAM virtualKey(int key) {
  switch (key) {
    case FL_Tab: return VK_TAB;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    case FL_Escape: return VK_ESCAPE;
    case ' ': return VK_SPACE;
    case FL_Left: return VK_LEFT;
    case FL_Up: return VK_UP;
    case FL_Right: return VK_RIGHT;
    case FL_Down: return VK_DOWN;
    default: break;
  }
  if (key >= 'a' && key <= 'z') return static_cast<WPARAM>(key - 'a' + 'A');
  if (key >= '0' && key <= '9') return static_cast<WPARAM>(key);
  return 0;
}

bool writePng(const std::string& path, const unsigned char* rgb, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

std::string fileSafe(const std::string& text) {
  std::string out;
  for (char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.') ? c : '_';
  return out;
}

}  // namespace

struct GuiWindow;

// What a widget's callback needs to find its control again.
struct WidgetRef {
  GuiBackend::Impl* impl = nullptr;
  Window* window = nullptr;
  int id = 0;
  ControlView* view = nullptr;
  Fl_Widget* widget = nullptr;  // the view's widget
};

// The FLTK window of a framework window; draws what a self-drawn window
// painted over its widgets.
class DialogWindow : public Fl_Double_Window {
 public:
  DialogWindow(GuiBackend::Impl* impl, Window* window, int x, int y, int w, int h)
      : Fl_Double_Window(x, y, w, h), impl_(impl), window_(window) {}
  Window* frameworkWindow() const { return window_; }
  GuiBackend::Impl* impl() const { return impl_; }
  std::vector<PaintOp> paint;
  bool drawn = false;  // FLTK draws a window once it has been exposed

  // Gives a window just shown up to a second to be exposed: FLTK draws it
  // (and X gives it the focus) only then. Bounded, unlike FLTK's own wait,
  // since a window manager may keep a window from ever showing.
  void waitForExpose() {
    for (int i = 0; i < 50 && !drawn; ++i) Fl::wait(0.02);
  }

 protected:
  void draw() override;

 private:
  GuiBackend::Impl* impl_;
  Window* window_;
};

struct GuiWindow {
  Window* window = nullptr;
  Dialog* dialog = nullptr;
  std::unique_ptr<DialogWindow> fl;
  std::vector<std::unique_ptr<WidgetRef>> items;  // one per control, in control order
  std::vector<std::pair<int, ControlKind>> layout;
  int appliedFocus = -1;
  bool everShown = false;
};

struct GuiBackend::Impl {
  Options options;
  std::thread::id uiThread;
  std::unique_ptr<FltkTextMetrics> metrics;
  std::unique_ptr<AnswerSession> answers;  // the transcript and the answers, when asked for
  Rect work{0, 0, 1920, 1040};

  // ---- shared with other threads ----
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  std::set<Window*> live;       // windows the backend heard of and that still exist
  std::set<Window*> dirty;      // to be brought up to date on the UI thread
  std::set<Window*> destroyed;  // gone while away from the UI thread
  Window* syncing = nullptr;    // the window the UI thread reads now
  std::condition_variable syncDone;
  std::optional<Skin> skin;
  bool skinDirty = false;
  bool hookDone = false;

  // ---- UI thread only ----
  std::map<Window*, std::unique_ptr<GuiWindow>> windows;
  std::vector<Dialog*> modalStack;
  std::map<Dialog*, Clock::time_point> autoplay;
  int screenshotCount = 0;
  std::set<std::string> layoutReported;  // lines already in the layout report
  std::set<Window*> captured;  // one picture per dialog window
  // The keys pressed and not yet let go for good: the window that had the
  // focus at the first press, and the time of a release the server may
  // follow with a repeat at the same time.
  struct HeldKey {
    Window* window = nullptr;
    bool released = false;
    unsigned long releaseTime = 0;
    unsigned long pressTime = 0;  // of the last press or repeat
  };
  std::map<int, HeldKey> heldKeys;

  bool onUiThread() const { return std::this_thread::get_id() == uiThread; }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    Fl::awake();
  }

  void markDirty(Window& window) {
    {
      std::lock_guard lock(mutex);
      live.insert(&window);
      dirty.insert(&window);
    }
    if (!onUiThread()) Fl::awake();
  }

  // UI thread: runs what other threads handed over; true when anything ran.
  bool runTasks() {
    bool ran = false;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) break;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
      ran = true;
    }
    syncDirty();
    return ran;
  }

  void syncDirty() {
    std::set<Window*> gone;
    std::set<Window*> todo;
    bool restyle = false;
    {
      std::lock_guard lock(mutex);
      gone.swap(destroyed);
      restyle = skinDirty;
      skinDirty = false;
      todo.swap(dirty);
      if (restyle) {
        for (const auto& [window, g] : windows) {
          if (live.count(window) != 0) todo.insert(window);
        }
      }
    }
    for (Window* window : gone) forget(window);
    for (Window* window : todo) {
      // A window that went away meanwhile is left alone; one that goes
      // away on another thread while it is read here waits for the reading
      // to end (windowDestroyed) before the framework frees it.
      {
        std::lock_guard lock(mutex);
        if (live.count(window) == 0) continue;
        syncing = window;
      }
      sync(*window);
      {
        std::lock_guard lock(mutex);
        syncing = nullptr;
      }
      syncDone.notify_all();
    }
  }

  void forget(Window* window) {
    captured.erase(window);
    auto it = windows.find(window);
    if (it != windows.end()) {
      if (it->second->fl) {
        // FLTK deletes the window later; until then nothing of it may call
        // back into what is freed now.
        for (const auto& item : it->second->items) item->widget->callback(Fl_Widget::default_callback);
        it->second->fl->callback(Fl_Widget::default_callback);
        it->second->fl->hide();
        Fl::delete_widget(it->second->fl.release());
      }
      windows.erase(it);
    }
    for (auto d = modalStack.begin(); d != modalStack.end();) {
      d = static_cast<Window*>(*d) == window ? modalStack.erase(d) : std::next(d);
    }
    for (auto a = autoplay.begin(); a != autoplay.end();) {
      a = static_cast<Window*>(a->first) == window ? autoplay.erase(a) : std::next(a);
    }
  }

  std::optional<Skin> currentSkin() {
    std::lock_guard lock(mutex);
    return skin;
  }

  // ---- bringing a window up to date (UI thread) ----

  void sync(Window& window);
  void rebuild(GuiWindow& g, const WindowSnapshot& s);
  static ControlLook lookOf(const GuiWindow& g, const ControlState& c, const WindowSnapshot& s, const Skin* skin);
  void update(const GuiWindow& g, WidgetRef& ref, const ControlState& c, const WindowSnapshot& s, const Skin* skin);
  void focusWindow(GuiWindow& g);
  void fitTexts(GuiWindow& g, const WindowSnapshot& s);
  void checkLayout(GuiWindow& g, const WindowSnapshot& s);

  // ---- input ----

  static void widgetCallback(Fl_Widget* widget, void* data);
  static void windowCallback(Fl_Widget* widget, void* data);
  static int dispatch(int event, Fl_Window* window);
  bool handleKey(DialogWindow& w);
  static bool swallowedByDialog(Dialog& dialog, WPARAM vk);
  static std::optional<std::size_t> focusedIndex(const GuiWindow& g, const std::vector<ControlState>& controls);
  void focusControl(DialogWindow& w, int id);
  void moveInRadioGroup(DialogWindow& w, const std::vector<ControlState>& controls, std::size_t at, bool forward);
  bool pressAccessKey(DialogWindow& w, const std::vector<ControlState>& controls, std::optional<std::size_t> focused,
                      char32_t letter);
  void keyReleased();
  bool repeatToDrop(DialogWindow& w);
  void noteFocus(DialogWindow& w);
  GuiWindow* find(Window* window) {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // ---- answers and pictures ----

  void answerDue();
  void screenshot(Dialog& dialog);
  void runHook(Dialog& dialog);
};

namespace {
GuiBackend::Impl* gImpl = nullptr;  // for FLTK's event dispatch, which takes no context
}

// ---------------------------------------------------------------------------
// Drawing

void DialogWindow::draw() {
  drawn = true;
  Fl_Double_Window::draw();
  for (const PaintOp& op : paint) {
    const Rect& r = op.rect;
    switch (op.kind) {
      case PaintOp::Kind::Fill:
        fl_color(fltkColour(op.colour));
        fl_rectf(r.left, r.top, r.width(), r.height());
        break;
      case PaintOp::Kind::Frame:
        fl_color(fltkColour(op.colour));
        fl_rect(r.left, r.top, r.width(), r.height());
        break;
      case PaintOp::Kind::Text: {
        const FltkFont f = fltkFont(op.font, op.text);
        fl_font(f.face, f.size);
        fl_color(fltkColour(op.colour));
        std::string text = plainLabel(op.text);
        if ((op.format & DT_END_ELLIPSIS) != 0) {
          std::string shown = narrow(op.text);
          if (fl_width(shown.c_str()) > r.width()) {
            while (!shown.empty() && fl_width((shown + "...").c_str()) > r.width()) {
              shown.pop_back();
              while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
              if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0xC0) shown.pop_back();
            }
            text = plainLabel(widen(shown + "..."));
          }
        }
        Fl_Align align = (op.format & DT_CENTER) != 0 ? FL_ALIGN_CENTER : (op.format & DT_RIGHT) != 0 ? FL_ALIGN_RIGHT
                                                                                                      : FL_ALIGN_LEFT;
        if ((op.format & DT_VCENTER) == 0) align |= FL_ALIGN_TOP;
        if ((op.format & DT_WORDBREAK) != 0) align |= FL_ALIGN_WRAP;
        fl_push_clip(r.left, r.top, r.width(), r.height());
        fl_draw(text.c_str(), r.left, r.top, r.width(), r.height(), align | FL_ALIGN_INSIDE, nullptr, 0);
        fl_pop_clip();
        break;
      }
    }
  }
}

void GuiBackend::Impl::sync(Window& window) {
  const WindowSnapshot s = window.snapshot();
  const bool wanted = s.show == ShowState::Normal || s.show == ShowState::Maximized;
  GuiWindow* g = find(&window);
  if (g == nullptr) {
    if (!wanted) return;
    auto made = std::make_unique<GuiWindow>();
    made->window = &window;
    made->dialog = dynamic_cast<Dialog*>(&window);
    g = made.get();
    windows[&window] = std::move(made);
  }
  const std::optional<Skin> skin = currentSkin();
  const Skin* skinned = skin ? &*skin : nullptr;
  if (!g->fl) {
    if (!wanted) return;
    g->fl = std::make_unique<DialogWindow>(this, &window, s.rect.left, s.rect.top, std::max(1, s.rect.width()),
                                           std::max(1, s.rect.height()));
    g->fl->end();
    g->fl->callback(windowCallback, g);
    // A pop-up without a caption (the please-wait box) has no frame.
    if ((s.style & WS_CAPTION) != WS_CAPTION) g->fl->border(0);
    g->fl->xclass("ZorlaSetup");
  }
  DialogWindow& fl = *g->fl;
  if (fl.x() != s.rect.left || fl.y() != s.rect.top || fl.w() != s.rect.width() || fl.h() != s.rect.height()) {
    fl.resize(s.rect.left, s.rect.top, std::max(1, s.rect.width()), std::max(1, s.rect.height()));
  }
  const std::string caption = narrow(s.caption);
  if (fl.label() == nullptr || caption != fl.label()) fl.copy_label(caption.c_str());
  fl.color(skinned && skinned->dialog ? fltkColour(*skinned->dialog) : FL_BACKGROUND_COLOR);

  std::vector<std::pair<int, ControlKind>> layout;
  for (const ControlState& c : s.controls) layout.emplace_back(c.id, c.kind);
  if (layout != g->layout) rebuild(*g, s);
  for (std::size_t i = 0; i < s.controls.size() && i < g->items.size(); ++i) update(*g, *g->items[i], s.controls[i], s, skinned);
  fitTexts(*g, s);
  if (wanted) checkLayout(*g, s);

  if (wanted && !fl.shown()) {
    fl.show();
    fl.waitForExpose();
    const bool first = !g->everShown;
    g->everShown = true;
    if (g->dialog != nullptr && g->dialog->isModal()) {
      if (first) modalStack.push_back(g->dialog);
      focusWindow(*g);
    } else if ((s.exStyle & WS_EX_TOPMOST) != 0) {
      XRaiseWindow(fl_display, fl_xid(&fl));
    }
    if (g->dialog == nullptr) {
      // A window that draws itself shows its picture at once, and is drawn
      // again from the thread that paints it (the please-wait box) while
      // this thread is busy; FLTK draws a window only once it has been
      // exposed (waited for above).
      window.redrawWindow();
    }
    Fl::flush();
  } else if (!wanted && fl.shown()) {
    fl.hide();
  }
  // After showing: FLTK shows the window of a widget that takes the focus.
  if (fl.shown() && s.focusId != g->appliedFocus) {
    g->appliedFocus = s.focusId;
    for (const auto& item : g->items) {
      if (item->id == s.focusId && item->widget->visible() && item->widget->active()) {
        item->widget->take_focus();
        break;
      }
    }
  }
  fl.redraw();
}

void GuiBackend::Impl::focusWindow(GuiWindow& g) {
  if (!g.fl || !g.fl->shown()) return;
  XSync(fl_display, False);
  XRaiseWindow(fl_display, fl_xid(g.fl.get()));
  XSetInputFocus(fl_display, fl_xid(g.fl.get()), RevertToParent, CurrentTime);
  XSync(fl_display, False);
}

// A text that needs more room than its place takes what the window has
// free beside and below it (GuiLayout.h); the controls about it stay.
void GuiBackend::Impl::fitTexts(GuiWindow& g, const WindowSnapshot& s) {
  const std::size_t count = std::min(s.controls.size(), g.items.size());
  std::vector<Rect> places(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (s.controls[i].visible()) places[i] = s.controls[i].rect;
  }
  const Rect client = Rect::fromSize(0, 0, g.fl->w(), g.fl->h());
  for (std::size_t i = 0; i < count; ++i) {
    ControlView& view = *g.items[i]->view;
    if (places[i].empty() || !view.grows()) continue;
    std::vector<Rect> others = places;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    const Rect grown = grownRect(
        places[i], [&](int width) { return view.textNeeds(width).value_or(Size{}); }, others, client);
    if (grown == places[i]) continue;
    view.place(grown);
    places[i] = grown;
  }
}

namespace {
std::string codePointName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}
// A text on one line of the report.
std::string oneLine(std::u16string_view text) {
  std::string out;
  for (char c : narrow(text)) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string(" | ") : std::string(1, c);
  }
  return out;
}
}  // namespace

// The layout check (ZORLA_LAYOUT_REPORT): what each text needs against the
// place its widget has after fitTexts, and the glyphs of the face it takes.
void GuiBackend::Impl::checkLayout(GuiWindow& g, const WindowSnapshot& s) {
  if (options.layoutReport.empty() || g.dialog == nullptr) return;
  const std::string section = "[" + g.dialog->answerSection() + "]";
  std::vector<std::string> lines{section + " shown"};
  const bool korean = faceLanguage() == "ko";
  for (std::size_t i = 0; i < s.controls.size() && i < g.items.size(); ++i) {
    if (!s.controls[i].visible()) continue;
    const ControlView& view = *g.items[i]->view;
    Fl_Widget& widget = *g.items[i]->widget;
    const std::string id = std::to_string(s.controls[i].id);
    if (const std::optional<Size> need = view.textNeeds(widget.w());
        need && (need->cx > widget.w() || need->cy > widget.h())) {
      lines.push_back(section + " " + id + " does not fit: needs " + std::to_string(need->cx) + "x" +
                      std::to_string(need->cy) + ", has " + std::to_string(widget.w()) + "x" +
                      std::to_string(widget.h()) + ": " + oneLine(displayText(s.controls[i])));
    }
    for (const ControlView::DrawnText& drawn : view.drawnTexts()) {
      const bool bold = drawn.font.weight >= FW_SEMIBOLD;
      const std::vector<FaceRun> runs = drawn.inRuns ? faceRuns(drawn.text, bold, drawn.font.italic)
                                                     : std::vector<FaceRun>{{drawn.text, fltkFont(drawn.font, drawn.text).face}};
      for (const FaceRun& run : runs) {
        for (char32_t c : missingGlyphs(run.face, run.text)) {
          lines.push_back(section + " " + id + " no glyph for " + codePointName(c) + " in " + faceFamily(run.face) +
                          ": " + oneLine(drawn.text));
        }
        if (!korean && run.text.find(u'\\') != std::u16string::npos && !drawsBackslash(run.face)) {
          lines.push_back(section + " " + id + " backslash drawn as a won sign in " + faceFamily(run.face) + ": " +
                          oneLine(drawn.text));
        }
      }
    }
  }
  std::string out;
  for (const std::string& line : lines) {
    if (layoutReported.insert(line).second) out += line + "\n";
  }
  if (out.empty()) return;
  if (FILE* file = std::fopen(options.layoutReport.c_str(), "a")) {
    std::fputs(out.c_str(), file);
    std::fclose(file);
  }
}

void GuiBackend::Impl::rebuild(GuiWindow& g, const WindowSnapshot& s) {
  DialogWindow& fl = *g.fl;
  fl.clear();
  g.items.clear();
  g.layout.clear();
  g.appliedFocus = -1;
  fl.begin();
  for (const ControlState& c : s.controls) {
    auto ref = std::make_unique<WidgetRef>();
    ref->impl = this;
    ref->window = g.window;
    ref->id = c.id;
    ref->view = makeControlView(c, s.font);
    ref->widget = &ref->view->widget();
    ref->widget->callback(widgetCallback, ref.get());
    g.items.push_back(std::move(ref));
    g.layout.emplace_back(c.id, c.kind);
  }
  fl.end();
}

// What the control is drawn with: its font and face, and its text colour
// from the skin and the dialog's colour answer.
ControlLook GuiBackend::Impl::lookOf(const GuiWindow& g, const ControlState& c, const WindowSnapshot& s,
                                     const Skin* skin) {
  ControlLook look;
  look.skin = skin;
  look.font = c.font.value_or(s.font);
  look.face = fltkFont(look.font, c.isButton() ? c.text : displayText(c));
  // Nothing set by the dialog keeps the look.
  if (g.dialog != nullptr) {
    if (std::optional<ControlColours> answer = g.dialog->onCtlColor(c.id)) look.colours = *answer;
  }
  look.text = skin && skin->text ? fltkColour(*skin->text) : FL_FOREGROUND_COLOR;
  if (look.colours.text) look.text = fltkColour(*look.colours.text);
  // A transparent static over a picture is a title: the skin's title colour.
  if (look.colours.transparentBackground && skin && skin->title && !look.colours.text) {
    look.text = fltkColour(*skin->title);
  }
  look.background = skin && skin->dialog ? fltkColour(*skin->dialog) : FL_BACKGROUND_COLOR;
  look.isDefault = c.isDefaultPushButton() || (s.defaultId != 0 && s.defaultId == c.id);
  return look;
}

void GuiBackend::Impl::update(const GuiWindow& g, WidgetRef& ref, const ControlState& c, const WindowSnapshot& s,
                              const Skin* skin) {
  ControlView& view = *ref.view;
  Fl_Widget& widget = view.widget();
  view.place(c.rect);
  if (c.visible()) widget.show();
  else widget.hide();
  if (c.enabled()) widget.activate();
  else widget.deactivate();
  const ControlLook look = lookOf(g, c, s, skin);
  widget.labelfont(look.face.face);
  widget.labelsize(look.face.size);
  widget.labelcolor(look.text);
  view.apply(c, look);
  // Focus only where the user can reach by keyboard.
  widget.visible_focus(c.takesFocus() ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Input

void GuiBackend::Impl::widgetCallback(Fl_Widget* widget, void* data) {
  auto* ref = static_cast<WidgetRef*>(data);
  auto* dialog = dynamic_cast<Dialog*>(ref->window);
  if (dialog == nullptr) return;
  ref->view->act(*dialog, ref->id);
  if (auto* w = dynamic_cast<DialogWindow*>(widget->window())) ref->impl->noteFocus(*w);
}

void GuiBackend::Impl::windowCallback(Fl_Widget* widget, void* data) {
  (void)widget;
  auto* g = static_cast<GuiWindow*>(data);
  // The close box (FLTK also sends Escape here, which handleKey has taken
  // before it could).
  if (g->dialog != nullptr && (g->window->style() & WS_DISABLED) == 0) g->dialog->requestClose();
}

void GuiBackend::Impl::noteFocus(DialogWindow& w) {
  GuiWindow* g = find(w.frameworkWindow());
  if (g == nullptr) return;
  for (const auto& item : g->items) {
    if (item->widget == Fl::focus()) {
      if (item->id != g->window->focusControl()) {
        g->appliedFocus = item->id;
        g->window->setFocusControl(item->id);
      }
      return;
    }
  }
}

int GuiBackend::Impl::dispatch(int event, Fl_Window* window) {
  auto* w = dynamic_cast<DialogWindow*>(window);
  Impl* impl = w != nullptr ? w->impl() : nullptr;
  if (impl != nullptr) {
    // A window whose framework window is gone waits for FLTK to delete it.
    GuiWindow* g = impl->find(w->frameworkWindow());
    if (g == nullptr || g->fl.get() != w) return Fl::handle_(event, window);
    // The owner of a modal dialog takes no input.
    const bool input = event == FL_KEYBOARD || event == FL_SHORTCUT || event == FL_PUSH || event == FL_RELEASE ||
                       event == FL_DRAG || event == FL_MOUSEWHEEL;
    if (event == FL_KEYUP) impl->keyReleased();
    if (event == FL_KEYBOARD && impl->repeatToDrop(*w)) return 1;
    if (input && (w->frameworkWindow()->style() & WS_DISABLED) != 0) return 1;
    if (event == FL_KEYBOARD && impl->handleKey(*w)) return 1;
  }
  const int handled = Fl::handle_(event, window);
  if (impl != nullptr && (event == FL_KEYBOARD || event == FL_PUSH || event == FL_RELEASE)) {
    // The window may be gone by now (a click that ended its dialog is only
    // posted, but stay careful).
    if (GuiWindow* g = impl->find(w->frameworkWindow()); g != nullptr && g->fl.get() == w) impl->noteFocus(*w);
  }
  return handled;
}

// A key press acts once, on the window that had the focus when it was
// pressed. While it is held the server repeats it, either as further
// presses or as release-and-press pairs of the same time; a repeat never
// reaches another window (the page that came up after Enter ended the last
// one would be answered by the same press), and the keys that press a
// button (Enter, Escape, Space, Alt with a letter) do not repeat at all.
// Typing and moving with the arrows repeat as usual within their window. A
// release that went to a window gone meanwhile leaves the key marked held;
// the server's own key state then tells that the next press is a new one.
namespace {
unsigned long keyEventTime() {
  return fl_xevent != nullptr && (fl_xevent->type == KeyPress || fl_xevent->type == KeyRelease)
             ? static_cast<unsigned long>(fl_xevent->xkey.time)
             : 0;
}
}  // namespace

void GuiBackend::Impl::keyReleased() {
  const auto held = heldKeys.find(Fl::event_key());
  if (held == heldKeys.end()) return;
  held->second.released = true;
  held->second.releaseTime = keyEventTime();
}

bool GuiBackend::Impl::repeatToDrop(DialogWindow& w) {
  const int key = Fl::event_key();
  Window* window = w.frameworkWindow();
  const auto held = heldKeys.find(key);
  const unsigned long time = keyEventTime();
  // A repeat taken from the queue late (a busy machine) may find the key
  // already up: one that comes within the server's repeat delay of the last
  // press is still that press's repeat.
  constexpr unsigned long RepeatWindowMs = 700;
  const bool recent = time != 0 && held != heldKeys.end() && held->second.pressTime != 0 &&
                      time >= held->second.pressTime && time - held->second.pressTime < RepeatWindowMs;
  const bool repeat = held != heldKeys.end() && (held->second.released
                                                     ? time != 0 && held->second.releaseTime == time
                                                     : Fl::get_key(key) != 0 || recent);
  if (!repeat) {
    heldKeys[key] = HeldKey{window, false, 0, time};
    return false;
  }
  held->second.released = false;
  held->second.pressTime = time;
  if (held->second.window != window) return true;
  const WPARAM vk = virtualKey(key);
  return vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE || Fl::event_state(FL_ALT) != 0;
}

// A key for a dialog, in the order Windows' dialog manager takes it: the
// dialog's PreTranslateMessage; Enter and Escape; Space on a button; the
// arrows within a radio group; access keys. True when the key was used.
bool GuiBackend::Impl::handleKey(DialogWindow& w) {
  GuiWindow* g = find(w.frameworkWindow());
  if (g == nullptr || g->dialog == nullptr) return false;
  Dialog& dialog = *g->dialog;
  const WPARAM vk = virtualKey(Fl::event_key());
  if (vk == 0) return false;
  // What the dialog swallows stays swallowed (the progress page, the host).
  if (swallowedByDialog(dialog, vk)) return true;

  const std::vector<ControlState> controls = dialog.controls();
  const std::optional<std::size_t> focused = focusedIndex(*g, controls);
  if (vk == VK_RETURN || vk == VK_ESCAPE) {
    noteFocus(w);
    dialog.pressKey(vk);
    return true;
  }
  if (vk == VK_SPACE && focused && controls[*focused].isButton()) {
    dialog.clickButton(controls[*focused].id);
    return true;
  }
  if ((vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) && focused &&
      controls[*focused].kind == ControlKind::RadioButton) {
    moveInRadioGroup(w, controls, *focused, vk == VK_RIGHT || vk == VK_DOWN);
    return true;
  }
  if (vk >= 'A' && vk <= 'Z') return pressAccessKey(w, controls, focused, static_cast<char32_t>(vk - 'A' + 'a'));
  return false;
}

bool GuiBackend::Impl::swallowedByDialog(Dialog& dialog, WPARAM vk) {
  Message message;
  message.hwnd = dialog.hwnd();
  message.message = WM_KEYDOWN;
  message.wParam = vk;
  message.fromUser = true;
  return dialog.PreTranslateMessage(message) != 0;
}

// The control whose widget has FLTK's focus, as an index into controls.
std::optional<std::size_t> GuiBackend::Impl::focusedIndex(const GuiWindow& g, const std::vector<ControlState>& controls) {
  for (const auto& item : g.items) {
    if (item->widget != Fl::focus()) continue;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].id == item->id) return i;
    }
  }
  return std::nullopt;
}

// Gives the control's widget the focus, and the framework hears of it.
void GuiBackend::Impl::focusControl(DialogWindow& w, int id) {
  if (GuiWindow* g = find(w.frameworkWindow())) {
    for (const auto& item : g->items) {
      if (item->id == id) {
        item->widget->take_focus();
        break;
      }
    }
  }
  noteFocus(w);
}

// The arrows check the next (or previous) usable radio button of the
// focused one's group, round the end, and move the focus with it.
void GuiBackend::Impl::moveInRadioGroup(DialogWindow& w, const std::vector<ControlState>& controls, std::size_t at,
                                        bool forward) {
  const auto [first, last] = radioGroupAt(controls, at);
  const std::size_t count = last - first;
  for (std::size_t step = 1; step < count; ++step) {
    const std::size_t i = first + (at - first + (forward ? step : count - step)) % count;
    if (controls[i].visible() && controls[i].enabled()) {
      focusControl(w, controls[i].id);
      if (GuiWindow* g = find(w.frameworkWindow()); g != nullptr && g->dialog != nullptr) {
        g->dialog->clickButton(controls[i].id);
      }
      return;
    }
  }
}

// An access key, with Alt or alone where the focus takes no text: a label
// hands the focus to the next control that takes it, a button is pressed
// (a check box or radio button takes the focus too). With Alt the key is
// used even when nothing has it.
bool GuiBackend::Impl::pressAccessKey(DialogWindow& w, const std::vector<ControlState>& controls,
                                      std::optional<std::size_t> focused, char32_t letter) {
  const bool alt = Fl::event_state(FL_ALT) != 0;
  const bool typing = focused && (controls[*focused].kind == ControlKind::Edit ||
                                  controls[*focused].kind == ControlKind::ComboBox);
  if (!alt && typing) return false;
  GuiWindow* g = find(w.frameworkWindow());
  if (g == nullptr || g->dialog == nullptr) return false;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlState& c = controls[i];
    if (!c.visible() || accessKey(c.text) != letter) continue;
    if (c.kind == ControlKind::Text && (c.style & SS_NOPREFIX) == 0) {
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        if (controls[j].takesFocus()) {
          focusControl(w, controls[j].id);
          break;
        }
      }
      return true;
    }
    if (c.isButton() && c.enabled()) {
      if (c.kind != ControlKind::PushButton) focusControl(w, c.id);
      g->dialog->clickButton(c.id);
      return true;
    }
  }
  return alt;
}

// ---------------------------------------------------------------------------
// Answers and pictures

void GuiBackend::Impl::answerDue() {
  if (modalStack.empty()) return;
  Dialog* dialog = modalStack.back();
  auto it = autoplay.find(dialog);
  if (it == autoplay.end() || Clock::now() < it->second) return;
  autoplay.erase(it);
  if (!options.screenshotDir.empty() && captured.insert(dialog).second) screenshot(*dialog);
  if (answers) answers->answer(*dialog);
}

void GuiBackend::Impl::screenshot(Dialog& dialog) {
  GuiWindow* g = find(&dialog);
  if (g == nullptr || !g->fl || !g->fl->shown()) return;
  DialogWindow& fl = *g->fl;
  fl.redraw();
  Fl::flush();
  XSync(fl_display, False);
  fl.make_current();
  std::unique_ptr<unsigned char[]> pixels(fl_read_image(nullptr, 0, 0, fl.w(), fl.h()));
  if (!pixels) return;
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ++screenshotCount);
  const std::string path = options.screenshotDir + "/" + number + "-" + fileSafe(dialog.answerSection()) + ".png";
  if (!writePng(path, pixels.get(), fl.w(), fl.h())) std::fprintf(stderr, "Install: cannot write %s\n", path.c_str());
}

void GuiBackend::Impl::runHook(Dialog& dialog) {
  if (options.hookCommand.empty()) return;
  const std::size_t colon = options.hookCommand.rfind(':');
  if (colon == std::string::npos) return;
  if (options.hookCommand.substr(0, colon) != dialog.answerSection()) return;
  {
    std::lock_guard lock(mutex);
    if (hookDone) return;
    hookDone = true;
  }
  const int id = std::atoi(options.hookCommand.c_str() + colon + 1);
  // Posted as the program's own command, so a button this edition hides
  // still answers.
  dialog.postMessage(WM_COMMAND, makeCommand(id));
}

// ---------------------------------------------------------------------------
// The backend

GuiBackend::Options GuiBackend::optionsFromEnvironment() {
  Options options;
  const auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
  };
  options.answerFile = get("ZORLA_ANSWERS");
  options.transcriptFile = get("ZORLA_TRANSCRIPT");
  options.screenshotDir = get("ZORLA_SCREENSHOTS");
  options.hookCommand = get("ZORLA_GUI_HOOK");
  options.layoutReport = get("ZORLA_LAYOUT_REPORT");
  if (const std::string ms = get("ZORLA_AUTOPLAY_MS"); !ms.empty()) {
    char* end = nullptr;
    const long value = std::strtol(ms.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && value >= 0 && value <= 600000) options.autoplayMs = static_cast<int>(value);
  }
  return options;
}

std::unique_ptr<GuiBackend> GuiBackend::create(Options options, std::string& error, bool* noDisplay) {
  if (noDisplay != nullptr) *noDisplay = false;
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->uiThread = std::this_thread::get_id();
  // A server that has just started, or is busy, may turn a connection away
  // for a moment: a few tries before giving up.
  Display* display = nullptr;
  for (int attempt = 0; attempt < 10 && display == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    error = std::string("cannot open the display ") + (name != nullptr ? name : "(DISPLAY is not set)");
    if (noDisplay != nullptr) *noDisplay = true;
    return nullptr;
  }
  if (!impl->options.answerFile.empty() || !impl->options.transcriptFile.empty()) {
    AnswerSession::Options answers;
    answers.answerFile = impl->options.answerFile;
    answers.transcriptFile = impl->options.transcriptFile;
    answers.refuse = impl->options.refuse;
    answers.knownSection = impl->options.knownSection;
    impl->answers = AnswerSession::create(std::move(answers), error);
    if (!impl->answers) {
      XCloseDisplay(display);
      return nullptr;
    }
  }
  fl_open_display(display);
  // Taking FLTK's lock once turns on its thread support (Fl::awake).
  FltkLock lock;
  Fl::scheme("gtk+");
  Fl::visible_focus(1);
  setUpFonts();
  Fl::event_dispatch(Impl::dispatch);
  int x = 0, y = 0, w = 0, h = 0;
  Fl::screen_work_area(x, y, w, h);
  if (w > 0 && h > 0) impl->work = Rect::fromSize(x, y, w, h);
  impl->metrics = std::make_unique<FltkTextMetrics>(impl->uiThread);
  gImpl = impl.get();
  return std::unique_ptr<GuiBackend>(new GuiBackend(std::move(impl)));
}

GuiBackend::GuiBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuiBackend::~GuiBackend() {
  close();
  if (impl_->onUiThread()) {
    FltkLock lock;
    impl_->windows.clear();
  }
  if (gImpl == impl_.get()) gImpl = nullptr;
}

void GuiBackend::close() {
  if (!impl_->onUiThread()) return;
  FltkLock lock;
  for (auto& [window, g] : impl_->windows) {
    if (g->fl) g->fl->hide();
  }
  Fl::flush();
}

const TextMetrics& GuiBackend::textMetrics() const { return *impl_->metrics; }

Rect GuiBackend::workArea() const { return impl_->work; }

INT_PTR GuiBackend::runModal(Dialog& dialog, const std::function<INT_PTR()>& run) {
  (void)dialog;
  if (impl_->onUiThread()) return run();
  // Another thread's dialog runs on the UI thread while that thread waits.
  struct Result {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    INT_PTR value = -1;
  };
  auto result = std::make_shared<Result>();
  impl_->post([&run, result] {
    const INT_PTR value = run();
    std::lock_guard lock(result->mutex);
    result->value = value;
    result->finished = true;
    result->done.notify_all();
  });
  std::unique_lock lock(result->mutex);
  result->done.wait(lock, [&] { return result->finished; });
  return result->value;
}

void GuiBackend::waitForMessages(MessageQueue& queue) {
  if (!impl_->onUiThread() || !queue.isCurrentThread()) {
    DialogBackend::waitForMessages(queue);
    return;
  }
  FltkLock lock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
  while (queue.empty()) {
    impl_->runTasks();
    impl_->answerDue();
    if (!queue.empty()) break;
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    Clock::time_point next = until;
    if (!impl_->modalStack.empty()) {
      if (auto it = impl_->autoplay.find(impl_->modalStack.back()); it != impl_->autoplay.end()) {
        next = std::min(next, it->second);
      }
    }
    const double seconds = std::chrono::duration<double>(next - now).count();
    Fl::wait(std::max(0.0, std::min(seconds, 0.1)));
  }
  impl_->runTasks();
}

void GuiBackend::messagePosted(MessageQueue& queue) {
  (void)queue;
  if (!impl_->onUiThread()) Fl::awake();
}

void GuiBackend::windowShown(Window& window) {
  if (impl_->answers) impl_->answers->windowShown(window);
  if (auto* dialog = dynamic_cast<Dialog*>(&window)) impl_->runHook(*dialog);
  impl_->markDirty(window);
  if (impl_->onUiThread()) {
    FltkLock lock;
    impl_->syncDirty();
  }
}

void GuiBackend::windowHidden(Window& window) {
  if (impl_->answers) impl_->answers->windowHidden(window);
  impl_->markDirty(window);
  if (impl_->onUiThread()) {
    FltkLock lock;
    impl_->syncDirty();
  }
}

void GuiBackend::windowDestroyed(Window& window) {
  if (impl_->answers) impl_->answers->windowDestroyed(window);
  {
    std::unique_lock lock(impl_->mutex);
    impl_->live.erase(&window);
    impl_->dirty.erase(&window);
    if (!impl_->onUiThread()) {
      impl_->destroyed.insert(&window);
      impl_->syncDone.wait(lock, [&] { return impl_->syncing != &window; });
    }
  }
  if (impl_->onUiThread()) {
    FltkLock lock;
    impl_->forget(&window);
    Fl::flush();
  } else {
    Fl::awake();
  }
}

void GuiBackend::windowChanged(Window& window, const WindowChange& change) {
  if (impl_->answers) impl_->answers->windowChanged(window, change);
  impl_->markDirty(window);
  // On the UI thread the change is drawn when FLTK next runs; a window
  // being built is brought up to date once, when it is shown.
  if (impl_->onUiThread()) {
    FltkLock fltk;
    if (impl_->find(&window) == nullptr) {
      std::lock_guard lock(impl_->mutex);
      impl_->dirty.erase(&window);
    }
  }
}

void GuiBackend::windowPainted(Window& window, const Painter& painter) {
  if (impl_->answers) impl_->answers->windowPainted(window, painter);
  std::vector<PaintOp> ops = painter.ops();
  Impl* impl = impl_.get();
  // Drawn at once on any thread: the please-wait box animates from its own
  // thread while the UI thread may be busy outside FLTK (unpacking).
  FltkLock fltk;
  std::unique_lock lock(impl->mutex);
  if (impl->live.count(&window) == 0) return;
  lock.unlock();
  if (GuiWindow* g = impl->find(&window); g != nullptr && g->fl) {
    g->fl->paint = std::move(ops);
    g->fl->redraw();
    if (g->fl->shown()) Fl::flush();
  }
}

void GuiBackend::windowRaised(Window& window) {
  if (impl_->answers) impl_->answers->windowRaised(window);
  Impl* impl = impl_.get();
  auto raise = [impl, &window] {
    FltkLock fltk;
    {
      std::lock_guard lock(impl->mutex);
      if (impl->live.count(&window) == 0) return;
    }
    if (GuiWindow* g = impl->find(&window); g != nullptr && g->fl && g->fl->shown()) {
      g->fl->show();
      impl->focusWindow(*g);
    }
  };
  if (impl_->onUiThread()) raise();
  else impl_->post(std::move(raise));
}

void GuiBackend::modalIdle(Dialog& dialog) {
  if (!impl_->onUiThread()) return;
  {
    FltkLock lock;
    impl_->syncDirty();
  }
  if (!impl_->answers || !impl_->answers->hasAnswerFile()) return;
  // Shown and drawn first; answered once the dialog has been up a while.
  impl_->autoplay.try_emplace(&dialog, Clock::now() + std::chrono::milliseconds(impl_->options.autoplayMs));
}

void GuiBackend::skinChanged(const std::string& description) {
  std::optional<Skin> skin;
  if (!description.empty()) skin = parseSkin(dataText(description));
  {
    std::lock_guard lock(impl_->mutex);
    impl_->skin = std::move(skin);
    impl_->skinDirty = true;
  }
  if (!impl_->onUiThread()) Fl::awake();
}

void GuiBackend::languageChanged(const std::string& tag) {
  // The faces change with the language: every window takes them again.
  setFaceLanguage(tag);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->skinDirty = true;
  }
  if (!impl_->onUiThread()) Fl::awake();
}

}  // namespace win32
