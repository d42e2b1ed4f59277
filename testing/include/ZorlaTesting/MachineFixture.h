// A test fixture around TempMachine, with the small file helpers that the
// machine's tests use everywhere.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "PlatformWin32/Machine.h"
#include "ZorlaTesting/TempMachine.h"

namespace win32::testing {

class MachineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempMachine>();
    ASSERT_FALSE(temp_->root().empty());
    root_ = temp_->root();
    machine_ = temp_->folder();
  }

  void TearDown() override { temp_.reset(); }

  // The native folder of drive C, created by the first use of the machine.
  std::string driveC() {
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
    return ::lstat(path.c_str(), &st) == 0;
  }

  static void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

  std::string root_;
  std::string machine_;

 private:
  std::unique_ptr<TempMachine> temp_;
};

}  // namespace win32::testing
