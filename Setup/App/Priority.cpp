#include <sys/resource.h>

#include "PlatformWin32/Process.h"

namespace setup {

void raiseProcessPriority() {
  int nice = 0;
  if (win32::niceValueOfPriorityClass(win32::ABOVE_NORMAL_PRIORITY_CLASS, nice)) {
    // Raising our priority needs rights we may not have; the setup runs anyway.
    (void)::setpriority(PRIO_PROCESS, 0, nice);
  }
}

}  // namespace setup
