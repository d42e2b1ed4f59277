// net: the service commands of the Windows "net" tool, with its messages:
//   net start            lists the started services
//   net start NAME       starts a service (by service or display name)
//   net stop NAME [/y|/n] stops it and waits until it has stopped; the
//                        running services that depend on it are stopped
//                        first, after a question that /y answers yes and /n
//                        (or no answer) no
// Exit code 0 on success, 2 on failure (the Windows tool's code), 1 for a
// command line it does not understand (an unknown option, /y or /n given
// twice or together). Failures go to standard error.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PlatformWin32/Services.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"
#include "ToolSupport.h"

using namespace win32;
using tools::same;

namespace {

// How long "net stop" waits for a service that was asked to end; a service
// that takes longer is reported as not responding and left stopping.
constexpr auto StopLimit = std::chrono::seconds(20);

constexpr const char* SyntaxText =
    "The syntax of this command is:\n\n"
    "NET\n"
    "    [ START [service] | STOP service [/Y] ]\n\n";

int syntax() {
  std::cerr << SyntaxText;
  return 1;
}

// An option net does not know, or a repeated or conflicting one: the
// message, the syntax, the message number, exit 1, nothing done.
int optionError(const std::string& text, int number) {
  std::cerr << text << "\n\n" << SyntaxText << "More help is available by typing NET HELPMSG " << number << ".\n\n";
  return 1;
}

int systemError(DWORD err) {
  std::cerr << "System error " << err << " has occurred.\n\n" << tools::errorMessage(err) << "\n\n";
  return 2;
}

int helpMessage(const std::string& text, int number) {
  std::cerr << text << "\n\nMore help is available by typing NET HELPMSG " << number << ".\n\n";
  return 2;
}

// Opens a service by its service name or, failing that, its display name.
ScHandle openByAnyName(const ScHandle& scm, const std::string& name, DWORD access, std::string& displayName) {
  const std::u16string wanted = widen(name);
  ScHandle svc = openService(scm, wanted, access | SERVICE_QUERY_CONFIG);
  if (!svc && getLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
    std::vector<EnumServiceStatus> all;
    if (enumServicesStatus(scm, SERVICE_STATE_ALL, all)) {
      for (const auto& s : all) {
        if (same(narrow(s.displayName), name)) {
          svc = openService(scm, s.serviceName, access | SERVICE_QUERY_CONFIG);
          break;
        }
      }
    }
    if (!svc) setLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  }
  ServiceConfig config;
  if (svc && queryServiceConfig(svc, config)) displayName = narrow(config.displayName);
  return svc;
}

int listStarted(const ScHandle& scm) {
  std::vector<EnumServiceStatus> active;
  if (!enumServicesStatus(scm, SERVICE_ACTIVE, active)) return systemError(getLastError());
  std::cout << "These Windows services are started:\n\n";
  for (const auto& s : active) std::cout << "   " << narrow(s.displayName) << "\n";
  std::cout << "\nThe command completed successfully.\n\n";
  return 0;
}

int start(const ScHandle& scm, const std::string& name) {
  std::string display = name;
  ScHandle svc = openByAnyName(scm, name, SERVICE_START | SERVICE_QUERY_STATUS, display);
  if (!svc) return systemError(getLastError());
  if (!startService(svc)) {
    const DWORD err = getLastError();
    if (err == ERROR_SERVICE_ALREADY_RUNNING) return helpMessage("The requested service has already been started.", 2182);
    return systemError(err);
  }
  std::cout << "The " << display << " service is starting.\n";
  ServiceStatus status;
  if (queryServiceStatus(svc, status) && status.currentState == SERVICE_STOPPED) {
    std::cout.flush();
    return helpMessage("The " + display + " service could not be started.\n\nThe service did not report an error.",
                       3534);
  }
  std::cout << "The " << display << " service was started successfully.\n\n";
  return 0;
}

// Asks the service to stop and waits until it has; true when it stopped.
bool stopOne(const ScHandle& svc, const std::string& display, int& exitCode) {
  ServiceStatus status;
  if (!controlService(svc, SERVICE_CONTROL_STOP, status)) {
    const DWORD err = getLastError();
    exitCode = err == ERROR_SERVICE_NOT_ACTIVE ? helpMessage("The " + display + " service is not started.", 3521)
                                               : systemError(err);
    return false;
  }
  std::cout << "The " << display << " service is stopping." << std::flush;
  const auto deadline = std::chrono::steady_clock::now() + StopLimit;
  auto nextDot = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (queryServiceStatus(svc, status) && status.currentState != SERVICE_STOPPED) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      std::cout << "\n" << std::flush;
      exitCode = helpMessage(
          "The " + display + " service could not be stopped.\n\nThe service is not responding to the control function.",
          2186);
      return false;
    }
    if (now >= nextDot) {
      std::cout << "." << std::flush;
      nextDot += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << "\nThe " << display << " service was stopped successfully.\n\n";
  return true;
}

struct Dependent {
  std::u16string serviceName;
  std::string displayName;
};

// The running services that depend on `name`, directly or through other
// running services, in the order they must stop: every service comes before
// the services it depends on.
std::vector<Dependent> runningDependents(const ScHandle& scm, const std::u16string& name) {
  std::vector<EnumServiceStatus> active;
  if (!enumServicesStatus(scm, SERVICE_ACTIVE, active)) return {};
  std::vector<std::vector<std::u16string>> dependsOn(active.size());
  for (std::size_t i = 0; i < active.size(); ++i) {
    ScHandle svc = openService(scm, active[i].serviceName, SERVICE_QUERY_CONFIG);
    ServiceConfig config;
    if (svc && queryServiceConfig(svc, config)) dependsOn[i] = config.dependencies;
  }
  std::vector<Dependent> order;
  std::vector<bool> placed(active.size(), false);
  // Depth first from `name`: a service is placed after everything that
  // depends on it has been placed, then the list is reversed.
  std::vector<std::u16string> path;
  auto visit = [&](auto& self, const std::u16string& of) -> void {
    path.push_back(of);
    for (std::size_t i = 0; i < active.size(); ++i) {
      if (placed[i]) continue;
      bool depends = false;
      for (const auto& d : dependsOn[i]) depends = depends || equalNoCase(d, of);
      if (!depends) continue;
      bool onPath = false;  // the manager refuses cycles; a damaged registry must not loop us
      for (const auto& p : path) onPath = onPath || equalNoCase(p, active[i].serviceName);
      if (onPath) continue;
      placed[i] = true;
      self(self, active[i].serviceName);
      order.push_back({active[i].serviceName, narrow(active[i].displayName)});
    }
    path.pop_back();
  };
  visit(visit, name);
  // Each service was pushed after its own dependents: the order already
  // stops dependents first.
  return order;
}

// Whether the user agrees to stop the dependents too; /y and /n answer
// without asking, no answer at all is the default, no.
bool confirmDependents(const std::string& display, const std::vector<Dependent>& dependents,
                       std::optional<bool> answer) {
  std::cout << "The following services are dependent on the " << display << " service.\n"
            << "Stopping the " << display << " service will also stop these services.\n\n";
  for (const auto& d : dependents) std::cout << "   " << d.displayName << "\n";
  std::cout << "\nDo you want to continue this operation? (Y/N) [N]: " << std::flush;
  if (!answer) {
    std::string line;
    std::getline(std::cin, line);
    answer = !line.empty() && (line[0] == 'y' || line[0] == 'Y');
  } else {
    std::cout << (*answer ? "Y" : "N");
  }
  std::cout << "\n";
  return *answer;
}

int stop(const ScHandle& scm, const std::string& name, std::optional<bool> answer) {
  std::string display = name;
  ScHandle svc = openByAnyName(scm, name, SERVICE_STOP | SERVICE_QUERY_STATUS, display);
  if (!svc) return systemError(getLastError());
  ServiceStatus status;
  std::u16string serviceName = widen(name);
  // The service name, whichever name found it: dependencies name services.
  std::vector<EnumServiceStatus> all;
  if (enumServicesStatus(scm, SERVICE_STATE_ALL, all)) {
    // As openByAnyName: a service name before a display name.
    const auto byService =
        std::find_if(all.begin(), all.end(), [&](const auto& s) { return same(narrow(s.serviceName), name); });
    const auto byDisplay =
        std::find_if(all.begin(), all.end(), [&](const auto& s) { return same(narrow(s.displayName), name); });
    if (byService != all.end()) {
      serviceName = byService->serviceName;
    } else if (byDisplay != all.end()) {
      serviceName = byDisplay->serviceName;
    }
  }
  if (queryServiceStatus(svc, status) && status.currentState == SERVICE_RUNNING) {
    const std::vector<Dependent> dependents = runningDependents(scm, serviceName);
    if (!dependents.empty()) {
      if (!confirmDependents(display, dependents, answer)) return 2;
      for (const auto& d : dependents) {
        ScHandle dep = openService(scm, d.serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS);
        if (!dep) return systemError(getLastError());
        int exitCode = 0;
        if (!stopOne(dep, d.displayName, exitCode)) return exitCode;
      }
    }
  }
  int exitCode = 0;
  return stopOne(svc, display, exitCode) ? 0 : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = answerStandardOption(argc, argv, "net", SyntaxText); answered >= 0) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return syntax();
  const bool isStart = same(args[0], "start");
  const bool isStop = same(args[0], "stop");
  if (!isStart && !isStop) return syntax();
  std::string name;
  std::optional<bool> answer;  // /y or /n
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind('/', 0) == 0) {
      const bool yes = same(a, "/y") || same(a, "/yes");
      const bool no = same(a, "/n") || same(a, "/no");
      if (!yes && !no) return optionError("The option " + tools::upper(a) + " is unknown.", 3506);
      // Windows answers a repeated or contradicting answer the same way.
      if (answer) return optionError("A command was used with conflicting switches.", 3510);
      answer = yes;
      continue;
    }
    if (!name.empty()) return syntax();
    name = a;
  }
  ScHandle scm = openSCManager(u"", u"", SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  if (!scm) return systemError(getLastError());
  if (isStart) return name.empty() ? listStarted(scm) : start(scm, name);
  if (name.empty()) return syntax();
  return stop(scm, name, answer);
}
