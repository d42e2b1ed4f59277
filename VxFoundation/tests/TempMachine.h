// A throw-away machine folder for tests that touch Windows paths. The
// previous ZORLA_MACHINE comes back when it goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "PlatformWin32/Machine.h"

class TempMachine {
 public:
  TempMachine() {
    if (const char* old = std::getenv("ZORLA_MACHINE")) previous_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "zorla-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    root_ = made ? made : "";
    setenv("ZORLA_MACHINE", root_.c_str(), 1);
    win32::resetMachine();
  }
  ~TempMachine() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (previous_) setenv("ZORLA_MACHINE", previous_->c_str(), 1);
    else unsetenv("ZORLA_MACHINE");
    win32::resetMachine();
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& root() const { return root_; }
  // Presents the given Windows zone (and version) in machine.ini, drive C as usual.
  void setSystem(const std::string& timeZone, const std::string& version = "10.0.19045") const {
    std::ofstream(root_ + "/machine.ini")
        << "[system]\nversion = " << version << "\ntime_zone = " << timeZone << "\n[drives]\nC = drive_c\n";
    win32::resetMachine();
  }
  // The native folder of drive C.
  std::string driveC() const { return win32::driveFolder(u'C').value_or(""); }

 private:
  std::string root_;
  std::optional<std::string> previous_;
};
