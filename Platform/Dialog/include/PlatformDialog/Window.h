// The framework's window: a top-level window of this process with its
// caption, styles, position, font and child controls, a message map and a
// window procedure. It belongs to the thread that created it: its messages
// are handled there and it must be destroyed there. Reading and changing its
// state (caption, controls, position) is safe from any thread; each change
// reaches the backend at once, on the changing thread.
//
// Every top-level window registers in the machine's window station under its
// caption, so that another process finds it by title (findWindow), raises it
// (setForegroundWindow arrives as WM_MACHINE_FOREGROUND) and posts or sends
// it messages; those arrive on the station's thread and are handed to the
// window's own thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformDialog/Controls.h"
#include "PlatformDialog/MessageQueue.h"
#include "PlatformDialog/Painter.h"
#include "PlatformDialog/WindowDefs.h"

namespace win32 {

// Handlers by message and by command (control id and notification code).
// An entry added later for the same key replaces the earlier one, so a
// derived class's constructor overrides what its base registered.
class MessageMap {
 public:
  using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
  using CommandHandler = std::function<void()>;

  void onMessage(UINT message, MessageHandler handler) { messages_[message] = std::move(handler); }
  void onCommand(int id, CommandHandler handler, unsigned code = BN_CLICKED) {
    commands_[{id, code}] = std::move(handler);
  }
  const MessageHandler* findMessage(UINT message) const;
  const CommandHandler* findCommand(int id, unsigned code) const;

 private:
  std::map<UINT, MessageHandler> messages_;
  std::map<std::pair<int, unsigned>, CommandHandler> commands_;
};

// A registered window class (RegisterClass): its name and looks. The
// framework gives every window its own message handling, so a class carries
// no window procedure.
struct WindowClass {
  std::u16string name;
  UINT style = 0;
  int windowExtra = 0;
  int backgroundColour = COLOR_WINDOW;  // a system colour
};
// False with ERROR_CLASS_ALREADY_EXISTS when the name is taken.
bool registerWindowClass(const WindowClass& windowClass);
bool isWindowClassRegistered(std::u16string_view name);
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;

// What changed, for the backend. controlId 0 is the window itself.
struct WindowChange {
  enum class Kind {
    Caption,
    Style,
    Position,
    Font,
    DefaultButton,
    Focus,
    ControlCreated,
    ControlDestroyed,
    ControlText,
    ControlStyle,  // enabled, visible and the other style bits
    ControlCheck,
    ControlFont,
    ControlPosition,
    ControlEntries,
    ControlSelection,
    ControlTable,  // columns, rows, images of a list view
    ControlProgress,
    ControlImage,
  };
  Kind kind = Kind::Caption;
  int controlId = 0;
};

enum class ShowState { Hidden, Normal, Minimized, Maximized };

// A copy of a window's state taken under its lock, for backends.
struct WindowSnapshot {
  std::u16string caption;
  DWORD style = 0;
  DWORD exStyle = 0;
  Rect rect;
  ShowState show = ShowState::Hidden;
  Font font;
  std::vector<ControlState> controls;
  int defaultId = 0;
  int focusId = 0;
};

class Window {
 public:
  Window();
  // Destroys the window when it still exists; on the window's thread only.
  // By then the derived parts are gone, so only this class's OnDestroy runs:
  // a class with work in OnDestroy destroys its window itself first (a modal
  // dialog's is gone when DoModal returns).
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ---- creation and destruction (the window's own thread) ----

  // CreateWindowEx for a top-level window of a registered class. The window
  // gets WM_CREATE, is shown when style has WS_VISIBLE, and registers in
  // the window station under its name. False with the last error when the
  // class is not registered.
  bool createEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName, DWORD style,
                const Rect& rect, Window* owner);
  // Sends WM_DESTROY (OnDestroy), tells the backend, leaves the window
  // station and forgets the controls. Clears the application's main-window
  // pointer when this was the main window. False when there is no window.
  bool destroyWindow();

  HWND hwnd() const { return hwnd_.load(); }
  bool isWindow() const { return hwnd() != 0; }
  Window* owner() const { return owner_; }
  // The window that handles messages with this handle; null when none.
  // The pointer may be used only on the window's own thread.
  static Window* fromHandle(HWND hwnd);

  // ---- state (any thread) ----

  bool setWindowText(std::u16string_view text);
  std::u16string windowText() const;
  DWORD style() const;
  DWORD exStyle() const;
  bool modifyStyle(DWORD remove, DWORD add);
  bool modifyStyleEx(DWORD remove, DWORD add);
  Rect windowRect() const;
  Rect clientRect() const;  // the window's own coordinates: (0, 0) to its size
  bool moveWindow(const Rect& rect);
  // SetWindowPos: position and size unless SWP_NOMOVE / SWP_NOSIZE; the
  // z-order only as the topmost extended style.
  bool setWindowPos(ZOrder order, int x, int y, int cx, int cy, UINT flags);
  // Centres the window over its owner when the owner is visible and not
  // minimised, otherwise on the backend's work area.
  void centerWindow();
  // SW_HIDE hides; SW_SHOWMINIMIZED / SW_MINIMIZE minimise; SW_SHOWMAXIMIZED
  // maximises; anything else shows normally. Returns whether the window was
  // visible before.
  bool showWindow(int command);
  bool isWindowVisible() const;
  bool isIconic() const;
  ShowState showState() const;
  void setFont(const Font& font);  // WM_SETFONT
  Font font() const;               // WM_GETFONT: the window's font
  bool hasFont() const;            // a font was set (or came with a template)
  void setIcon(const std::string& image, bool big);
  WindowSnapshot snapshot() const;

