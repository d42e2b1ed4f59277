#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/SystemTools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PlatformWin32/WinPath.h"

namespace win32 {

namespace {

// The second line of every launcher, by which a refresh recognises its own.
constexpr char Marker[] = "# system tool launcher of the machine";

std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The tool an existing launcher of ours runs, or nothing for any other file.
bool launcherTarget(const std::string& path, std::string& target) {
  std::ifstream in(path);
  std::string shebang, marker, exec;
  if (!std::getline(in, shebang) || !std::getline(in, marker) || marker != Marker || !std::getline(in, exec)) {
    return false;
  }
  // exec '<path>' "$@": the path is quoted as shellQuoted wrote it.
  const auto first = exec.find('\'');
  const auto last = exec.rfind('\'');
  if (first == std::string::npos || last <= first) return false;
  target = exec.substr(first + 1, last - first - 1);
  for (std::size_t pos = 0; (pos = target.find("'\\''", pos)) != std::string::npos; ++pos) target.replace(pos, 4, "'");
  return true;
}

}  // namespace

std::string systemToolsFolder() {
  if (const char* folder = std::getenv("ZORLA_TOOLS"); folder != nullptr && *folder != '\0') return folder;
  const std::string program = modulePath();
  const auto slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool installSystemTools() {
  std::string system32;
  if (!toNativePath(getSystemDirectory(), system32)) return false;
  const std::string folder = systemToolsFolder();
  if (folder.empty()) return true;
  bool ok = true;
  for (const SystemTool& tool : SystemTools) {
    const std::string program = folder + "/" + tool.program;
    if (!isExecutableFile(program)) continue;
    const std::string launcher = system32 + "/" + tool.windowsName;
    struct stat st {};
    std::string target;
    if (::lstat(launcher.c_str(), &st) == 0 &&
        !(S_ISREG(st.st_mode) && launcherTarget(launcher, target) && !isExecutableFile(target))) {
      continue;  // initialising never changes what is there
    }
    const std::string text = "#!/bin/sh\n" + std::string(Marker) + "\nexec " + shellQuoted(program) + " \"$@\"\n";
    // Made again by the next initialisation when lost, so no fsync.
    if (!replaceFile(launcher, text, 0755, Durability::Atomic)) ok = false;
  }
  return ok;
}

}  // namespace win32
