// A throwaway machine for one test: ZORLA_MACHINE points into a fresh
// temporary folder, removed again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PlatformWin32/Machine.h"

namespace win32::testing {

// Gives each test a fresh temporary root with the machine folder below it in machine_. SetUp saves
// the three variables the machine lookup reads before any test changes them, and TearDown restores
// them. resetMachine runs after the variable is set and again after the variables are restored, so
// cached machine state never carries over from one test to the next.
class MachineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorla-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside tmpl's buffer.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    machine_ = root_ + "/machine";
    saveEnv("ZORLA_MACHINE");
    saveEnv("XDG_DATA_HOME");
    saveEnv("HOME");
    ::setenv("ZORLA_MACHINE", machine_.c_str(), 1);
    resetMachine();
  }

  void TearDown() override {
    for (const auto& [name, value] : savedEnv_) {
      if (value.has_value) {
        ::setenv(name.c_str(), value.text.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    resetMachine();
    std::error_code ec;
    // Give back write permission that a test took away, then remove.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
  }

  // The native folder of drive C, created by the first use of the machine.
  std::string driveC() {
    // The result is discarded; the call is here only to trigger that first use.
    machineFolder();
    return machine_ + "/drive_c";
  }

  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static bool exists(const std::string& path) {
    struct stat st {};
    // Uses lstat, so a dangling symlink still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
  }

  static void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

  std::string root_;
  std::string machine_;

 private:
  struct Saved {
    bool has_value = false;
    std::string text;
  };
  void saveEnv(const std::string& name) {
    Saved saved;
    // An unset variable is recorded with has_value false, so TearDown unsets it rather than
    // setting it to empty.
    if (const char* v = std::getenv(name.c_str())) {
      saved.has_value = true;
      saved.text = v;
    }
    savedEnv_.emplace_back(name, saved);
  }
  std::vector<std::pair<std::string, Saved>> savedEnv_;
};

}  // namespace win32::testing
