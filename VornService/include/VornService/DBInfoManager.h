// The catalogue of the suite's services and their databases: the service
// rows, the database files each owner keeps in its profile folder, and one
// database description per file with its tables and open options.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Taleth/DBDescription.h"
#include "VornService/ServiceBasicInfo.h"
#include "VornService/Singleton.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

// The owners of databases (a numbering of their own).
enum DBOwner : std::int32_t {
  OwnerAdmin = 1,
  OwnerRecording = 2,
  OwnerMonitoring = 3,
  OwnerStreaming = 4,
  OwnerBackup = 5,
  OwnerFederation = 6,
  OwnerServiceManager = 7,
  OwnerUpdateManager = 8,
  OwnerRecordingFailover = 9,
  OwnerRecordingRedundant = 10,
  OwnerAnalytics = 11,
  OwnerMonitoringFailover = 12,
  OwnerWeb = 13,
  OwnerVideoWallCoordinator = 14,
  OwnerVideoWallAgent = 15,
  OwnerVideoWallFailoverCoordinator = 16,
};

enum class DBKind { SystemLog, DebugLog, Configuration, EventLog, ActionAckLog, FailoverScope };

class DBInfoManager : public Singleton<DBInfoManager> {
 public:
  // Sets the process's global locale to the user's default.
  DBInfoManager();
  ~DBInfoManager();

  // Fills the descriptions of every owner's databases. Each builder sets only
  // its own fields and leaves the rest as the previous one left them; stored
  // files depend on the resulting settings, so that order matters.
  void buildDescriptions();

  // Lookups take a database path or a bare file name; the key is the file
  // name under this program's profile folder either way. An unknown name is a
  // programming error: check with hasDbInfo first.
  const DBDescription& dbInfo(const VxString& path) const;
  bool hasDbInfo(const VxString& path) const;
  // The keys in order, for listing.
  std::vector<VxString> databasePaths() const;

  static const std::vector<ServiceBasicInfo>& serviceRows();

  // The file name under the profile folder, or empty when the owner keeps no
  // such file.
  VxString systemLogName(std::int32_t owner) const;
  VxString debugLogName(std::int32_t owner) const;
  VxString configurationName(std::int32_t owner) const;
  VxString eventLogName(std::int32_t owner) const;
  VxString actionAckLogName(std::int32_t owner) const;
  VxString scopeName(std::int32_t owner) const;

  // The bare file name of an owner's database of a kind, or empty.
  static VxString fileName(DBKind kind, std::int32_t owner);
  // The folder "profile" beside the running program, with a separator at the end.
  static VxString profileFolderPrefix();

 private:
  VxString key(const VxString& path) const;
  VxString prefixed(DBKind kind, std::int32_t owner) const;

  VxString prefix_;
  DBDescription working_;
  std::map<VxString, DBDescription> descriptions_;
  std::vector<VxString> order_;
};

}  // namespace Orvo
