#include "VxFoundation/VxAssert.h"

#include <cstdlib>
#include <string_view>

#include "PlatformWin32/DebugOutput.h"
#include "VxFoundation/VxCrashReport.h"
#include "VxFoundation/VxPath.h"

namespace Orvo {

VxAssertHandler vxAssertHandler = vxDefaultAssertHandler;

VxString vxQualifiedFunctionName(const char* prettyFunction) {
  std::string_view s(prettyFunction ? prettyFunction : "");
  // The parameter list opens at the first '(' outside template brackets that
  // is not part of "operator()".
  int depth = 0;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == '(' && depth == 0) {
      if (i >= 8 && s.substr(i - 8, 8) == "operator" && i + 1 < s.size() && s[i + 1] == ')') {
        ++i;
        continue;
      }
      // "{anonymous}" and lambdas use braces and do not open a list here.
      open = i;
      break;
    }
  }
  std::string_view head = s.substr(0, open);
  // The name is the last blank-separated word outside template brackets.
  depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<') ++depth;
    else if (c == '>' && depth > 0) --depth;
    else if (c == ' ' && depth == 0) start = i + 1;
  }
  return VxString(std::string(head.substr(start)));
}

VxString vxAssertText(const char* condition, const VxString& message, const char* function, const char* file,
                      int line) {
  return VxString::formatted(u"VXASSERT(%@, %@) - %@ (%@,%d)", VxString(condition ? condition : ""), message,
                             vxQualifiedFunctionName(function), fileNameOf(VxString(file ? file : "")), line);
}

void vxDefaultAssertHandler(const char* condition, const VxString& message, const char* function, const char* file,
                            int line) {
  VxString text = vxAssertText(condition, message, function, file, line);
  std::string narrow = text.toUtf8();
  if (narrow.size() > 1023) narrow.resize(1023);
  win32::outputDebugStringA(narrow + "\n");
  writeCrashReport(nullptr, text);
  std::abort();
}

}  // namespace Orvo
