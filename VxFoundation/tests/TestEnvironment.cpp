// Every test of this program runs on a machine folder of its own, so that no
// test writes into the user's machine, and echoes the debug output so that
// death tests can match assertion texts. Fault reports that death tests leave
// beside the program are removed at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TempMachine.h"
#include "VxFoundation/VxPath.h"

namespace {

class MachineEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("ZORLA_DEBUG", "1", 1);
    machine_ = std::make_unique<TempMachine>();
  }
  void TearDown() override {
    machine_.reset();
    namespace fs = std::filesystem;
    fs::path program = Orvo::modulePath().toUtf8();
    std::string prefix = program.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(program.parent_path(), ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && (e.path().extension() == ".dmz" || e.path().extension() == ".dmp"))
        fs::remove(e.path(), ec);
    }
  }

 private:
  std::unique_ptr<TempMachine> machine_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new MachineEnvironment);  // gtest owns environments

}  // namespace
