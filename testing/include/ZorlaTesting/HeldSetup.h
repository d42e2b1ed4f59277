// A setup run that a test holds at one stage of an installation and then
// stops with a signal, or keeps there while a second setup is started: what
// the interruption tests of the built setup and of the sample distribution
// share. A stage is held by a stand-in of one of the setup's programs that
// waits while the pause exists (pausing()), or caught as the progress page
// announces it in the transcript.
//
// Files, all in the test's folder: "pause" (stand-ins wait while it exists),
// "paused" (the waiting stand-in's process id), "first.out" (the held run's
// output), "transcript.txt" (its transcript: the test points
// ZORLA_TRANSCRIPT there, with the rest of its environment, before it
// starts it) and "second.txt" (the second setup's transcript).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>

namespace win32::testing {

enum class Stage { Unpacking, Prerequisites, InstallerEngine, StoppingPrograms, RegisteringServices };

struct Interruption {
  const char* name;
  Stage stage;
  int signal;
};

// Every stage, with a signal the setup can catch and one it cannot.
inline constexpr Interruption Interruptions[] = {
    {"UnpackingTerm", Stage::Unpacking, SIGTERM},
    {"UnpackingKill", Stage::Unpacking, SIGKILL},
    {"PrerequisitesTerm", Stage::Prerequisites, SIGTERM},
    {"PrerequisitesKill", Stage::Prerequisites, SIGKILL},
    {"InstallerEngineTerm", Stage::InstallerEngine, SIGTERM},
    {"InstallerEngineKill", Stage::InstallerEngine, SIGKILL},
    {"StoppingProgramsTerm", Stage::StoppingPrograms, SIGTERM},
    {"StoppingProgramsKill", Stage::StoppingPrograms, SIGKILL},
    {"RegisteringServicesTerm", Stage::RegisteringServices, SIGTERM},
    {"RegisteringServicesKill", Stage::RegisteringServices, SIGKILL},
};

// The test name of an interruption, for INSTANTIATE_TEST_SUITE_P.
std::string interruptionName(const ::testing::TestParamInfo<Interruption>& info);

// 48 MiB that compress badly: a package holding them takes a while to unpack
// and to install, long enough for the test to catch those stages.
std::string slowPayload();

class HeldSetup {
 public:
  // folder: the test's folder; program: the setup to start. freeze: a stage
  // the progress page announces is caught by stopping the setup (SIGSTOP)
  // where it is, and the setup is let go (SIGCONT) after the signal, for a
  // stage too short to catch while it runs.
  HeldSetup(std::string folder, std::string program, bool freeze = false)
      : folder_(std::move(folder)), program_(std::move(program)), freeze_(freeze) {}

  // Shell lines for a stand-in: while the pause exists, and the condition
  // (a shell test; none: always) holds, note the process id and wait, at
  // most 30 s. The stand-in's own work follows them.
  std::string pausing(const std::string& condition = {}) const;

  // Starts the setup, waits for the stage and sends the signal; the setup
  // ends by it. A stand-in that waited goes on once the pause is gone and
  // has ended when this returns. A fatal failure when the stage never came.
  void interrupt(Stage stage, int signal) const;

  // Two setups at once: while the setup, started and held at the stage,
  // works, a second start of the same program is refused with status 3
  // before its first page; the held one then completes with status 0.
  void expectSecondRefused(Stage stage) const;

 private:
  std::string file(const char* name) const { return folder_ + "/" + name; }
  pid_t start() const;
  bool reached(Stage stage, pid_t setup, bool freeze) const;

  std::string folder_;
  std::string program_;
  bool freeze_;
};

}  // namespace win32::testing
