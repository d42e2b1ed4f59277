// Programming errors: VXASSERT(condition, message) calls the process-wide
// assertion handler when the condition is false. The default handler writes
// the failure to the debug output and to a fault report beside the program,
// then ends the process; execution continues only if a handler returns.
#pragma once

#include "VxFoundation/VxString.h"

namespace Orvo {

using VxAssertHandler = void (*)(const char* condition, const VxString& message, const char* function,
                                 const char* file, int line);

// The handler VXASSERT calls; statically the default one.
extern VxAssertHandler vxAssertHandler;

// Writes "VXASSERT(condition, message) - function (file,line)" to the debug
// output and a fault report, then aborts.
[[noreturn]] void vxDefaultAssertHandler(const char* condition, const VxString& message, const char* function,
                                         const char* file, int line);

// The text the default handler reports, with only the last component of the
// file path and the function's qualified name without return type and
// parameters.
VxString vxAssertText(const char* condition, const VxString& message, const char* function, const char* file,
                      int line);

// "int Orvo::X::f(int) const" -> "Orvo::X::f".
VxString vxQualifiedFunctionName(const char* prettyFunction);

}  // namespace Orvo

#define VXASSERT(condition, message)                                                              \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      ::Orvo::vxAssertHandler(#condition, ::Orvo::VxString(message), __PRETTY_FUNCTION__, __FILE__, \
                              __LINE__);                                                          \
    }                                                                                             \
  } while (0)
