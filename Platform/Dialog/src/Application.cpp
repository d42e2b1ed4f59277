#include "PlatformDialog/Application.h"

#include "PlatformDialog/DialogBackend.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

Application* gApplication = nullptr;
// The application's loop runs: destroying the main window ends it.
std::atomic<bool> gLoopRunning{false};

}  // namespace

Application::Application() { gApplication = this; }

Application::~Application() {
  if (gApplication == this) gApplication = nullptr;
}

BOOL Application::InitInstance() { return true; }

int Application::ExitInstance() { return exitCode_; }

int Application::run() {
  std::shared_ptr<MessageQueue> queue = MessageQueue::current();
  gLoopRunning = true;
  for (;;) {
    Message m;
    if (!queue->take(m)) {
      if (DialogBackend* backend = dialogBackend()) backend->waitForMessages(*queue);
      else queue->waitFor(std::chrono::milliseconds(500));
      continue;
    }
    if (m.message == WM_QUIT) {
      gLoopRunning = false;
      return static_cast<int>(m.wParam);
    }
    dispatchThreadMessage(m);
  }
}

Application* application() { return gApplication; }

Window* mainWindow() { return gApplication != nullptr ? gApplication->mainWindow() : nullptr; }

void mainWindowDestroyed(Window* window) {
  if (gApplication == nullptr || gApplication->mainWindow() != window) return;
  gApplication->setMainWindow(nullptr);
  if (gLoopRunning) postQuitMessage(0);
}

int runApplication(int argc, char** argv) {
  Application* app = gApplication;
  if (app == nullptr) return 1;
  app->arguments_.clear();
  for (int i = 0; i < argc; ++i) app->arguments_.push_back(widen(argv[i] != nullptr ? argv[i] : ""));
  if (!app->InitInstance()) {
    app->exitCode_ = 0;
    return app->ExitInstance();
  }
  app->exitCode_ = app->run();
  return app->ExitInstance();
}

bool initCommonControlsEx(const InitCommonControlsInfo& info) { return info.size == 8; }

}  // namespace win32
