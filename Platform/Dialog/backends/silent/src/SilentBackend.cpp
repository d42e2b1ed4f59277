#include "PlatformDialogSilent/SilentBackend.h"

namespace win32 {

std::unique_ptr<SilentBackend> SilentBackend::create(Options options, std::string& error) {
  std::unique_ptr<AnswerSession> answers = AnswerSession::create(std::move(options), error);
  if (!answers) return nullptr;
  return std::unique_ptr<SilentBackend>(new SilentBackend(std::move(answers)));
}

}  // namespace win32
