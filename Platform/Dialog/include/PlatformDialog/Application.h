// The application object: one per program, a static object whose
// constructor runs during static initialisation. The program's main calls
// runApplication, which calls InitInstance once; when it returns false the
// program ends without a message loop (ExitInstance's code is the exit
// status), otherwise the calling thread's messages are handled until
// WM_QUIT, which destroying the main window posts.
#pragma once

#include <string>
#include <vector>

#include "PlatformDialog/Window.h"

namespace win32 {

class Application {
 public:
  // Becomes the program's application object (the last one constructed).
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  virtual BOOL InitInstance();  // the framework's own: true
  // The program's exit status; the framework's own gives the WM_QUIT code
  // (0 when start-up failed).
  virtual int ExitInstance();
  // The message loop after a successful start-up; returns the WM_QUIT code.
  virtual int run();

  // The main window (m_pMainWnd); cleared when that window is destroyed.
  Window* mainWindow() const { return mainWindow_; }
  void setMainWindow(Window* window) { mainWindow_ = window; }

  // The command line as the C runtime gives it (argument 0 is the program).
  const std::vector<std::u16string>& arguments() const { return arguments_; }
  // The framework's ActiveX containment: nothing to prepare on this machine.
  void enableControlContainer() {}

 private:
  friend int runApplication(int argc, char** argv);
  Window* mainWindow_ = nullptr;
  std::vector<std::u16string> arguments_;
  int exitCode_ = 0;
};

// The program's application object; null when none was constructed.
Application* application();
// AfxGetMainWnd: the application's main window, or null.
Window* mainWindow();
// Called by the framework when a window is destroyed: clears the main-window
// pointer when it was the main window, and ends the application's loop.
void mainWindowDestroyed(Window* window);

// The framework's start: keeps the arguments, calls InitInstance once; false
// gives ExitInstance's result at once, true runs the loop and then
// ExitInstance. Without an application object: 1.
int runApplication(int argc, char** argv);

// InitCommonControlsEx: the common control classes (list view, progress bar)
// are always there; true for a structure of the right size.
struct InitCommonControlsInfo {
  DWORD size = 8;
  DWORD classes = 0;
};
inline constexpr DWORD ICC_WIN95_CLASSES = 0xFF;
bool initCommonControlsEx(const InitCommonControlsInfo& info);

}  // namespace win32
