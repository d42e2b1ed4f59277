/*
 * Builds two text forms of a version's four numbers and takes a table's name from its create
 * statement.
 */
#include "Taleth/VersionInfo.h"

namespace Orvo {

std::string db::VersionInfo::orderText() const {
  return std::to_string(major) + std::to_string(minor) + std::to_string(reserve1) + std::to_string(reserve2);
}

std::string db::VersionInfo::dotted() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(reserve1) + "." +
         std::to_string(reserve2);
}

VxString TableDescription::tableName() const {
  VxStringTokenizer tokens(createStatement, u" (");
  VxString token;
  // Tokens are split on space and '(' and the third is kept: CREATE, TABLE, then the name. With
  // fewer than three tokens the result is empty.
  for (int i = 0; i < 3; ++i) {
    if (!tokens.nextToken(token)) return VxString();
  }
  token.replace(u"'", u"");
  return token;
}

}  // namespace Orvo
