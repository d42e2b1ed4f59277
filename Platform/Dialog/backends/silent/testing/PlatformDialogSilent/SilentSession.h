// For tests: the silent backend installed for one test, with its answer file,
// transcript and recording in a folder of the test's. A refused answer
// throws AnswerRefused out of the dialog's DoModal instead of ending the
// test program (the real exit is tested once, in a child process).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlatformDialog/Answers.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialogSilent/SilentBackend.h"
#include "ZorlaTesting/Files.h"

namespace win32::testing {

struct AnswerRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SilentSession {
 public:
  // answers: the text of the answer file; empty: no answer file. record:
  // also record the answers given into folder/recorded.ini.
  SilentSession(const std::string& folder, const std::string& answers = {}, bool record = false)
      : folder_(folder) {
    SilentBackend::Options options;
    if (!answers.empty()) {
      options.answerFile = folder + "/answers.ini";
      writeFile(options.answerFile, answers);
    }
    options.transcriptFile = transcriptPath();
    options.refuse = [](const std::string& message) { throw AnswerRefused(message); };
    std::string error;
    std::unique_ptr<SilentBackend> backend = SilentBackend::create(std::move(options), error);
    if (!backend) throw std::runtime_error(error);
    setDialogBackend(std::move(backend));
    AnswerRecorder::instance().setFile(record ? recordedPath() : std::string());
  }
  ~SilentSession() {
    AnswerRecorder::instance().setFile({});
    setDialogBackend(nullptr);
  }
  SilentSession(const SilentSession&) = delete;
  SilentSession& operator=(const SilentSession&) = delete;

  std::string transcriptPath() const { return folder_ + "/transcript.txt"; }
  std::string recordedPath() const { return folder_ + "/recorded.ini"; }
  std::string transcript() const { return readFile(transcriptPath()); }
  std::string recorded() const { return readFile(recordedPath()); }

 private:
  std::string folder_;
};

}  // namespace win32::testing
