#include "VornService/ProfileGate.h"

#include <charconv>
#include <exception>
#include <map>

#include "PlatformWin32/FileSystem.h"
#include "Taleth/SQLiteAgent.h"
#include "VxFoundation/VxException.h"

namespace Orvo {

namespace {

// A stored version: the four columns as the file holds them, which need not
// fit the catalogue's 8-bit numbers.
struct StoredVersion {
  int numbers[4] = {0, 0, 0, 0};

  // The version order compares the digit texts ("%d%d%d%d").
  std::string orderText() const {
    std::string text;
    for (int n : numbers) text += std::to_string(n);
    return text;
  }
  std::string dotted() const {
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
           std::to_string(numbers[3]);
  }
};

// A decimal column read as the C library's atoi reads it: leading blanks, a
// sign and the digits; anything else gives 0.
int decimal(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  if (text[start] == '+') ++start;
  int value = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0;
}

// The version rows of one file; false when it could not be opened or read.
bool readVersionRows(const VxString& path, DBTextRows& rows) {
  DBDescription description;
  description.path = path;
  description.openFlags = DBDescription::OpenReadOnly;
  description.encrypted = true;
  description.conversionMode = DBDescription::UseAsIs;
  SQLiteAgent agent;
  bool read = false;
  try {
    read = agent.open(description) && agent.executeRows(Query(u"SELECT * FROM TB_TABLE_VERSION"), rows);
  } catch (const VxException&) {
    read = false;
  } catch (const std::exception&) {
    read = false;
  }
  agent.close();
  if (!read) rows.clear();
  return read;
}

ProfileDatabaseCheck checkFile(const VxString& folder, const VxString& name, const DBInfoManager& catalogue) {
  ProfileDatabaseCheck check;
  check.fileName = name;
  check.known = catalogue.hasDbInfo(name);
  if (!check.known) return check;

  std::map<VxString, const db::VersionInfo*> known;
  for (const TableDescription* table : catalogue.dbInfo(name).tables) known[table->tableName()] = &table->version;

  DBTextRows rows;
  check.readable = readVersionRows(VxString(folder.str() + u"\\" + name.str()), rows);
  for (const auto& row : rows) {
    if (row.size() < 5) continue;
    const auto it = known.find(VxString::fromUtf8(row[0]));
    if (it == known.end()) continue;  // a table this program does not describe
    StoredVersion stored;
    for (int i = 0; i < 4; ++i) stored.numbers[i] = decimal(row[static_cast<std::size_t>(i) + 1]);
    if (it->second->orderText() < stored.orderText())
      check.newerTables.push_back({it->first, stored.dotted(), it->second->dotted()});
  }
  return check;
}

}  // namespace

bool ProfileDataCheck::passes() const {
  for (const ProfileDatabaseCheck& file : files)
    if (!file.newerTables.empty()) return false;
  return true;
}

ProfileDataCheck checkProfileData(const VxString& installPath, const DBInfoManager& catalogue) {
  ProfileDataCheck result;
  if (installPath.isEmpty()) return result;
  std::u16string base = installPath.str();
  if (base.back() == u'\\' || base.back() == u'/') base.pop_back();
  const VxString folder(base + u"\\Server\\profile");
  std::vector<win32::FindData> entries;
  if (!win32::findFiles(folder.str() + u"\\*.db", entries)) return result;  // no folder, or no file in it
  for (const win32::FindData& entry : entries) {
    if ((entry.attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    result.files.push_back(checkFile(folder, VxString(entry.name), catalogue));
  }
  return result;
}

}  // namespace Orvo
