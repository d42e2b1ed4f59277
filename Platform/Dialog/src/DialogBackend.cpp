/*
 * Holds the process-wide dialog backend with default no-op hooks, forwards skin and language
 * changes to it, and picks which kind of backend to use. setDialogBackend publishes the new
 * backend through an atomic pointer, keeps every installed one alive and resets answer state.
 * Readers such as dialogBackend and currentTextMetrics take no lock. The choose functions turn the
 * UI mode variable, display presence, build options and terminal state into either a backend name
 * or an error message, never both.
 */
#include "PlatformDialog/DialogBackend.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "PlatformDialog/Answers.h"
#include "PlatformDialog/Dialog.h"

namespace win32 {
namespace {

std::atomic<DialogBackend*> gBackend{nullptr};
std::mutex gBackendsMutex;
// Backends replaced by another stay until the process ends: a thread of an
// earlier window may still be on its way into one.
std::vector<std::unique_ptr<DialogBackend>>& installedBackends() {
  static std::vector<std::unique_ptr<DialogBackend>> backends;
  return backends;
}

}  // namespace

void DialogBackend::close() {}

INT_PTR DialogBackend::runModal(Dialog& dialog, const std::function<INT_PTR()>& run) {
  (void)dialog;
  // The default backend runs the modal loop directly on the calling thread.
  return run();
}

// The default wait is bounded, so the modal loop wakes at least twice a second even when no
// messages arrive.
void DialogBackend::waitForMessages(MessageQueue& queue) { queue.waitFor(std::chrono::milliseconds(500)); }

void DialogBackend::messagePosted(MessageQueue& queue) { (void)queue; }

void DialogBackend::windowPainted(Window& window, const Painter& painter) {
  (void)window;
  (void)painter;
}

void DialogBackend::windowRaised(Window& window) { (void)window; }

void DialogBackend::modalIdle(Dialog& dialog) { (void)dialog; }

void DialogBackend::skinChanged(const std::string& description) { (void)description; }

void DialogBackend::languageChanged(const std::string& tag) { (void)tag; }

namespace {
std::mutex gSkinMutex;
std::string gSkin;
}  // namespace

void loadSkin(std::string_view description) {
  {
    std::lock_guard lock(gSkinMutex);
    gSkin = std::string(description);
  }
  if (DialogBackend* backend = dialogBackend()) backend->skinChanged(std::string(description));
}

void unloadSkin() { loadSkin({}); }

void setTextLanguage(std::string_view tag) {
  if (DialogBackend* backend = dialogBackend()) backend->languageChanged(std::string(tag));
}

std::string currentSkin() {
  std::lock_guard lock(gSkinMutex);
  return gSkin;
}

void setDialogBackend(std::unique_ptr<DialogBackend> backend) {
  std::lock_guard lock(gBackendsMutex);
  // The pointer is published before ownership moves into the list; a null backend clears the
  // pointer and stores nothing.
  gBackend = backend.get();
  if (backend) installedBackends().push_back(std::move(backend));
  // Answer visits and recorder settings are reset on every installation, a null one included.
  resetAnswerVisits();
  AnswerRecorder::instance().configureFromEnvironment();
}

DialogBackend* dialogBackend() { return gBackend.load(); }

const TextMetrics& currentTextMetrics() {
  static const FixedTextMetrics fixed;
  // Falls back to fixed metrics when no backend is installed, so dialog layout still works without
  // one.
  if (DialogBackend* backend = dialogBackend()) return backend->textMetrics();
  return fixed;
}

BackendChoice chooseDialogBackend(std::optional<std::string_view> zorlaUi, bool displayAvailable, bool guiBuilt,
                                  bool stdinIsTerminal) {
  if (zorlaUi && !zorlaUi->empty()) {
    const std::string ui(*zorlaUi);
    // An explicit mode wins over detection; silent and console are accepted without checking for a
    // terminal.
    if (ui == "silent" || ui == "console") return {ui, {}};
    if (ui == "gui") {
      if (guiBuilt) return {ui, {}};
      return {{}, "ZORLA_UI=gui: this program was built without its graphical dialogs; use ZORLA_UI=console or "
                  "ZORLA_UI=silent."};
    }
    return {{}, "ZORLA_UI=" + ui + " names no way to show dialogs; use ZORLA_UI=gui, ZORLA_UI=console or "
                "ZORLA_UI=silent."};
  }
  // Without an explicit mode, a display with GUI support is preferred, then a terminal on stdin.
  if (displayAvailable && guiBuilt) return {"gui", {}};
  if (stdinIsTerminal) return {"console", {}};
  return {{}, "There is neither a display nor a terminal to show the setup's dialogs. Set ZORLA_UI=silent to "
              "run from an answer file (ZORLA_ANSWERS), or run the setup on a display or a terminal."};
}

BackendChoice chooseAfterDisplayFailure(std::optional<std::string_view> zorlaUi, bool stdinIsTerminal,
                                        const std::string& displayError) {
  const bool named = zorlaUi && !zorlaUi->empty();
  // After a display failure, the code falls back to the console only when no mode was named; a
  // named mode turns the failure into an error.
  if (!named && stdinIsTerminal) return {"console", {}};
  if (named) return {{}, displayError + " (ZORLA_UI=gui); unset ZORLA_UI or set ZORLA_UI=console on a terminal."};
  return {{}, displayError + "; set ZORLA_UI=silent to run from an answer file (ZORLA_ANSWERS), or "
                             "ZORLA_UI=console to answer on a terminal."};
}

BackendChoice chooseDialogBackendFromEnvironment(bool guiBuilt) {
  const char* ui = std::getenv("ZORLA_UI");
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset, for the mode as well as for the display
    // variables.
    return v != nullptr && *v != '\0';
  };
  return chooseDialogBackend(ui != nullptr ? std::optional<std::string_view>(ui) : std::nullopt,
                             set("DISPLAY") || set("WAYLAND_DISPLAY"), guiBuilt, ::isatty(STDIN_FILENO) == 1);
}

}  // namespace win32
