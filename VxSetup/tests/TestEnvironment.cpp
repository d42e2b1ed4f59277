// Every test of this program runs on a machine folder of its own, so that a
// failed assertion's fault report never lands in the user's machine.
#include <gtest/gtest.h>

#include <memory>

#include "ZorlaTesting/TempMachine.h"

namespace {

class MachineEnvironment : public testing::Environment {
 public:
  void SetUp() override { machine_ = std::make_unique<win32::testing::TempMachine>(); }
  void TearDown() override { machine_.reset(); }

 private:
  std::unique_ptr<win32::testing::TempMachine> machine_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new MachineEnvironment);  // gtest owns environments

}  // namespace
