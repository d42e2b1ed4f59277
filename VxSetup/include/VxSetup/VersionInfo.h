// The record of the build that wrote a setup file or configuration object:
// three numbers and the build's display text ("version type+build date").
// The configuration model asks it what an older file may contain.
#pragma once

#include <cstdint>

#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VersionInfo : public VxObject {
 public:
  VersionInfo() = default;
  VersionInfo(std::int32_t first, std::int32_t second, const VxString& version, std::int32_t third);
  VersionInfo(const VersionInfo&) = default;
  VersionInfo& operator=(const VersionInfo&) = default;
  ~VersionInfo() override;

  VxObject* clone() const override;
  // Items 1 and 2 (int32), 3 the version text, 4 (int32).
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  void saveToStream(VxStream& stream) const override;
  // A damaged stream leaves the members read before the damage in place and
  // the rest as they were; the failure does not reach the caller, because a
  // half-readable version record must not make the whole file unreadable.
  void loadFromStream(VxStream& stream) override;
  // "%d %d %@ %d" of the four members.
  VxString toString() const override;

  std::int32_t first() const { return first_; }
  std::int32_t second() const { return second_; }
  const VxString& version() const { return version_; }
  std::int32_t third() const { return third_; }
  void setFirst(std::int32_t v) { first_ = v; }
  void setSecond(std::int32_t v) { second_ = v; }
  void setVersion(const VxString& v) { version_ = v; }
  void setThird(std::int32_t v) { third_ = v; }

 private:
  std::int32_t first_ = 0;
  std::int32_t second_ = 0;
  VxString version_;
  std::int32_t third_ = 0;
};

}  // namespace Orvo
