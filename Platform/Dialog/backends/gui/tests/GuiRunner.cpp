// A program for the graphical backend's tests. It shows a waiting dialog
// ("Gui runner") on the UI thread; a worker thread then asks a question
// ("Worker question": Yes, No, and a choice of Red or Blue) in a modal
// dialog of its own, writes the answer it got ("worker answer: 0 red" for
// Yes with Red chosen, 1 for No, 2 for Escape) to standard output, and
// closes the waiting dialog. Exit status 0, 2 when the backend cannot start.
#include <cstdio>
#include <thread>

#include "PlatformDialog/Dialog.h"
#include "PlatformDialogGui/GuiBackend.h"

namespace {

using namespace win32;

constexpr int Waiting = 950;
constexpr int Question = 951;
constexpr int Yes = 103;
constexpr int No = 104;
constexpr int Red = 105;
constexpr int Blue = 106;

class QuestionDialog : public Dialog {
 public:
  QuestionDialog() : Dialog(Question) {
    setAnswerName("Question");
    messageMap().onCommand(Yes, [this] { endDialog(0); });
    messageMap().onCommand(No, [this] { endDialog(1); });
  }
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    ButtonControl(this, Red).setCheck(BST_CHECKED);
    return true;
  }
  void OnDestroy() override { blue = ButtonControl(this, Blue).getCheck() == BST_CHECKED; }
  bool blue = false;
};

class WaitingDialog : public Dialog {
 public:
  WaitingDialog() : Dialog(Waiting) { setAnswerName("Waiting"); }
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    worker_ = std::thread([this] {
      QuestionDialog question;
      const INT_PTR answer = question.DoModal();
      std::printf("worker answer: %d %s\n", static_cast<int>(answer), question.blue ? "blue" : "red");
      std::fflush(stdout);
      postMessage(WM_COMMAND, makeCommand(IDOK));
    });
    return true;
  }
  // Enter and Escape belong to the worker's question, not to this page.
  BOOL PreTranslateMessage(const Message& message) override {
    return message.message == WM_KEYDOWN ? 1 : Dialog::PreTranslateMessage(message);
  }
  ~WaitingDialog() override {
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::thread worker_;
};

constexpr DWORD Child = WS_CHILD | WS_VISIBLE;

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<GuiBackend> backend = GuiBackend::create(GuiBackend::optionsFromEnvironment(), error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  setDialogBackend(std::move(backend));
  DialogTemplate waiting;
  waiting.caption = u"Gui runner";
  waiting.cx = 200;
  waiting.cy = 60;
  waiting.items = {
      {WC_STATIC, u"Working...", 1000, Child | SS_LEFT, 0, 7, 7, 180, 10},
      {WC_BUTTON, u"OK", IDOK, Child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 140, 40, 50, 14},
  };
  registerDialogTemplate(Waiting, waiting);
  DialogTemplate question;
  question.caption = u"Worker question";
  question.exStyle = WS_EX_TOPMOST;
  question.cx = 160;
  question.cy = 70;
  question.items = {
      {WC_STATIC, u"Go on?", 1000, Child | SS_LEFT, 0, 7, 7, 140, 10},
      {WC_BUTTON, u"&Yes", Yes, Child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 40, 48, 50, 14},
      {WC_BUTTON, u"&No", No, Child | WS_TABSTOP | BS_PUSHBUTTON, 0, 100, 48, 50, 14},
      {WC_BUTTON, u"Red", Red, Child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 7, 22, 60, 10},
      {WC_BUTTON, u"Blue", Blue, Child | BS_AUTORADIOBUTTON, 0, 70, 22, 60, 10},
  };
  registerDialogTemplate(Question, question);
  {
    WaitingDialog dialog;
    dialog.DoModal();
  }
  setDialogBackend(nullptr);
  return 0;
}
