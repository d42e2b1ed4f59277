// The system debug output: one line per message in <machine>/debug.log
// (local time, process id, thread id, text), and on standard error as well
// when ZORLA_DEBUG=1. A line is written with a single append, so that lines
// of concurrent threads and processes never mix; line breaks inside a
// message are written as "\n" and trailing ones are dropped.
#pragma once

#include <string_view>

namespace win32 {

void outputDebugString(std::u16string_view text);
void outputDebugStringA(std::string_view text);

}  // namespace win32
