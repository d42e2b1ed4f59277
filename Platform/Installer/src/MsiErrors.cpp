/*
 * Maps an installer result code to a fixed English sentence for showing to a user. The mapping
 * keeps no state, and each call returns a new string.
 */
#include "PlatformInstaller/MsiErrors.h"

namespace win32 {

std::string msiErrorText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_INSTALL_USEREXIT: return "The installation was cancelled.";
    case ERROR_INSTALL_FAILURE: return "Fatal error during installation.";
    case ERROR_UNKNOWN_PRODUCT: return "This action is only valid for products that are currently installed.";
    case ERROR_INSTALL_ALREADY_RUNNING: return "Another installation is already in progress.";
    case ERROR_INSTALL_PACKAGE_OPEN_FAILED:
      return "This installation package could not be opened. Verify that the package exists and that you can access it.";
    case ERROR_INSTALL_PACKAGE_INVALID:
      return "This installation package could not be opened. It is not a valid installation package.";
    case ERROR_INSTALL_LOG_FAILURE: return "The log file could not be opened.";
    case ERROR_INVALID_COMMAND_LINE: return "Invalid command line argument.";
    // Any code outside the listed cases falls through to this generic text, including SinkStopped
    // from Package::readFile.
    default: return "Unknown error.";
  }
}

}  // namespace win32
