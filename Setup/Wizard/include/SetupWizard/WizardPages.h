// The pages on the generic page template 137: the welcome page, where the
// setup operation is chosen; the confirmation page with its WS-Discovery
// option; and the completion page.
#pragma once

#include <cstdint>
#include <map>

#include "SetupWizard/BaseInstallDlg.h"

namespace setup {

// Ids of the controls the pages add.
inline constexpr int IdcChooseText = 2058;
inline constexpr int IdcOperationInstall = 2059;
inline constexpr int IdcOperationRepair = 2060;
inline constexpr int IdcOperationRemove = 2061;
inline constexpr int IdcOperationFourth = 2062;
inline constexpr int IdcLegalNotice = 0xFFFF;

// The operations offered (welcome:: bits of InstallStatus.h): one radio
// button per operation; a single one is hidden and simply taken. Answers:
// [Welcome] operation = install | repair | remove.
class WelcomeDlg : public BaseInstallDlg {
 public:
  WelcomeDlg(std::uint32_t operationMask, std::uint32_t programType, win32::Window* parent = nullptr);

 protected:
  win32::BOOL OnInitDialog() override;
  void onPageDestroy() override;
  virtual void onOperation0();
  virtual void onOperation1();
  virtual void onOperation2();
  virtual void onOperation3() {}

 private:
  void chooseIfChecked(int operationValue);

  std::uint32_t operationMask_;
  std::uint32_t programType_;
  std::map<int, int> buttons_;  // operation value -> radio button id
};

// The last question before installing. The WS-Discovery option appears only
// for an Install of the service programs (never for Tavro). Answers:
// [Confirm] wsdiscovery = 1 | 0.
class ConfirmInstallationDlg : public BaseInstallDlg {
 public:
  explicit ConfirmInstallationDlg(std::uint32_t programType, win32::Window* parent = nullptr);

  bool stopWsDiscovery() const { return stopWsDiscovery_; }
  // The window service is not registered; never offered on this page.
  bool skipWindowService() const { return skipWindowService_; }

 protected:
  win32::BOOL OnInitDialog() override;
  void onNext() override;
  void onPageDestroy() override;

 private:
  std::uint32_t programType_;
  bool stopWsDiscovery_ = false;
  bool skipWindowService_ = false;
};

// "Installation Complete": the only enabled button reads "Close" and ends
// the page with Next. Answers: [Complete] button = close.
class InstallationCompleteDlg : public BaseInstallDlg {
 public:
  explicit InstallationCompleteDlg(win32::Window* parent = nullptr);

 protected:
  win32::BOOL OnInitDialog() override;
  void onPageDestroy() override;
  // The installation is done: a cancel (Escape, the close box, an answer
  // "cancel") closes the page as Close does, so the final actions run.
  void onCancelPage() override;
  win32::BOOL PreTranslateMessage(const win32::Message& message) override;
};

}  // namespace setup
