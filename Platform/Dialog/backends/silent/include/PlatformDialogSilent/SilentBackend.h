// The silent backend: shows no window. Every modal dialog is answered from
// the answer file (ZORLA_ANSWERS, see docs/answers.md and Answers.h), and
// what each window showed is written to a transcript (standard output, or
// the file ZORLA_TRANSCRIPT): both are the core's AnswerSession, whose
// header describes the transcript and the rules of answering.
#pragma once

#include <memory>
#include <string>

#include "PlatformDialog/AnswerSession.h"
#include "PlatformDialog/DialogBackend.h"

namespace win32 {

class SilentBackend final : public DialogBackend {
 public:
  using Options = AnswerSession::Options;

  // ZORLA_ANSWERS and ZORLA_TRANSCRIPT.
  static Options optionsFromEnvironment() { return AnswerSession::optionsFromEnvironment(); }
  // Nothing, with the reason in error, when the answer file is named but
  // cannot be read or the transcript cannot be written (AnswerSession::create).
  static std::unique_ptr<SilentBackend> create(Options options, std::string& error);

  std::string name() const override { return "silent"; }
  const TextMetrics& textMetrics() const override { return metrics_; }

  void windowShown(Window& window) override { answers_->windowShown(window); }
  void windowHidden(Window& window) override { answers_->windowHidden(window); }
  void windowDestroyed(Window& window) override { answers_->windowDestroyed(window); }
  void windowChanged(Window& window, const WindowChange& change) override { answers_->windowChanged(window, change); }
  void windowPainted(Window& window, const Painter& painter) override { answers_->windowPainted(window, painter); }
  void windowRaised(Window& window) override { answers_->windowRaised(window); }
  void modalIdle(Dialog& dialog) override { answers_->answer(dialog); }

 private:
  explicit SilentBackend(std::unique_ptr<AnswerSession> answers) : answers_(std::move(answers)) {}

  FixedTextMetrics metrics_;
  std::unique_ptr<AnswerSession> answers_;
};

}  // namespace win32
