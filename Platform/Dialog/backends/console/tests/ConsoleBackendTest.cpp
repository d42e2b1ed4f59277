// The console backend with real dialogs: reading a pipe and writing a file
// (lines mode), typed lines reach the top dialog in order, the end of input
// cancels, and a dialog another thread shows takes the input while it is up;
// on a pseudo-terminal (screen mode), keys, resizing and colours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "PlatformDialog/Dialog.h"
#include "PlatformDialogConsole/ConsoleBackend.h"
#include "PlatformWin32/Unicode.h"
#include "ZorlaTesting/MachineFixture.h"
#include "ZorlaTesting/Wait.h"

namespace win32 {
namespace {

// Ids of the template's edit, radio buttons and check box.
constexpr int Path = 1001, Small = 1003, Large = 1004, Verbose = 1005;

// The layout puts the label above the edit, then two radio buttons and a check box, then OK and
// Cancel side by side. In reading order the field is 1, Small 2, Large 3 and Verbose 4.
DialogTemplate makeTemplate(const char16_t* caption) {
  DialogTemplate t;
  t.caption = caption;
  t.cx = 200;
  t.cy = 120;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  t.items = {
      {WC_STATIC, u"Folder :", 1000, child | SS_LEFT, 0, 7, 7, 100, 8},
      {WC_EDIT, u"C:\\Tavro", Path, child | WS_TABSTOP | WS_BORDER, 0, 7, 18, 150, 12},
      {WC_BUTTON, u"&Small", Small, child | WS_GROUP | BS_AUTORADIOBUTTON, 0, 7, 46, 80, 10},
      {WC_BUTTON, u"&Large", Large, child | BS_AUTORADIOBUTTON, 0, 7, 58, 80, 10},
      {WC_BUTTON, u"&Verbose", Verbose, child | BS_AUTOCHECKBOX, 0, 7, 70, 80, 10},
      {WC_BUTTON, u"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 85, 100, 50, 14},
      {WC_BUTTON, u"Cancel", IDCANCEL, child | WS_TABSTOP, 0, 143, 100, 50, 14},
  };
  return t;
}

// Remembers what its controls held when it ended.
class TestDialog : public Dialog {
 public:
  explicit TestDialog(const char16_t* caption = u"Test Dialog") { initModalTemplate(makeTemplate(caption)); }
  // Small starts checked, so choosing Large shows up as a change.
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    ButtonControl(this, Small).setCheck(BST_CHECKED);
    if (onInit) onInit();
    return true;
  }
  // Values are read while the controls still exist, because they are gone once DoModal returns.
  void OnDestroy() override {
    path = item(Path).windowText();
    large = ButtonControl(this, Large).getCheck() == BST_CHECKED;
    verbose = ButtonControl(this, Verbose).getCheck() == BST_CHECKED;
  }
  std::function<void()> onInit;
  std::u16string path;
  bool large = false;
  bool verbose = false;
};

class ConsoleBackendTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    // The test writes to input_[1] and the backend reads input_[0].
    ASSERT_EQ(::pipe(input_), 0);
    outputPath_ = root_ + "/console.txt";
    output_ = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(output_, 0);
    ConsoleBackend::Options options;
    options.inputFd = input_[0];
    options.outputFd = output_;
    // Lines mode without colour at width 60 keeps the output plain and fixed for matching.
    options.mode = ConsoleBackend::Mode::Lines;
    options.colour = false;
    options.width = 60;
    std::string error;
    std::unique_ptr<ConsoleBackend> backend = ConsoleBackend::create(options, error);
    ASSERT_TRUE(backend) << error;
    backend_ = backend.get();
    setDialogBackend(std::move(backend));
  }

  void TearDown() override {
    // Closing the write end first lets the backend see end of input before it is closed.
    endInput();
    if (backend_ != nullptr) backend_->close();
    setDialogBackend(nullptr);
    ::close(input_[0]);
    ::close(output_);
    MachineFixture::TearDown();
  }

