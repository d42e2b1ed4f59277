// Top-level windows of the machine's processes. A process registers a window
// by its title; any process of the machine finds it by that title and posts
// or sends it messages, which the owning process receives on a thread of its
// own and hands to its message handler. Windows of a process that ended are
// gone. The protocol is described in docs/machine-windows.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

using HWND = std::uint64_t;  // 0 is no window
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;
// The machine's own message: another process asked, through
// setForegroundWindow, that this window come to the front. The owner's
// framework decides what coming to the front means; both parameters are 0.
inline constexpr UINT WM_MACHINE_FOREGROUND = 0x03FF;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// One message as the owning process receives it.
struct WindowMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD senderProcessId = 0;  // as the host vouches for it
  bool sent = false;          // true for sendMessageTimeout: the sender waits for the result
};

// Registers a top-level window of this process with its title and returns its
// handle, or 0 with the last error. The first registration starts the
// process's message listener.
HWND registerWindow(std::u16string_view title);

// Changes the title of a window of this process.
bool setWindowText(HWND hwnd, std::u16string_view title);

// Removes a window of this process: ERROR_INVALID_WINDOW_HANDLE for an unknown
// window, ERROR_ACCESS_DENIED for another process's window.
bool destroyWindow(HWND hwnd);

// The window whose title is exactly title (letter case counts) among the live
// processes of the machine; the most recently registered one when several
// carry it; 0 when none does.
HWND findWindow(std::u16string_view title);

struct WindowInfo {
  HWND hwnd = 0;
  std::u16string title;
  DWORD processId = 0;
};

// Every top-level window of the machine's live processes, in registration
// order.
std::vector<WindowInfo> enumWindows();

// The id of the thread that registered the window, and its process id through
// processId when given; 0 for a window that does not exist.
DWORD getWindowThreadProcessId(HWND hwnd, DWORD* processId = nullptr);

// Asks the owner to bring the window to the front: delivered as a posted
// WM_MACHINE_FOREGROUND. True when the owner received the request.
bool setForegroundWindow(HWND hwnd);

// Delivers the message to the owner's queue and returns without waiting for
// its handling. False with ERROR_INVALID_WINDOW_HANDLE when the window does
// not exist (also when its process ended), ERROR_ACCESS_DENIED when the
// owner refused us (another user) or ended while the message was on its way.
bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers the message and waits up to timeoutMs (INFINITE: no limit) for
// the owner's handler to return; its result goes to result. ERROR_TIMEOUT
// when the handler took longer (it still runs to its end), otherwise as
// postMessage. Messages of one owner are handled one at a time in the order
// they arrived, so a handler that does not return holds up later ones.
bool sendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT& result);

// The handler of this process's window messages, called on the listener's
// dispatch thread, one message at a time; its result answers a sent message.
// An empty handler (the start state) queues every message for
// takeWindowMessage instead and answers sent ones with 0 at once.
using WindowMessageHandler = std::function<LRESULT(const WindowMessage&)>;
void setWindowMessageHandler(WindowMessageHandler handler);

// Takes the oldest queued message, waiting up to timeoutMs for one; false
// when none came.
bool takeWindowMessage(WindowMessage& message, DWORD timeoutMs);

}  // namespace win32
