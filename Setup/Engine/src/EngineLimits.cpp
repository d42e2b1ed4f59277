/*
 * Hands out one process-wide EngineLimits, made on first call and shared afterwards.
 */
#include "SetupEngine/EngineLimits.h"

namespace setup {

EngineLimits& engineLimits() {
  static EngineLimits limits;
  return limits;
}

}  // namespace setup