  void type(const std::string& text) { ASSERT_EQ(::write(input_[1], text.data(), text.size()), ssize_t(text.size())); }
  void endInput() {
    if (input_[1] >= 0) ::close(input_[1]);
    input_[1] = -1;
  }
  std::string output() const { return readFile(outputPath_); }
  bool waitForOutput(const std::string& text) {
    // Polls the output file for up to five seconds, every 10 ms.
    return testing::eventually([&] { return output().find(text) != std::string::npos; }, std::chrono::seconds(5),
                               std::chrono::milliseconds(10));
  }

  int input_[2] = {-1, -1};
  int output_ = -1;
  std::string outputPath_;
  ConsoleBackend* backend_ = nullptr;
};

TEST_F(ConsoleBackendTest, LinesChooseTypeIntoFieldsAndPressButtonsInOrder) {
  // Typed ahead, as a pipe gives them: help, a refused number, the second
  // radio button, the check box, the field and its new value, then Enter.
  type("?\n9\n3\n4\n1\nD:\\Apps\\Tavro\n\n");
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(dialog.large);
  EXPECT_TRUE(dialog.verbose);
  EXPECT_EQ(dialog.path, u"D:\\Apps\\Tavro");
  const std::string out = output();
  EXPECT_NE(out.find(" Test Dialog\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    1) [C:\\Tavro]"), std::string::npos) << out;
  EXPECT_NE(out.find("Keys:"), std::string::npos) << out;
  EXPECT_NE(out.find("There is no choice 9: type 1 to 4."), std::string::npos) << out;
  EXPECT_NE(out.find("Folder [C:\\Tavro]: "), std::string::npos) << out;
  EXPECT_NE(out.find("    3) (*) Large"), std::string::npos) << out;
  EXPECT_NE(out.find("    1) [D:\\Apps\\Tavro]"), std::string::npos) << out;
}

TEST_F(ConsoleBackendTest, EndOfInputCancelsThisDialogAndEveryLaterOne) {
  // The end of input comes right after "3", which is still applied before the dialog cancels.
  type("3\n");
  endInput();
  TestDialog first;
  EXPECT_EQ(first.DoModal(), IDCANCEL);
  EXPECT_TRUE(first.large) << "the line before the end was applied first";
  TestDialog second;
  // With input already ended, a later dialog also cancels.
  EXPECT_EQ(second.DoModal(), IDCANCEL);
}

// As the progress page: nothing to choose, its worker asks with an alert
// (which may come up before the page is shown) and then closes the page.
TEST_F(ConsoleBackendTest, AnAlertOfTheWorkerThreadTakesTheInputWhileItIsUp) {
  INT_PTR alertResult = -2;
  bool alertVerbose = false;
  std::thread worker;
  TestDialog page;
  page.onInit = [&] {
    // Disabling every control leaves the page with nothing to choose, so only the alert can use
    // the input.
    for (int id : {Path, Small, Large, Verbose, int(IDOK), int(IDCANCEL)}) page.item(id).enableWindow(false);
    worker = std::thread([&] {
      TestDialog alert(u"Alert");
      alertResult = alert.DoModal();
      alertVerbose = alert.verbose;
      // After the alert ends, the worker closes the page by posting an OK command to it.
      page.postMessage(WM_COMMAND, makeCommand(IDOK));
    });
  };
  std::thread typist([&] {
    // Typing waits until both screens are out. In the alert, "4" toggles Verbose and the empty
    // line presses OK.
    if (waitForOutput(" Alert\n") && waitForOutput(" Test Dialog\n")) type("4\n\n");
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  typist.join();
  worker.join();
  EXPECT_EQ(alertResult, IDOK);
  EXPECT_TRUE(alertVerbose);
}

}  // namespace
}  // namespace win32

