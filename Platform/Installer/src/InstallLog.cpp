#include "InstallLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "PlatformWin32/NativeFile.h"

namespace win32::msi {

namespace {
constexpr std::size_t FlushAt = 64 * 1024;
}

InstallLog::~InstallLog() {
  for (Sink& sink : sinks_) {
    flush(sink);
    ::close(sink.fd);
  }
}

bool InstallLog::addFile(const std::string& nativePath, bool append, bool flushEachLine) {
  for (const Sink& sink : sinks_) {
    if (sink.path == nativePath) return true;
  }
  // A log started afresh is a new file, never the old one cut short: a
  // change journal may keep the old file's content by a link to it.
  if (!append) ::unlink(nativePath.c_str());
  const int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return false;
  sinks_.push_back(Sink{nativePath, fd, flushEachLine, {}});
  return true;
}

void InstallLog::line(std::string_view prefix, std::string_view text, bool flushNow) {
  if (sinks_.empty()) return;
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d:%03d] ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
  for (Sink& sink : sinks_) {
    sink.buffer += stamp;
    sink.buffer += prefix;
    sink.buffer += text;
    sink.buffer += '\n';
    if (flushNow || sink.flushEachLine || sink.buffer.size() >= FlushAt) flush(sink);
  }
}

void InstallLog::flush(Sink& sink) {
  // A log that cannot be written (disk full) must not stop the installation
  // it describes; the lines are dropped.
  (void)writeAll(sink.fd, sink.buffer);
  sink.buffer.clear();
}

}  // namespace win32::msi
