// A version record together with its parsed display text, so that readers of
// older files can ask which build wrote them without parsing again.
#pragma once

#include "VxSetup/VersionInfo.h"
#include "VxSetup/VersionString.h"

namespace Orvo {

class VersionChecker : public VxObject {
 public:
  VersionChecker() = default;
  // Keeps the record and parses its version text.
  explicit VersionChecker(const VersionInfo& info);
  VersionChecker(const VersionChecker&) = default;
  VersionChecker& operator=(const VersionChecker&) = default;
  ~VersionChecker() override;

  VxObject* clone() const override;
  // Item 1 the record, item 2 the parsed form, both as stored (a loaded
  // checker does not parse again).
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;

  const VersionInfo& info() const { return info_; }
  const VersionString& parsed() const { return parsed_; }

  // True when the build digits are, compared as text, not below "2004". The
  // comparison is textual on purpose: that is how files have always been
  // judged, so a five-digit build such as 10015 counts as older.
  bool isBuild2004OrLater() const;
  static bool isBuild2004OrLater(const VersionInfo& info);

 private:
  VersionInfo info_;
  VersionString parsed_;
};

}  // namespace Orvo
