// A second process for the window-station tests: registers one window titled
// argv[1] and answers messages until it is ended.
//   WM_USER+1  -> wParam * 1000 + lParam
//   WM_USER+2  -> how many foreground requests came so far
//   WM_USER+3  -> the sender's process id as the owner saw it
//   WM_USER+4  -> never returns (holds up every later message)
//   WM_USER+5  -> destroys the window, 1
//   WM_CLOSE   -> ends the process with exit code wParam
#include <unistd.h>

#include <atomic>

#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WindowStation.h"

int main(int argc, char** argv) {
  using namespace win32;
  if (argc < 2) return 2;
  static std::atomic<int> foregroundRequests{0};
  setWindowMessageHandler([](const WindowMessage& m) -> LRESULT {
    switch (m.message) {
      case WM_USER + 1:
        return static_cast<LRESULT>(m.wParam) * 1000 + m.lParam;
      case WM_USER + 2:
        return foregroundRequests.load();
      case WM_USER + 3:
        return m.senderProcessId;
      case WM_USER + 4:
        for (;;) ::pause();
      case WM_USER + 5:
        return destroyWindow(m.hwnd) ? 1 : 0;
      case WM_MACHINE_FOREGROUND:
        ++foregroundRequests;
        return 0;
      case WM_CLOSE:
        ::_exit(static_cast<int>(m.wParam));
      default:
        return -1;
    }
  });
  if (registerWindow(widen(argv[1])) == 0) return 3;
  for (;;) ::pause();
}
