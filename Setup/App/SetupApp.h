// The setup program's application object. Constructed during static
// initialisation, it claims the machine-wide mutex "Global\ZorlaSetup"
// before any other code of the program runs (on a machine that does not
// exist yet no other setup can hold it: the claim waits for claimGuard, so
// that a run that only refuses creates no machine); InitInstance then prepares the
// process, refuses to run beside another setup, and runs the wizard host to
// the end. It always returns false, so the framework ends the process with
// ExitInstance's status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PlatformDialog/Application.h"
#include "PlatformWin32/Handle.h"

namespace setup {

// The single-instance guard: its existence alone is the signal; it is never
// waited on. The handle is kept for the life of the process.
class SetupInstanceMutex {
 public:
  explicit SetupInstanceMutex(std::u16string name) : name_(std::move(name)) {}
  ~SetupInstanceMutex() { release(); }
  SetupInstanceMutex(const SetupInstanceMutex&) = delete;
  SetupInstanceMutex& operator=(const SetupInstanceMutex&) = delete;

  void claim();
  void release();
  bool alreadyRunning() const { return alreadyRunning_; }
  bool isCreated() const { return isCreated_; }
  const std::u16string& name() const { return name_; }
  // Why the last claim made no guard and found no other holder; empty
  // otherwise.
  const std::string& problem() const { return problem_; }

 private:
  std::u16string name_;
  bool alreadyRunning_ = false;
  bool isCreated_ = false;
  win32::HANDLE handle_ = 0;
  std::string problem_;
};

// True when an argument holds "/ONWEBVANE" in any letter case, anywhere.
bool hasWebvaneSwitch(const std::vector<std::u16string>& arguments);

// The above-normal priority class, where the process may take it.
void raiseProcessPriority();

class CSetupApp : public win32::Application {
 public:
  CSetupApp();
  ~CSetupApp() override;

  win32::BOOL InitInstance() override;
  int ExitInstance() override { return exitStatus_; }

  // Claims the guard when the constructor left it for later; before the
  // machine is first changed.
  void claimGuard();
  bool anotherSetupRunning() const;
  // This process holds the single-instance guard: only then may it touch
  // what an earlier run left behind.
  bool holdsGuard() const;
  void setExitStatus(int status) { exitStatus_ = status; }

 private:
  std::unique_ptr<SetupInstanceMutex> guard_;
  int exitStatus_ = 0;
};

}  // namespace setup
