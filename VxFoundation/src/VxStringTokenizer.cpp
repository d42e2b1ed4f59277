/*
 * Splits a text into tokens separated by runs of separator code units, one token per nextToken
 * call; position_ carries the scan point between calls, so empty tokens never occur.
 */
#include "VxFoundation/VxString.h"

namespace Orvo {

VxStringTokenizer::VxStringTokenizer(const VxString& text, const VxString& separators)
    : text_(text), separators_(separators) {}

VxStringTokenizer::~VxStringTokenizer() = default;

bool VxStringTokenizer::nextToken(VxString& token) {
  const std::u16string& s = text_.str();
  const std::u16string& sep = separators_.str();
  std::size_t begin = s.find_first_not_of(sep, position_);
  // Nothing but separators remains, so the scan is parked at the end.
  if (begin == std::u16string::npos) {
    position_ = s.size();
    return false;
  }
  std::size_t end = s.find_first_of(sep, begin);
  if (end == std::u16string::npos) end = s.size();
  token = VxString(s.substr(begin, end - begin));
  position_ = end;
  return true;
}

}  // namespace Orvo
