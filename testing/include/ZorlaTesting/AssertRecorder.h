// Catches assertion reports for the length of a test: the handler records
// the report and returns, so the code under test goes on past its misuse
// check exactly as it would after a handler that does not end the process.
#pragma once

#include <string>
#include <vector>

#include "VxFoundation/VxAssert.h"

namespace rova::testing {

struct AssertReport {
  std::string condition;
  std::string source;  // the file name as reported, without folders
  int line = 0;
};

class AssertRecorder {
 public:
  AssertRecorder() : previous_(Orvo::vxAssertHandler) {
    reports().clear();
    Orvo::vxAssertHandler = &record;
  }
  ~AssertRecorder() { Orvo::vxAssertHandler = previous_; }
  AssertRecorder(const AssertRecorder&) = delete;
  AssertRecorder& operator=(const AssertRecorder&) = delete;

  const std::vector<AssertReport>& all() const { return reports(); }
  void clear() { reports().clear(); }

 private:
  static std::vector<AssertReport>& reports() {
    static std::vector<AssertReport> list;
    return list;
  }
  static void record(const char* condition, const Orvo::VxString&, const char*, const char* file, int line) {
    std::string source = file ? file : "";
    const auto slash = source.find_last_of("/\\");
    if (slash != std::string::npos) source.erase(0, slash + 1);
    reports().push_back({condition ? condition : "", source, line});
  }
  Orvo::VxAssertHandler previous_;
};

}  // namespace rova::testing
