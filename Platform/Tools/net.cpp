// net: the service commands of the Windows "net" tool, with its messages:
//   net start            lists the started services
//   net start NAME       starts a service (by service or display name)
//   net stop NAME [/y]   stops it and waits until it has stopped; /y is
//                        accepted (the machine's services have no dependents)
// Exit code 0 on success, 2 on failure (the Windows tool's code), 1 for a
// command line it does not understand. Failures go to standard error.
#include <chrono>
#include <iostream>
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

int stop(const ScHandle& scm, const std::string& name) {
  std::string display = name;
  ScHandle svc = openByAnyName(scm, name, SERVICE_STOP | SERVICE_QUERY_STATUS, display);
  if (!svc) return systemError(getLastError());
  ServiceStatus status;
  if (!controlService(svc, SERVICE_CONTROL_STOP, status)) {
    const DWORD err = getLastError();
    if (err == ERROR_SERVICE_NOT_ACTIVE) return helpMessage("The " + display + " service is not started.", 3521);
    return systemError(err);
  }
  std::cout << "The " << display << " service is stopping." << std::flush;
  const auto deadline = std::chrono::steady_clock::now() + StopLimit;
  auto nextDot = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (queryServiceStatus(svc, status) && status.currentState != SERVICE_STOPPED) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      std::cout << "\n" << std::flush;
      return helpMessage("The " + display +
                             " service could not be stopped.\n\nThe service is not responding to the control function.",
                         2186);
    }
    if (now >= nextDot) {
      std::cout << "." << std::flush;
      nextDot += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << "\nThe " << display << " service was stopped successfully.\n\n";
  return 0;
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
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (same(args[i], "/y") || same(args[i], "/yes")) continue;
    if (!name.empty() || args[i].rfind('/', 0) == 0) return syntax();
    name = args[i];
  }
  ScHandle scm = openSCManager(u"", u"", SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  if (!scm) return systemError(getLastError());
  if (isStart) return name.empty() ? listStarted(scm) : start(scm, name);
  if (name.empty()) return syntax();
  return stop(scm, name);
}