  // ---- controls (any thread) ----

  // CreateWindowEx of a child control. False with ERROR_CANNOT_FIND_WND_CLASS
  // for a class the framework does not know, ERROR_INVALID_PARAMETER when
  // the window does not exist.
  bool createControl(const ControlInit& init);
  bool destroyControl(int id);
  bool hasControl(int id) const;
  std::optional<ControlState> controlState(int id) const;
  std::vector<ControlState> controls() const;
  ControlRef item(int id) { return ControlRef(this, id); }
  // Moves the keyboard focus to the control (GotoDlgCtrl); 0: none.
  bool setFocusControl(int id);
  int focusControl() const;

  // Changes one control under the window's lock and tells the backend what
  // changed. False when the control does not exist or change returns false.
  // Called from another thread than the window's, a Queued change is handed
  // to the window's thread, after what was queued there before (so a worker's
  // texts and progress arrive in order, once the dialog handles messages, and
  // never wait for it), and true means the control exists; change must then
  // own what it uses. Now changes it on the calling thread at once, for the
  // operations that give back what the change found.
  enum class Timing { Queued, Now };
  bool updateControl(int id, WindowChange::Kind kind, std::function<bool(ControlState&)> change,
                     Timing timing = Timing::Queued);
  // Reads one control under the lock.
  bool readControl(int id, const std::function<void(const ControlState&)>& read) const;

  // ---- messages ----

  // Any thread: queues the message for the window's thread. False when the
  // window does not exist.
  bool postMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // The same for input the user gave (Message::fromUser).
  bool postUserInput(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // On the window's thread the procedure is called at once; from another
  // thread the message is queued and the caller waits for the answer (0
  // when the window goes away first).
  LRESULT sendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // First look at a key message on its way to this window; true swallows it.
  // The framework's own swallows nothing.
  virtual BOOL PreTranslateMessage(const Message& message);

  // ---- painting (any thread) ----

  // Paints now on the calling thread: runs onPaint and hands the result to
  // the backend when the window is visible.
  void redrawWindow();

  // ---- the window's thread ----

  // The queue of the window's thread; null before creation.
  std::shared_ptr<MessageQueue> messageQueue() const;
  // The message currently handled came from the user (see Message).
  bool handlingUserInput() const { return currentFromUser_; }
  // Handles a message taken from the queue (dispatchThreadMessage).
  LRESULT handleMessage(const Message& message);

 protected:
  // The window procedure: the message map first, then the default handling.
  virtual LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_CLOSE: destroy; WM_DESTROY: OnDestroy; WM_MACHINE_FOREGROUND:
  // onForegroundRequest; WM_PAINT: redrawWindow; everything else 0.
  virtual LRESULT defWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called for WM_COMMAND when the map has no entry for it.
  virtual void onCommand(int id, unsigned code);

  virtual void onCreate() {}
  virtual void OnDestroy() {}
  virtual void onClose() { destroyWindow(); }
  // Another process asked for this window to come to the front: the
  // backend raises it.
  virtual void onForegroundRequest();
  virtual void onPaint(Painter& painter);

  MessageMap& messageMap() { return messageMap_; }

  // Creates the window's record, joins the thread's queue and the window
  // station; sends nothing. Used by createEx and by dialogs.
  bool createWindowRecord(std::u16string_view className, std::u16string_view caption, DWORD style, DWORD exStyle,
                          const Rect& rect, Window* owner);
  // The notification to the backend after a change (outside the lock).
  void notify(WindowChange::Kind kind, int controlId = 0);

  // Guards everything below that other threads may read or change.
  mutable std::mutex mutex_;
  std::u16string className_;
  std::u16string caption_;
  DWORD style_ = 0;
  DWORD exStyle_ = 0;
  Rect rect_;
  ShowState show_ = ShowState::Hidden;
  std::optional<Font> font_;
  std::vector<ControlState> controls_;
  int focusId_ = 0;
  int defaultId_ = 0;  // dialogs: DM_SETDEFID

 private:
  friend void dispatchThreadMessage(const Message& message);
  void applyShow(ShowState state);

  std::atomic<HWND> hwnd_{0};
  bool inStation_ = false;
  Window* owner_ = nullptr;
  std::shared_ptr<MessageQueue> queue_;
  MessageMap messageMap_;
  bool currentFromUser_ = false;
};

}  // namespace win32
