// Misuse reports of the utility library. They go to the foundation's
// assertion handler like VXASSERT, but name the source and line the library
// has always reported, so that fault reports from the field stay comparable.
#pragma once

namespace rova::detail {

// Calls the process-wide assertion handler with an empty message; returns
// only when the handler does (tests install one that records and returns).
void reportMisuse(const char* condition, const char* function, const char* source, int line);

}  // namespace rova::detail
