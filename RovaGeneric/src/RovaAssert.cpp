#include "RovaGeneric/RovaAssert.h"

#include "VxFoundation/VxAssert.h"

namespace rova::detail {

void reportMisuse(const char* condition, const char* function, const char* source, int line) {
  Orvo::vxAssertHandler(condition, Orvo::VxString(), function, source, line);
}

}  // namespace rova::detail
