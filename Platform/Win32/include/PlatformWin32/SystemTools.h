// The system tools in the machine's C:\Windows\System32: small "#!/bin/sh"
// launchers under the Windows names that run the project's built tools, so
// that a command line naming "sc.exe" or "CACLS.exe" finds them there.
#pragma once

#include <string>

namespace win32 {

struct SystemTool {
  const char* windowsName;  // the launcher's name in System32
  const char* program;      // the built tool's file name in the tools folder
};

inline constexpr SystemTool SystemTools[] = {
    {"sc.exe", "sc"}, {"net.exe", "net"}, {"netsh.exe", "netsh"}, {"cacls.exe", "cacls"}, {"reg.exe", "reg"},
    {"msiexec.exe", "msiexec"},
};

// The folder holding the built tools: $ZORLA_TOOLS, else the folder of the
// running program (vxmachine lives beside the tools).
std::string systemToolsFolder();

// Writes a launcher for every tool found in the tools folder. An existing
// file is kept, unless it is a launcher of ours whose tool no longer exists,
// which is pointed at the tool found now. Tools missing from the folder are
// skipped. False when a launcher could not be written.
bool installSystemTools();

}  // namespace win32
