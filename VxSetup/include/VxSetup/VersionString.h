// A build's display text split into what the configuration model compares:
// the product type code, the build digits, a one-letter build suffix and
// whether the build was a pre-release.
#pragma once

#include <cstdint>

#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VersionString : public VxObject {
 public:
  VersionString() = default;
  // Parses text at once (see parse).
  explicit VersionString(const VxString& text);
  VersionString(const VersionString&) = default;
  VersionString& operator=(const VersionString&) = default;
  ~VersionString() override;

  // Replaces every member by what "version TYPEbuild date" holds. The second
  // blank-separated token is split when it has at least 7 characters: the
  // type code is its first three, the build code the rest. Type "TVO" builds
  // carry 5 digits, all others 4; one more character is the suffix, more
  // than one mark a pre-release. True when a type code was found; an empty
  // text leaves everything empty and gives false.
  bool parse(const VxString& text);

  VxObject* clone() const override;
  // Items 1 type code, 2 build digits, 3 suffix (strings), 4 pre-release (uint8).
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;

  const VxString& productType() const { return productType_; }
  const VxString& buildDigits() const { return buildDigits_; }
  const VxString& buildSuffix() const { return buildSuffix_; }
  bool isPreRelease() const { return preRelease_ != 0; }

 private:
  VxString productType_;
  VxString buildDigits_;
  VxString buildSuffix_;
  std::uint8_t preRelease_ = 0;
};

}  // namespace Orvo
