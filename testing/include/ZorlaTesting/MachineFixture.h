// A test fixture around TempMachine, with the small file helpers that the
// machine's tests use everywhere.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "PlatformWin32/Machine.h"
#include "ZorlaTesting/Files.h"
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

  // The shared whole-file helpers (Files.h), under this fixture's names so
  // that every test built on it reaches them without qualification.
  static constexpr auto& writeFile = win32::testing::writeFile;
  static constexpr auto& readFile = win32::testing::readFile;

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
