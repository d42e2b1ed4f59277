// Renders a VxTime through a strftime-like format whose AM and PM texts can
// be replaced, so that a time prints in the user's language whatever the C
// library's locale says.
#pragma once

#include "VxFoundation/VxString.h"

namespace Orvo {

class VxTime;

class VxTimeFormatter : public VxObject {
 public:
  VxTimeFormatter() = default;
  explicit VxTimeFormatter(const VxString& format) : format_(format) {}

  const VxString& format() const { return format_; }
  void setFormat(const VxString& format) { format_ = format; }
  const VxString& amText() const { return am_; }
  void setAmText(const VxString& text) { am_ = text; }
  const VxString& pmText() const { return pm_; }
  void setPmText(const VxString& text) { pm_ = text; }

  // A directive runs from '%' to the first of the 43 letters
  // "@AaBbCcDdEeFGgHhIjklMmnOpRrSsTtUuVvWwXxYyZz" and "%%" prints '%'. "%p"
  // prints the AM text (hours 0-11) or the PM text (12-23) when that text is
  // set; everything else goes with its flags to the C library's wcsftime, on
  // the broken-down local time of VxTime::toTm. A directive whose output does
  // not fit 255 characters prints nothing. A '%' without a letter after it is
  // a programming error: a line on standard error, then abort.
  VxString formatTime(const VxTime& time) const;

  // --- VxObject
  VxObject* clone() const override;
  // The format, the AM text and the PM text, in that order.
  // Items 1, 2, 3: the format, the AM and the PM text.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  // format="...", am="...", pm="..."
  VxString toString() const override;

 private:
  VxString format_;
  VxString am_;
  VxString pm_;
};

}  // namespace Orvo
