// Test helpers for the graphical dialogs: a virtual X display of the test's
// own (Xvfb), a program started in the background with its output in a
// file, and xdotool to press keys. Tests skip themselves, with the reason,
// when Xvfb or xdotool is missing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/Wait.h"

namespace win32::testing {

// How often a wait asks xdotool: each question starts a program.
constexpr std::chrono::milliseconds XdotoolPoll{50};

inline bool programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    rest = rest.substr(colon + 1);
  }
  return false;
}

// A program running in the background; ended (SIGKILL) by the destructor
// when still running.
class BackgroundProgram {
 public:
  // argv[0] is the program's path; environment entries "NAME=value" are
  // added to the test's own; standard output and error go to outputFile.
  BackgroundProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::string& outputFile) {
    pid_ = startProgram(argv, environment, {"", outputFile, outputFile}).release();
  }
  ~BackgroundProgram() { stop(); }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status (128 + signal), or -1 when it still runs after timeout.
  int wait(std::chrono::milliseconds timeout) {
    if (status_ >= 0 || pid_ <= 0) return status_;
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  // Asks the program to end (SIGTERM), so that it can clean up after
  // itself; ends it (SIGKILL) when it has not within a few seconds.
  void stop() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGTERM);
      if (wait(std::chrono::seconds(3)) >= 0) return;
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = 128 + SIGKILL;
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// An Xvfb display of the test's own, on a number no other display uses.
class XvfbSession {
 public:
  XvfbSession() {
    if (!programOnPath("Xvfb")) {
      missing_ = "Xvfb is not installed (scripts/bootstrap installs it)";
      return;
    }
    if (!programOnPath("xdotool")) {
      missing_ = "xdotool is not installed (scripts/bootstrap installs it)";
      return;
    }
    for (int n = 300 + static_cast<int>(::getpid() % 500); n < 1300; ++n) {
      struct stat st{};
      if (::stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0) continue;
      if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0) continue;
      display_ = ":" + std::to_string(n);
      log_ = "/tmp/zorla-xvfb-" + std::to_string(n) + ".log";
      server_ = std::make_unique<BackgroundProgram>(
          std::vector<std::string>{"Xvfb", display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
          std::vector<std::string>{}, log_);
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      // Ready once a client gets through, not when the socket appears.
      if (eventually([&] { return ::access(socket.c_str(), F_OK) == 0 && !xdotool("getmouselocation").empty(); },
                     std::chrono::seconds(10), XdotoolPoll)) {
        return;
      }
      server_.reset();
      display_.clear();
    }
    missing_ = "Xvfb did not start";
  }
  ~XvfbSession() {
    server_.reset();
    if (!log_.empty()) ::unlink(log_.c_str());
    // A server that had to be killed leaves its lock and socket behind.
    if (!display_.empty()) {
      const std::string n = display_.substr(1);
      ::unlink(("/tmp/.X" + n + "-lock").c_str());
      ::unlink(("/tmp/.X11-unix/X" + n).c_str());
    }
  }

  // Empty when the display runs; otherwise why it does not.
  const std::string& missing() const { return missing_; }
  const std::string& display() const { return display_; }
  std::string environment() const { return "DISPLAY=" + display_; }

  // Runs xdotool on this display; its standard output, trimmed.
  std::string xdotool(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The id of the first window whose name is exactly name; empty when none.
  std::string findWindow(const std::string& name) const {
    const std::string ids = xdotool("search --onlyvisible --name '^" + name + "$'");
    return ids.substr(0, ids.find('\n'));
  }
  // Waits for the window; its id, or empty.
  std::string waitForWindow(const std::string& name, std::chrono::milliseconds timeout) const {
    std::string id;
    eventually([&] { return !(id = findWindow(name)).empty(); }, timeout, XdotoolPoll);
    return id;
  }
  // Presses keys (xdotool's names: "Tab", "shift+Tab", "alt+n", "Return").
  void keys(const std::string& names) const { xdotool("key --delay 60 " + names); }
  void type(const std::string& text) const { xdotool("type --delay 40 '" + text + "'"); }

 private:
  std::string missing_;
  std::string display_;
  std::string log_;
  std::unique_ptr<BackgroundProgram> server_;
};

}  // namespace win32::testing
