// Runs a built tool as a real program against the test's own machine and
// collects its exit code, standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/MachineFixture.h"

namespace win32::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ToolFixture : public MachineFixture {
 protected:
  static std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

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

  // Polls until the condition holds; the limit only keeps a broken build
  // from hanging.
  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

}  // namespace win32::testing
