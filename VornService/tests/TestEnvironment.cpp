// Every test of this program runs with a machine folder of its own and in a
// working folder of its own, where the agent's error files land; both go at
// the end. The key setting starts unset so the built-in default applies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PlatformWin32/Machine.h"

namespace {

class DatabaseEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "taleth-env-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ + "/machine");
    fs::create_directories(root_ + "/work");
    setenv("ZORLA_MACHINE", (root_ + "/machine").c_str(), 1);
    unsetenv("ZORLA_PROFILE_DB_KEY");
    win32::resetMachine();
    previous_ = fs::current_path().string();
    fs::current_path(root_ + "/work");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
  std::string previous_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new DatabaseEnvironment);  // gtest owns environments

}  // namespace
