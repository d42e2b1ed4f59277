// msiexec: the machine's Windows Installer command line.
//   msiexec /i PACKAGE [/qn] [/l*v LOGFILE] [PROPERTY=VALUE ...]
//   msiexec /x PACKAGE|{ProductCode} [/qn] [/l*v LOGFILE]
// There is no installer UI on the machine, so every run is quiet whatever
// /q option is given. Exit status 0 on success; otherwise 1 and
// "error NNNN: meaning" on standard error, as an exit status holds only
// eight bits and the installer's result codes do not fit.
#include <cstdio>
#include <string>
#include <vector>

#include "PlatformInstaller/Msi.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"

using namespace win32;

namespace {

constexpr const char* Usage =
    "usage: msiexec /i PACKAGE [/qn] [/l*v LOGFILE] TARGETDIR=C:\\Folder [PROPERTY=VALUE ...]\n"
    "       msiexec /x PACKAGE|{ProductCode} [/qn] [/l*v LOGFILE]\n"
    "TARGETDIR (required with /i) is the folder the files go under: an absolute\n"
    "path on one of the machine's drives.\n";

// The error line, then what was wrong and with which package or product,
// which otherwise only the log would tell.
int report(DWORD code, const std::string& subject = {}) {
  if (code == ERROR_SUCCESS) return 0;
  std::fprintf(stderr, "error %u: %s\n", static_cast<unsigned>(code), msiErrorText(code).c_str());
  std::string reason = msiLastErrorReason();
  if (!subject.empty() && reason.rfind(subject + ": ", 0) == 0) reason.erase(0, subject.size() + 2);
  if (!reason.empty() || !subject.empty()) {
    std::fprintf(stderr, "msiexec: %s%s%s\n", subject.c_str(), !reason.empty() && !subject.empty() ? ": " : "",
                 reason.c_str());
  }
  if (reason.find("TARGETDIR") != std::string::npos) std::fputs(Usage, stderr);
  return 1;
}

int usage(const char* why) {
  std::fprintf(stderr, "msiexec: %s\n%s", why, Usage);
  std::fprintf(stderr, "error %u: %s\n", static_cast<unsigned>(ERROR_INVALID_COMMAND_LINE),
               msiErrorText(ERROR_INVALID_COMMAND_LINE).c_str());
  return 1;
}

bool isOption(const std::string& arg) { return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A property for the installer's command line: quoted, with quotes doubled.
std::u16string property(const std::string& arg) {
  const auto eq = arg.find('=');
  std::u16string out = widen(arg.substr(0, eq + 1)) + u'"';
  for (char16_t c : widen(arg.substr(eq + 1))) {
    out += c;
    if (c == u'"') out += u'"';
  }
  return out + u'"';
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = answerStandardOption(argc, argv, "msiexec", Usage); answered >= 0) return answered;
  char action = 0;
  std::string target;
  std::string logFile;
  DWORD logMode = INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING;
  DWORD logAttributes = 0;
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!isOption(arg)) {
      if (arg.find('=') == std::string::npos || arg.front() == '=') return usage(("unexpected argument " + arg).c_str());
      if (!commandLine.empty()) commandLine += u' ';
      commandLine += property(arg);
      continue;
    }
    const char option = lower(arg[1]);
    if (option == 'i' || option == 'x') {
      if (arg.size() != 2 || action != 0 || i + 1 == argc) return usage("/i or /x needs one package");
      action = option;
      target = argv[++i];
    } else if (option == 'q') {
      // Quiet is the only mode the machine has.
    } else if (option == 'l') {
      if (i + 1 == argc) return usage("/l needs a log file");
      for (char c : arg.substr(2)) {
        c = lower(c);
        if (c == '*') logMode |= INSTALLLOGMODE_INFO | INSTALLLOGMODE_ACTIONSTART;
        else if (c == 'v') logMode |= INSTALLLOGMODE_VERBOSE;
        else if (c == '+') logAttributes |= INSTALLLOGATTRIBUTES_APPEND;
        else if (c == '!') logAttributes |= INSTALLLOGATTRIBUTES_FLUSHEACHLINE;
      }
      logFile = argv[++i];
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }
  if (action == 0) return usage("nothing to do");

  msiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  if (!logFile.empty()) msiEnableLog(logMode, widen(logFile), logAttributes);
  if (action == 'i') return report(msiInstallProduct(widen(target), commandLine), target);

  if (!commandLine.empty()) return usage("/x takes no properties");
  std::u16string productCode = widen(target);
  if (target.empty() || target.front() != '{') {
    if (DWORD err = msiGetPackageProductCode(productCode, productCode); err != ERROR_SUCCESS) return report(err);
  }
  return report(msiConfigureProduct(productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), narrow(productCode));
}
