// Runs a built tool as a real program against the test's own machine and
// collects its exit code, standard output and standard error. What the tool
// leaves running is waited for with eventually (Wait.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformWin32/SystemTools.h"
#include "ZorlaTesting/MachineFixture.h"
#include "ZorlaTesting/Wait.h"

namespace win32::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The argument quoted for the shell, whatever it holds.
inline std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ToolFixture : public MachineFixture {
 protected:
  static constexpr auto& quoted = win32::testing::quoted;

  ToolRun run(const char* tool, const std::vector<std::string>& args, const std::string& input = "") {
    const std::string errFile = root_ + "/stderr.txt";
    const std::string inFile = root_ + "/stdin.txt";
    writeFile(inFile, input);
    std::string command = quoted(tool);
    for (const auto& a : args) command += " " + quoted(a);
    command += " <" + quoted(inFile) + " 2>" + quoted(errFile);
    ToolRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readFile(errFile);
    return r;
  }

  // Gives the machine the system tools built in toolsFolder (ZORLA_TOOLS
  // names it from now on) in its C:\Windows\System32, as Windows has them;
  // false when they could not be put there.
  bool installTools(const char* toolsFolder) {
    ::setenv("ZORLA_TOOLS", toolsFolder, 1);
    makeDirs(driveC() + "/Windows/System32");
    return win32::installSystemTools();
  }
};

}  // namespace win32::testing
