/*
 * Starts the engine's child programs through the win32 layer. commandLineOf builds the one quoted
 * command line that both runBounded and startForUser hand to process creation. runBounded waits
 * for the child within a limit and can collect its output through a temporary file; startForUser
 * leaves the program running. Both refuse a program path holding a quote before anything is
 * started, and each start failure is written to the debug output with the command and its error
 * code.
 */
#include "ChildRun.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"

namespace setup::detail {

// The tool is found by joining the system directory with the name, never through the search path.
std::u16string systemToolPath(std::u16string_view name) { return win32::joinPath(win32::getSystemDirectory(), name); }

bool commandLineOf(std::u16string_view program, std::u16string_view arguments, std::u16string& commandLine) {
  // An empty program is refused as well, so a command line never begins with an empty quoted name.
  if (program.empty() || program.find(u'"') != std::u16string_view::npos) return false;
  commandLine = u"\"";
  commandLine += program;
  commandLine += u"\"";
  if (!arguments.empty()) {
    commandLine += u' ';
    commandLine += arguments;
  }
  return true;
}

void debugLine(std::u16string_view text) { win32::outputDebugString(text); }

namespace {

// A file of our own for a child's output, removed with this object.
class OutputFile {
 public:
  // mkstemp replaces the six X characters with a unique suffix and creates the file exclusively.
  // The descriptor is closed at once because the child gets the path, not the descriptor. On
  // failure path_ stays empty, which runBounded checks.
  OutputFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorla-output-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
  }
  ~OutputFile() {
    // Only a file that was actually created is unlinked.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  const std::string& path() const { return path_; }
  // Read in binary mode so the child's bytes come back unchanged, without newline translation.
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace

DWORD runBounded(std::u16string_view program, std::u16string_view arguments, std::u16string_view workingFolder,
                 DWORD showMode, DWORD limitMs, DWORD* exitCode, std::string* output) {
  std::u16string commandLine;
  if (!commandLineOf(program, arguments, commandLine)) {
    debugLine(u"[RUN] refused a program path holding a quote: " + std::u16string(program));
    return win32::ERROR_INVALID_NAME;
  }
  win32::ProcessInformation info;
  // Made on every call, but used only when output is wanted; it outlives the child and is removed
  // when runBounded returns.
  const OutputFile file;
  if (output != nullptr && file.path().empty()) {
    debugLine(u"[RUN] no file for the output of " + commandLine);
    return win32::ERROR_CANNOT_MAKE;
  }
  const bool started =
      output != nullptr
          ? win32::createProcessWithOutput(commandLine, workingFolder, showMode, win32::NORMAL_PRIORITY_CLASS,
                                           file.path(), info)
          : win32::createProcess(commandLine, workingFolder, showMode, win32::NORMAL_PRIORITY_CLASS, info);
  if (!started) {
    const DWORD error = win32::getLastError();
    debugLine(u"[RUN] cannot start " + commandLine + u" (error " + win32::widen(std::to_string(error)) + u")");
    return error;
  }
  // Only a timeout is treated as an overrun; any other wait result goes on to read the exit code.
  if (win32::waitForSingleObject(info.process, limitMs) == win32::WAIT_TIMEOUT) {
    // Ended with the code 1 (never 259, which would tell everyone asking that
    // it still runs), then given a moment to be gone.
    win32::terminateProcess(info.process, 1);
    // Bounded at five seconds so that a child slow to go cannot hold the caller.
    win32::waitForSingleObject(info.process, 5000);
    debugLine(u"[RUN] ended after " + win32::widen(std::to_string(limitMs)) + u" ms: " + commandLine);
    return win32::WAIT_TIMEOUT;
  }
  DWORD code = 0;
  // *exitCode is left as it was when the code cannot be read, so a caller's preset value survives.
  if (exitCode != nullptr && win32::getExitCodeProcess(info.process, code)) *exitCode = code;
  // Read only after the child has ended, so the file holds everything it wrote.
  if (output != nullptr) *output = file.text();
  return 0;
}

DWORD startForUser(std::u16string_view program, std::u16string_view arguments, std::u16string_view workingFolder,
                   DWORD showMode) {
  std::u16string commandLine;
  if (!commandLineOf(program, arguments, commandLine)) {
    debugLine(u"[RUN] refused a program path holding a quote: " + std::u16string(program));
    return win32::ERROR_INVALID_NAME;
  }
  win32::ProcessInformation info;
  // From NT 6 the child is started as the invoking user; on older systems it is started with the
  // setup's own rights.
  const bool started =
      win32::SystemVersion::isNt6OrLater()
          ? win32::createProcessAsInvokingUser(commandLine, workingFolder, showMode, win32::NORMAL_PRIORITY_CLASS, info)
          : win32::createProcess(commandLine, workingFolder, showMode, win32::NORMAL_PRIORITY_CLASS, info);
  if (!started) {
    const DWORD error = win32::getLastError();
    debugLine(u"[RUN] cannot start " + commandLine + u" (error " + win32::widen(std::to_string(error)) + u")");
    return error;
  }
  win32::waitForInputIdle(info.process, win32::INFINITE);
  return 0;
}

// Blocks only the calling thread.
void sleepMs(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace setup::detail
