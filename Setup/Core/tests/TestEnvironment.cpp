// Every test of this program runs on a machine folder of its own, so that
// the registry it writes and a failed assertion's fault report never land in
// the user's machine. The setup program runs with the registry accessor's
// diagnostics off, and so do these tests.
#include <gtest/gtest.h>

#include <memory>

#include "RovaUtil/RwRegistry.h"
#include "ZorlaTesting/TempMachine.h"

namespace {

class MachineEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    machine_ = std::make_unique<win32::testing::TempMachine>();
    rova::registry::setDiagnostics(false);
  }
  void TearDown() override { machine_.reset(); }

 private:
  std::unique_ptr<win32::testing::TempMachine> machine_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new MachineEnvironment);  // gtest owns environments

}  // namespace
