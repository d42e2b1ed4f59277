// Dialogs: windows made from a template, run modally (DoModal returns the
// end code) or created modeless. A dialog answers WM_COMMAND through its
// message map (control id -> handler) and, for IDOK and IDCANCEL without an
// entry, through OnOK and OnCancel; the close box and Escape arrive as
// IDCANCEL, Enter as the default button's command.
//
// A modal run: the window is created from the template on the calling
// thread, OnInitDialog runs, the dialog is shown and the thread's messages
// are handled until endDialog; then the window is destroyed (OnDestroy) and
// DoModal returns. The backend decides on which thread the run happens (a
// toolkit may need its own) and the asking thread waits for the result, so a
// modal dialog may be asked for from any thread. Key messages reach
// PreTranslateMessage first, which may swallow them.
//
// Each dialog has an answer section (a stable name, else its caption) and
// answer bindings; see Answers.h.
//
// A page is written as: a class deriving from Dialog with its template
// number; in its constructor the message map entries (messageMap().onCommand
// for its buttons), setAnswerName and the bind*Answer calls; DoDataExchange
// binding its control handles (ddxControl); OnInitDialog calling
// Dialog::OnInitDialog first, then filling its controls; handlers that end it
// with endDialog. Another thread changes its controls through the same
// handles and closes it with postMessage(WM_COMMAND, makeCommand(IDOK)).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "PlatformDialog/Answers.h"
#include "PlatformDialog/DialogTemplate.h"
#include "PlatformDialog/Window.h"

namespace win32 {

class Dialog;

// The context of DoDataExchange: which dialog, and the direction.
class DataExchange {
 public:
  DataExchange(Dialog* dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}
  Dialog* dialog() const { return dialog_; }
  bool saveAndValidate() const { return save_; }

 private:
  Dialog* dialog_;
  bool save_;
};

// DDX_Control: binds a control handle to the dialog's control id.
void ddxControl(DataExchange& dx, int id, ControlRef& control);

// How a control is to be coloured (the WM_CTLCOLOR answer): unset values
// keep the backend's own colours; a transparent background lets what is
// behind the control show through.
struct ControlColours {
  std::optional<COLORREF> text;
  std::optional<COLORREF> background;
  bool transparentBackground = false;
};

class Dialog : public Window {
 public:
  // A dialog made from the program's template number templateId (0: none
  // yet; initModalIndirect or createIndirect give it one).
  explicit Dialog(int templateId = 0, Window* parent = nullptr);
  ~Dialog() override;

  // ---- running ----

  // Takes an in-memory template (DialogTemplate.h) for the next DoModal. The
  // block is read at once and may be freed afterwards. False when it cannot
  // be read.
  bool initModalIndirect(const void* block, std::size_t size, Window* parent = nullptr);
  // Takes a template held as data for the next DoModal.
  void initModalTemplate(DialogTemplate dialogTemplate, Window* parent = nullptr);
  // Runs the dialog modally and returns the code given to endDialog; -1 when
  // the dialog could not be created (no template, no backend).
  virtual INT_PTR DoModal();
  // Creates the dialog modeless from a template number or an in-memory
  // template; shown when its style has WS_VISIBLE. Its messages are handled
  // by whatever loop runs on the creating thread.
  bool create(int templateId, Window* parent = nullptr);
  bool createIndirect(const void* block, std::size_t size, Window* parent = nullptr);
  // Ends a modal run with result (after the current message); hides a
  // modeless dialog. Safe from any thread, but dialogs end themselves by
  // posting a command rather than calling this from elsewhere.
  void endDialog(INT_PTR result);
  bool isModal() const { return modal_; }
  bool isEnded() const { return ended_.load(); }

  // ---- hooks ----

  // After the controls exist, before the dialog is shown. The framework's
  // own binds the controls (DoDataExchange) and returns true: focus to the
  // first control that can take it. False means the hook set the focus.
  virtual BOOL OnInitDialog();
  virtual void OnOK();      // endDialog(IDOK)
  virtual void OnCancel();  // endDialog(IDCANCEL)
  virtual void DoDataExchange(DataExchange& dx);
  // The colours of one control. Called by a drawing backend on its own
  // thread, so it must only read. The framework's own answer is nothing.
  virtual std::optional<ControlColours> onCtlColor(int controlId) const;

  // ---- buttons and units ----

  // DM_SETDEFID: the default push button (BS_DEFPUSHBUTTON moves to it).
  void setDefID(int id);
  int getDefID() const;
  // The button Enter presses: the DM_SETDEFID one, else a control styled
  // BS_DEFPUSHBUTTON, else IDOK.
  int defaultCommand() const;
  // Dialog units of the dialog's font to pixels (MapDialogRect).
  Rect mapDialogRect(const Rect& units) const;
  Size baseUnits() const;

  // ---- answers (Answers.h) ----

  void setAnswerName(std::string name) { answerName_ = std::move(name); }
  // The stable name, else the caption in UTF-8, else "Dialog".
  std::string answerSection() const;
  // The visit number of the current run (1 for the first in this run of
  // the program), fixed when the window is created.
  int answerVisit() const { return answerVisit_; }
  void bindAnswer(AnswerBinding binding);
  void bindTextAnswer(const std::string& key, int editId);
  void bindCheckAnswer(const std::string& key, int checkBoxId);
  void bindChoiceAnswer(const std::string& key, std::vector<std::pair<std::string, int>> radios);
  void bindListAnswer(const std::string& key, int listId, bool byText = false);
  void bindButtonAnswers(std::vector<std::pair<std::string, int>> buttons);
  const std::vector<AnswerBinding>& answerBindings() const { return bindings_; }

  // ---- input as the user gives it (backends, answers; any thread) ----

  // A click on a button: an auto check box toggles, an auto radio button is
  // checked and the others of its group cleared, then the command goes to
  // the dialog. Nothing happens when the button is disabled or hidden at the
  // time the click is handled. An id without a control sends the command
  // as Enter and Escape do.
  void clickButton(int id);
  void pressKey(WPARAM virtualKey);
  // The user typed text into an edit control (EN_CHANGE follows).
  void enterText(int id, std::u16string_view text);
  // The user picked an entry of a combo or list box (CBN_SELCHANGE follows).
  void chooseEntry(int id, int index);
  // The close box (WM_CLOSE).
  void requestClose();

 protected:
  LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void onCommand(int id, unsigned code) override;
  // The close box: the IDCANCEL command.
  void onClose() override;

 private:
  friend void dispatchThreadMessage(const Message& message);
  // Enter and Escape, after PreTranslateMessage: true when handled.
  bool translateDialogKey(const Message& message);
  bool userClickAllowed(int id);
  bool createFromTemplate(const DialogTemplate& dialogTemplate, Window* parent, bool modal);
  INT_PTR runModalLoop();

  int templateId_ = 0;
  std::optional<DialogTemplate> indirect_;
  Window* parent_ = nullptr;
  bool modal_ = false;
  std::atomic<bool> ended_{false};
  INT_PTR result_ = 0;
  int currentCommand_ = 0;
  int endingCommand_ = 0;
  bool endedByUser_ = false;
  std::string answerName_;
  int answerVisit_ = 0;
  std::vector<AnswerBinding> bindings_;
};

}  // namespace win32
