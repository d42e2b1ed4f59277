/*
 * Implements the shared helpers on the Win32 platform layer. A path the platform cannot convert
 * falls back to its own UTF-8 text. Diagnostics go to the system debug output.
 */
#include "AgentSupport.h"

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/WinPath.h"

namespace Orvo::detail {

std::string nativePath(const VxString& path) {
  std::string native;
  if (!win32::toNativePath(path.view(), native)) native = path.toUtf8();
  return native;
}

void diagnostic(std::string_view text) { win32::outputDebugStringA(text); }

// Each apostrophe is written twice, so it's becomes it''s. The two reserved extra bytes cover one
// doubled quote before the string has to grow.
std::string sqlLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

void reportRefusal(const char* source, const char* function, const VxString& message) {
  diagnostic("VXASSERT(false, " + message.toUtf8() + ") - " + function + " (" + source + ")");
}

}  // namespace Orvo::detail
