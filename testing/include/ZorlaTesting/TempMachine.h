// A throwaway machine: ZORLA_MACHINE points at <root>/machine inside a fresh
// temporary folder, which is removed again with everything in it. The
// variables it changes (and HOME, XDG_DATA_HOME, which tests may change to
// find the default machine) come back as they were when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "ZorlaTesting/Files.h"

namespace win32::testing {

class TempMachine {
 public:
  TempMachine() {
    for (const char* name : {"ZORLA_MACHINE", "XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "zorla-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    machine_ = root_ + "/machine";
    ::setenv("ZORLA_MACHINE", machine_.c_str(), 1);
    win32::resetMachine();
  }

  ~TempMachine() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    win32::resetMachine();
    if (root_.empty()) return;
    // Give back write permission that a test took away, then remove.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
  }

  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  // The temporary folder; empty when it could not be made.
  const std::string& root() const { return root_; }
  // The machine folder (<root>/machine), created by the machine's first use.
  const std::string& folder() const { return machine_; }

  // Presents the given Windows zone (and version) in machine.ini, drive C as usual.
  void setSystem(const std::string& timeZone, const std::string& version = "10.0.19045") const {
    std::filesystem::create_directories(machine_);
    writeFile(machine_ + "/machine.ini",
              "[system]\nversion = " + version + "\ntime_zone = " + timeZone + "\n[drives]\nC = drive_c\n");
    win32::resetMachine();
  }

  // The native folder of drive C, created by the machine's first use.
  std::string driveC() const { return win32::driveFolder(u'C').value_or(""); }

 private:
  std::string root_;
  std::string machine_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace win32::testing
