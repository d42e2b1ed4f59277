// Storing lists of shared objects as object-array items: written only when
// not empty; read only when present, and then the list holds exactly the
// stored elements, each built by the factory before it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxSetup/RecordFields.h"

namespace Orvo {

template <class T>
void writeSharedObjects(VxArchive& archive, std::uint8_t key, const std::vector<std::shared_ptr<T>>& list) {
  if (list.empty()) return;
  std::vector<std::reference_wrapper<const T>> refs;
  refs.reserve(list.size());
  for (const auto& p : list) refs.emplace_back(*p);
  archive.writeObjects(key, refs);
}

template <class T, class Factory>
void readSharedObjects(VxArchive& archive, std::uint8_t key, std::vector<std::shared_ptr<T>>& list, Factory make) {
  std::uint32_t count = 0;
  if (!recordfields::readObjectArrayCount(archive, key, count)) return;
  std::vector<std::shared_ptr<T>> fresh;
  std::vector<std::reference_wrapper<T>> refs;
  fresh.reserve(count);
  refs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    fresh.push_back(make());
    refs.emplace_back(*fresh.back());
  }
  if (count > 0) archive.readObjects(key, refs.data(), 0, count);
  list = std::move(fresh);
}

// Guards the recursion of self-nesting records, so that a damaged or hostile
// file cannot exhaust the stack.
class NestingGuard {
 public:
  static constexpr int MaxDepth = 64;
  explicit NestingGuard(const char16_t* what) {
    if (++depth() > MaxDepth) {
      --depth();
      throw VxException(what, VxArchive::DamagedCode);
    }
  }
  ~NestingGuard() { --depth(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
};

}  // namespace Orvo
