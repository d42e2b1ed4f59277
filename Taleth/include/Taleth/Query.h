// One statement (or a list of statements) for an agent, with the blob
// parameters of the blob statements.
#pragma once

#include <cstdint>
#include <vector>

#include "VxFoundation/VxString.h"

namespace Orvo {

// The retry flag decides what happens when the error handler asks to count a
// failed attempt: retried without limit when set, else given up after 100.
struct Query {
  Query() = default;
  Query(const VxString& text, bool retryFlag = true) : sql(text), retry(retryFlag) {}  // NOLINT

  VxString sql;
  std::vector<std::vector<std::uint8_t>> blobs;
  bool retry = true;
};

}  // namespace Orvo
