// Held setup runs. The setup is started as a program of its own and waited
// for by its process id; every wait polls, bounded, so that a setup that
// never reaches its stage fails the test instead of hanging it.
#include "ZorlaTesting/HeldSetup.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/Files.h"
#include "ZorlaTesting/ToolFixture.h"
#include "ZorlaTesting/Wait.h"

namespace win32::testing {
namespace {

// What the progress page shows as the stage begins; null for the stages a
// stand-in holds.
const char* announcement(Stage stage) {
  switch (stage) {
    case Stage::Unpacking: return "Unpacking packages...";
    case Stage::InstallerEngine: return "Installing \"Tavro.qpk\"...";
    default: return nullptr;
  }
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::string interruptionName(const ::testing::TestParamInfo<Interruption>& info) { return info.param.name; }

std::string slowPayload() {
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string data;
  for (int i = 0; i < 48; ++i) {
    block[0] = static_cast<char>(i);
    data += block;
  }
  return data;
}

std::string HeldSetup::pausing(const std::string& condition) const {
  const std::string pause = quoted(file("pause"));
  return "if [ -e " + pause + " ]" + (condition.empty() ? "" : " && " + condition) + "; then\n  echo $$ > " +
         quoted(file("paused")) + "\n  n=0\n  while [ -e " + pause +
         " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\nfi\n";
}

// Its output goes to first.out; the caller waits for it and ends it by its
// process id.
pid_t HeldSetup::start() const {
  const std::string out = file("first.out");
  return startProgram({program_}, {}, {"/dev/null", out, out}).release();
}

// Polled often: a frozen setup stops close to where the announcement was made.
bool HeldSetup::reached(Stage stage, pid_t setup, bool freeze) const {
  const char* status = announcement(stage);
  return eventually(
      [&] {
        if (status == nullptr) return exists(file("paused"));
        if (readFile(file("transcript.txt")).find(status) == std::string::npos) return false;
        if (freeze) ::kill(setup, SIGSTOP);
        return true;
      },
      WaitLimit, std::chrono::milliseconds(2));
}

void HeldSetup::interrupt(Stage stage, int signal) const {
  writeFile(file("pause"), "");
  const pid_t first = start();
  ASSERT_GT(first, 0);
  const bool atStage = reached(stage, first, freeze_);
  ::kill(first, signal);
  if (freeze_) ::kill(first, SIGCONT);
  int status = 0;
  ::waitpid(first, &status, 0);
  std::filesystem::remove(file("pause"));
  ASSERT_TRUE(atStage) << readFile(file("first.out")) << readFile(file("transcript.txt"));
  EXPECT_TRUE(WIFSIGNALED(status)) << readFile(file("first.out"));
  // The paused stand-in goes on once the pause is gone; wait for its end.
  if (exists(file("paused"))) {
    // The stand-in makes the file before it writes its id into it (and a
    // stand-in killed in between never writes it: then it is gone anyway).
    std::string id;
    const bool written = eventually([&] {
      id = readFile(file("paused"));
      return id.find('\n') != std::string::npos;
    });
    const pid_t standIn = written ? static_cast<pid_t>(std::strtol(id.c_str(), nullptr, 10)) : 0;
    if (standIn > 0) {
      EXPECT_TRUE(eventually([&] { return !alive(standIn); }));
    }
  }
}

void HeldSetup::expectSecondRefused(Stage stage) const {
  writeFile(file("pause"), "");
  const pid_t first = start();
  ASSERT_GT(first, 0);
  const bool atStage = reached(stage, first, false);

  const std::string secondOut = file("second.out");
  ChildProcess second =
      startProgram({program_}, {"ZORLA_TRANSCRIPT=" + file("second.txt")}, {"/dev/null", secondOut, secondOut});
  const int refusal = second.wait();
  std::filesystem::remove(file("pause"));
  int status = 0;
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(atStage) << readFile(file("first.out"));
  EXPECT_EQ(refusal, 3) << readFile(secondOut);
  const std::string refused = readFile(file("second.txt"));
  EXPECT_NE(refused.find("Another program is being installed."), std::string::npos) << refused;
  EXPECT_EQ(refused.find("== [Language]"), std::string::npos) << refused;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(file("first.out")) << readFile(file("transcript.txt"));
}

}  // namespace win32::testing
