// Every test of this program runs on a machine folder of its own, so that no
// test writes into the user's machine, and echoes the debug output so that
// death tests can match assertion texts. Death tests remove the fault reports
// they cause themselves (CrashReports.h): tests run as parallel processes, and
// a sweep here would take reports from under a test still checking them.
#include <gtest/gtest.h>

#include <memory>

#include "ZorlaTesting/TempMachine.h"

namespace {

class MachineEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("ZORLA_DEBUG", "1", 1);
    machine_ = std::make_unique<win32::testing::TempMachine>();
  }
  void TearDown() override { machine_.reset(); }

 private:
  std::unique_ptr<win32::testing::TempMachine> machine_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new MachineEnvironment);  // gtest owns environments

}  // namespace