namespace win32 {
namespace {

// The backend on a pseudo-terminal (screen mode): Ctrl-C is Cancel, a
// resize draws the dialog again at the new width, colours follow TERM and
// NO_COLOR, and the terminal is as it was afterwards.
class ConsoleTerminalTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    // The backend uses the slave side for both input and output; the test plays the terminal on
    // the master side.
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    resize(100);
    // The slave's settings are saved so the test can check they are put back afterwards.
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    drain_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // The drain thread ends when read returns 0 or an error, which the closes in TearDown
        // bring about.
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  void TearDown() override {
    // The backend is removed before the pty descriptors are closed.
    setDialogBackend(nullptr);
    ::close(slave_);
    ::close(master_);
    drain_.join();
    for (const char* name : {"TERM", "NO_COLOR"}) ::unsetenv(name);
    MachineFixture::TearDown();
  }

  ConsoleBackend* start() {
    ConsoleBackend::Options options;
    options.inputFd = slave_;
    options.outputFd = slave_;
    std::string error;
    std::unique_ptr<ConsoleBackend> backend = ConsoleBackend::create(options, error);
    EXPECT_TRUE(backend) << error;
    ConsoleBackend* raw = backend.get();
    setDialogBackend(std::move(backend));
    return raw;
  }
  void resize(unsigned short columns) {
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = 40;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  bool waitForOutput(const std::string& text) {
    return testing::eventually([&] { return output().find(text) != std::string::npos; }, std::chrono::seconds(5),
                               std::chrono::milliseconds(10));
  }

  int master_ = -1;
  int slave_ = -1;
  struct termios before_ {};
  std::thread drain_;
  std::mutex mutex_;
  std::string output_;
};

TEST_F(ConsoleTerminalTest, CtrlCCancelsAResizeRedrawsAndTheTerminalComesBack) {
  ::setenv("TERM", "xterm", 1);
  ::unsetenv("NO_COLOR");
  ConsoleBackend* backend = start();
  ASSERT_TRUE(backend->screenMode());
  // At 24 columns the OK row takes 17 columns and Cancel needs 12 more, so Cancel moves to a
  // second row.
  const std::string twoRows = "[o] OK (Enter)\x1b[0m \x1b[K\r\r\n  [c] Cancel";
  std::thread user([&] {
    if (!waitForOutput("Test Dialog")) return;
    resize(24);
    ::raise(SIGWINCH);
    // Cancel no longer fits beside "[o] OK (Enter)".
    if (!waitForOutput(twoRows)) return;
    const char ctrlC = 0x03;
    // Written to the master side, the 0x03 arrives as typed Ctrl-C.
    EXPECT_EQ(::write(master_, &ctrlC, 1), 1);
  });
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  user.join();
  backend->close();
  const std::string out = output();
  EXPECT_NE(out.find("\x1b[1mTest Dialog\x1b[0m"), std::string::npos) << "the heading is bold";
  EXPECT_NE(out.find(twoRows), std::string::npos)
      << "drawn again with the buttons on two rows at 24 columns";
  struct termios after {};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  // Only the local and input flags are compared with what was saved before the backend started.
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

TEST_F(ConsoleTerminalTest, NoColourWhenNoColorIsSetOrTheTerminalIsDumb) {
  // One case sets NO_COLOR under xterm; the other uses a dumb terminal with NO_COLOR empty.
  for (const auto& [term, noColour] : {std::pair{"xterm", "1"}, std::pair{"dumb", ""}}) {
    ::setenv("TERM", term, 1);
    ::setenv("NO_COLOR", noColour, 1);
    {
      std::lock_guard lock(mutex_);
      // Output is cleared so each case checks only its own run.
      output_.clear();
    }
    ConsoleBackend* backend = start();
    std::thread user([&] {
      if (!waitForOutput("Test Dialog")) return;
      // A CR acts as Enter, pressing the default OK.
      EXPECT_EQ(::write(master_, "\r", 1), 1);
    });
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    user.join();
    backend->close();
    EXPECT_EQ(output().find("\x1b[1m"), std::string::npos) << term;
  }
}

}  // namespace
}  // namespace win32
