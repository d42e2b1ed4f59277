// The text log of one installation or removal, written to every log file the
// caller asked for (the same file named twice is written once). Errors,
// warnings and informational lines always go in; step-by-step lines only
// when the log is verbose. Lines are buffered and written in large pieces,
// except errors, which are written at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32::msi {

class InstallLog {
 public:
  InstallLog() = default;
  ~InstallLog();
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  // Adds a log file (native path); without append it is emptied first.
  // Returns false when it cannot be opened.
  bool addFile(const std::string& nativePath, bool append, bool flushEachLine);
  void setVerbose(bool verbose) { verbose_ = verbose; }
  bool verbose() const { return verbose_ && !sinks_.empty(); }

  // The first error is kept, log files or not: it is the reason a failed
  // run reports to its caller.
  void error(std::string_view text) {
    if (firstError_.empty()) firstError_ = text;
    line("Error: ", text, true);
  }
  const std::string& firstError() const { return firstError_; }
  void warning(std::string_view text) { line("Warning: ", text, true); }
  void info(std::string_view text) { line("", text, false); }
  void step(std::string_view text) {
    if (verbose()) line("", text, false);
  }

 private:
  struct Sink {
    std::string path;
    int fd = -1;
    bool flushEachLine = false;
    std::string buffer;
  };
  void line(std::string_view prefix, std::string_view text, bool flushNow);
  static void flush(Sink& sink);

  std::vector<Sink> sinks_;
  bool verbose_ = false;
  std::string firstError_;
};

}  // namespace win32::msi
