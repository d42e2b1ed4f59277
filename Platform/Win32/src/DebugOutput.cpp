#include "PlatformWin32/DebugOutput.h"

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {

void outputDebugStringA(std::string_view text) {
  // A message may carry its own line break; the log has one line per message.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %d %d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000,
                static_cast<int>(getpid()), static_cast<int>(gettid()));
  std::string line = stamp;
  line.reserve(line.size() + text.size() + 1);
  // A break inside the message would start a line without time and ids, and
  // a reader could not tell it from a message of its own: it is written as
  // the two characters "\n" instead (a CR LF pair counts as one break).
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += "\\n";
    } else {
      line += c;
    }
  }
  line += '\n';

  // One write of the whole line with O_APPEND keeps lines of several
  // processes from interleaving.
  std::string path = machineFolder() + "/debug.log";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd != -1) {
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;  // the debug output has no one to report its own failure to
    ::close(fd);
  }
  const char* echo = std::getenv("ZORLA_DEBUG");
  if (echo && std::strcmp(echo, "1") == 0) {
    // One write, as for the file, so that the line stays whole on a shared terminal.
    std::fflush(stderr);
    ssize_t ignoredToo = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignoredToo;
  }
}

void outputDebugString(std::u16string_view text) { outputDebugStringA(narrow(text)); }

}  // namespace win32
