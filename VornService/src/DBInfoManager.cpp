/*
 * Builds the catalogue of the suite's database files and the fixed table of service rows. The
 * catalogue maps each file name of each owner and kind to a DBDescription. Names are derived from
 * the owner number and the database kind. The profile prefix is computed once, when the object is
 * constructed. buildDescriptions fills one reused description per file, so settings that a file
 * does not set carry over from the file filed before it. That makes the call order part of the
 * result. Lookups reduce any path to its last component under the prefix.
 */
#include "VornService/DBInfoManager.h"

#include <algorithm>
#include <locale>
#include <optional>
#include <stdexcept>

#include "VornService/TableDefinitions.h"
#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxPath.h"

namespace Orvo {

ServiceBasicInfo::~ServiceBasicInfo() = default;

namespace {

// Equals the highest DBOwner value; owner numbers run 1 to 16 with no gaps.
constexpr std::int32_t OwnerCount = 16;
constexpr std::int32_t OpenFlags = DBDescription::OpenReadWrite | DBDescription::OpenCreate |
                                   DBDescription::OpenFullMutex;

// Indexed directly by owner number, so slot 0 stays empty and the array holds OwnerCount + 1
// entries.
const char16_t* const OwnerNames[OwnerCount + 1] = {
    nullptr,         u"Admin",         u"Recording",         u"Monitoring",
    u"Streaming",    u"Backup",        u"Federation",        u"ServiceManager",
    u"UpdateManager", u"RecordingFailover", u"RecordingRedundant", u"Analytics",
    u"Monitoring_Failover", u"Web", u"VideoWallCoordinator", u"VideoWallAgent",
    u"VideoWallFailoverCoordinator"};

// Decides which kinds of file each owner keeps; fileName returns an empty name for any pair this
// rejects.
bool ownerHas(DBKind kind, std::int32_t owner) {
  switch (kind) {
    case DBKind::SystemLog:
      return owner != OwnerVideoWallAgent;
    case DBKind::DebugLog:
      return true;
    case DBKind::Configuration:
      // The numbers are the DBOwner values: Admin, Recording, Backup, Federation, the two
      // recording variants, MonitoringFailover and the two video-wall coordinators.
      return owner == 1 || owner == 2 || owner == 5 || owner == 6 || owner == 9 || owner == 10 || owner == 12 ||
             owner == 14 || owner == 16;
    case DBKind::EventLog:
      return owner == 2 || owner == 5 || owner == 9 || owner == 10;
    case DBKind::ActionAckLog:
      return owner == 3 || owner == 12;
    case DBKind::FailoverScope:
      return owner == 9;
  }
  return false;
}

// The configuration tables in the order a full configuration file lists them; recordingList
// depends on this order.
const std::vector<const char16_t*>& fullConfigurationList() {
  static const std::vector<const char16_t*> list = {
      u"TB_USER_INFO", u"TB_USER_GROUP_INFO", u"TB_AUTHORITY", u"TB_ACCESS_RIGHT", u"TB_DEVICE_INFO",
      u"TB_DEVICE_GROUP_INFO", u"TB_DEVICE_GROUP_MAP", u"TB_SERVICE_INFO", u"TB_TIME_COVERAGE",
      u"TB_SCHEDULE_INFO", u"TB_MONITORING_SCHEDULE_INFO", u"TB_SCHEDULE_CONDITION",
      u"TB_SCHEDULE_CONDITION_SOURCE_MAP", u"TB_SCHEDULE_CONDITION_TARGET_MAP", u"TB_SCHEDULE_EVENT_SOURCE_DEVICE",
      u"TB_SCHEDULE_EVENT_TARGET_DEVICE", u"TB_SCHEDULE_ACTION", u"TB_RECORD_DEVICE_INFO_MAP", u"TB_LAYOUT",
      u"TB_SEQUENCE", u"TB_STREAMING_DEVICE", u"TB_STREAMING_FIXED_DEVICE", u"TB_ANALYTICS_DEVICE",
      u"TB_ANALYTICS_OPERATION", u"TB_REC_DEVICE_MAP", u"TB_INSTALLINFO", u"TB_MAP_INFO", u"TB_BACKUP_SCHEDULE",
      u"TB_FEDERATION_INFO", u"TB_BACKUP_DEVICE_MAP", u"TB_SECONDARY_SERVICE_INFO", u"TB_FAILOVER_SCOPE_INFO",
      u"TB_RECORDING_INFO", u"TB_VIDEO_WALL_AGENT_INFO", u"TB_VIDEO_WALL_USER_INFO", u"TB_NETWORK_KEYBOARD",
      u"TB_USER_DEFINED_ALARM_IN", u"TB_EXTRA_SETUP", u"TB_FAILOVER_INFO", u"TB_BROWSER_URL"};
  return list;
}

// The configuration list up to TB_RECORD_DEVICE_INFO_MAP without the
// monitoring schedules, then the auto-delete settings.
std::vector<const char16_t*> recordingList(bool installInfo) {
  // Stops after TB_RECORD_DEVICE_INFO_MAP, which comes before TB_INSTALLINFO in the full list.
  // TB_INSTALLINFO therefore appears once, and only when installInfo is set.
  std::vector<const char16_t*> list;
  for (const char16_t* t : fullConfigurationList()) {
    if (VxString(t) == VxString(u"TB_MONITORING_SCHEDULE_INFO")) continue;
    list.push_back(t);
    if (VxString(t) == VxString(u"TB_RECORD_DEVICE_INFO_MAP")) break;
  }
  list.push_back(u"TB_AUTO_DELETE_INFO");
  if (installInfo) list.push_back(u"TB_INSTALLINFO");
  return list;
}

}  // namespace

DBInfoManager::DBInfoManager() : prefix_(profileFolderPrefix()) {
  working_.id = 0;
  working_.openFlags = OpenFlags;
  try {
    // std::locale("") throws std::runtime_error when the name cannot be resolved; catching it
    // keeps construction from failing.
    std::locale::global(std::locale(""));
  } catch (const std::runtime_error&) {
    // The user's locale is not installed: the classic one stays.
  }
}

DBInfoManager::~DBInfoManager() = default;

VxString DBInfoManager::profileFolderPrefix() {
  VxString folder = modulePath();
  parentDirectoryOf(folder);
  // Uses '/' when the folder already contains one and '\' otherwise, so the prefix matches the
  // style of the program's own path.
  const char16_t* separator = folder.find(u"/") != VxString::npos ? u"/" : u"\\";
  return folder + separator + u"profile" + separator;
}

VxString DBInfoManager::fileName(DBKind kind, std::int32_t owner) {
  // For example, (EventLog, 2) passes and gives "Recording_EventLog.db", while (EventLog, 3),
  // owner 0 and owner 17 all give an empty name.
  if (owner < 1 || owner > OwnerCount || !ownerHas(kind, owner)) return VxString();
  // The failover scope file has a fixed name; ownerHas allows it only for owner 9.
  if (kind == DBKind::FailoverScope) return u"RecordingFailoverScope.db";
  const char16_t* suffix = u"";
  switch (kind) {
    case DBKind::SystemLog: suffix = u"_SystemLog.db"; break;
    case DBKind::DebugLog: suffix = u"_DebugLog.db"; break;
    case DBKind::Configuration: suffix = u"_Configuration.db"; break;
    case DBKind::EventLog: suffix = u"_EventLog.db"; break;
    case DBKind::ActionAckLog: suffix = u"_ActionAckLog.db"; break;
    case DBKind::FailoverScope: break;
  }
  return VxString(OwnerNames[owner]) + suffix;
}

VxString DBInfoManager::prefixed(DBKind kind, std::int32_t owner) const {
  VxString name = fileName(kind, owner);
  // An empty name stays empty, so callers can test for "no such file" without first removing the
  // prefix.
  return name.isEmpty() ? name : prefix_ + name;
}

VxString DBInfoManager::systemLogName(std::int32_t owner) const { return prefixed(DBKind::SystemLog, owner); }
VxString DBInfoManager::debugLogName(std::int32_t owner) const { return prefixed(DBKind::DebugLog, owner); }
VxString DBInfoManager::configurationName(std::int32_t owner) const {
  return prefixed(DBKind::Configuration, owner);
}
VxString DBInfoManager::eventLogName(std::int32_t owner) const { return prefixed(DBKind::EventLog, owner); }
VxString DBInfoManager::actionAckLogName(std::int32_t owner) const { return prefixed(DBKind::ActionAckLog, owner); }
VxString DBInfoManager::scopeName(std::int32_t owner) const { return prefixed(DBKind::FailoverScope, owner); }

void DBInfoManager::buildDescriptions() {
  struct Settings {
    std::vector<const char16_t*> tables;
    std::uint32_t size;
    bool overwrite;
    std::optional<bool> encrypted;
    std::optional<bool> autoRecover;
  };
  // Files the working description under the owner's file name of the kind;
  // a name the owner does not have gives the bare profile prefix as key.
  auto file = [&](DBKind kind, std::int32_t owner, const Settings& s) {
    // Restarts the table list each time, with the version table first, so tables never pile up
    // across files.
    working_.tables = {findTableDescription(u"TB_TABLE_VERSION")};
    for (const char16_t* t : s.tables) {
      const TableDescription* d = findTableDescription(t);
      VXASSERT(d != nullptr, VxString::formatted(u"no description of %S", t));
      working_.tables.push_back(d);
    }
    working_.maxSizeKiB = s.size;
    working_.overwrite = s.overwrite;
    // Unset optionals keep the previous file's value. For example, owner 9's scope file sets
    // encrypted to false and autoRecover to true, and owner 10's system log is then filed with
    // those values.
    if (s.encrypted) working_.encrypted = *s.encrypted;
    if (s.autoRecover) working_.autoRecover = *s.autoRecover;
    // An owner without this kind gets the bare prefix as its path, and each such call overwrites
    // that one entry.
    working_.path = prefix_ + fileName(kind, owner);
    // A repeated path keeps its first position in order_, while its description is replaced by the
    // newer one.
    if (descriptions_.find(working_.path) == descriptions_.end()) order_.push_back(working_.path);
    descriptions_[working_.path] = working_;
  };
  const Settings systemLog{{u"TB_SYSTEM_LOG"}, 262144, true, {}, {}};
  const Settings debugLog{{u"TB_DEBUG_LOG"}, 262144, true, {}, {}};
  const Settings actionAck{{u"TB_ACTION_ACK_LOG"}, 262144, true, {}, {}};
  const Settings installInfo{{u"TB_INSTALLINFO"}, 262144, true, true, {}};

  // Owners are visited in number order, and that order decides which carried-over settings each
  // file receives.
  for (std::int32_t owner = 1; owner <= OwnerCount; ++owner) {
    file(DBKind::SystemLog, owner, systemLog);
    file(DBKind::DebugLog, owner, debugLog);
    switch (owner) {
      case OwnerAdmin:
      case OwnerFederation:
        file(DBKind::Configuration, owner,
             {fullConfigurationList(), owner == OwnerFederation ? 1048576u : 262144u, false, true, {}});
        break;
      case OwnerRecording:
      case OwnerRecordingFailover:
      case OwnerRecordingRedundant:
        file(DBKind::EventLog, owner, {{u"TB_EVENT_LOG"}, 2097152, true, {}, false});
        // Only the failover and redundant recording owners get TB_INSTALLINFO in their
        // configuration.
        file(DBKind::Configuration, owner, {recordingList(owner != OwnerRecording), 262144, false, true, {}});
        if (owner == OwnerRecordingFailover)
          file(DBKind::FailoverScope, owner, {{u"TB_RECORD_FAILOVER_SCOPE"}, 262144, true, false, true});
        break;
      case OwnerMonitoring:
        file(DBKind::ActionAckLog, owner, actionAck);
        break;
      case OwnerBackup:
        file(DBKind::Configuration, owner, {{u"TB_BACKUP_SITE", u"TB_INSTALLINFO"}, 262144, true, true, {}});
        break;
      case OwnerAnalytics:
        file(DBKind::Configuration, owner,
             {{u"TB_ANALYTICS_DEVICE", u"TB_ANALYTICS_OPERATION"}, 262144, true, true, {}});
        break;
      case OwnerMonitoringFailover:
        file(DBKind::ActionAckLog, owner, actionAck);
        file(DBKind::Configuration, owner, installInfo);
        break;
      case OwnerVideoWallCoordinator:
      case OwnerVideoWallFailoverCoordinator:
        file(DBKind::Configuration, owner, installInfo);
        break;
      case OwnerVideoWallAgent:
        // Files the debug log a second time under the same path as the call above, replacing that
        // entry with the current settings.
        file(DBKind::DebugLog, owner, debugLog);
        break;
      default:
        break;
    }
  }
}

VxString DBInfoManager::key(const VxString& path) const {
  VxString name = path;
  // The last component, whichever separator the path uses.
  const auto cut = name.findLastOf(u"\\/");
  // A path that ends in a separator leaves an empty name, so it maps to the bare prefix. For
  // example, "C:\a\Admin_SystemLog.db" and "Admin_SystemLog.db" both map to prefix_ +
  // "Admin_SystemLog.db".
  if (cut != VxString::npos) name = cut + 1 < name.length() ? name.substring(cut + 1) : VxString();
  return prefix_ + name;
}

bool DBInfoManager::hasDbInfo(const VxString& path) const { return descriptions_.count(key(path)) != 0; }

const DBDescription& DBInfoManager::dbInfo(const VxString& path) const {
  auto it = descriptions_.find(key(path));
  if (it == descriptions_.end()) {
    // If the assertion returns, callers get a default-constructed description instead of a
    // reference into the map.
    VXASSERT(false, "wrong db file name");
    static const DBDescription none;
    return none;
  }
  return it->second;
}

// Returns a copy in filing order, so later changes to the catalogue do not affect a list already
// taken.
std::vector<VxString> DBInfoManager::databasePaths() const { return order_; }

const std::vector<ServiceBasicInfo>& DBInfoManager::serviceRows() {
  // The first row is an empty entry of type 0. The types of the rows that follow run 1 to 15, and
  // the last row has type 17. Rows whose last field is true are the three failover services.
  static const std::vector<ServiceBasicInfo> rows = {
      {908, 0, 0, 0, u"", u"", u"", u"", 0, false},
      {689, 1, 1, 2, u"adminServiceKey.dat", u"AdministrationServiceRegistry.dat", u"AdministrationService.exe",
       u"ServiceCommonConfig.conf", 20, false},
      {2538, 2, 20, 21, u"adminServiceKey.dat", u"AdministrationServiceRegistry.dat", u"AdminFailoverService.exe",
       u"ServiceCommonConfig.conf", 20, false},
      {1303, 3, 101, 104, u"recordingServiceKey.dat", u"RecordingServiceConfig.conf", u"RecordingService.exe",
       u"RecordingServiceCache.conf", 30, false},
      {2514, 4, 111, 113, u"recordingFailoverServiceKey.dat", u"RecordingFailoverServiceConfig.conf",
       u"RecordingFailoverService.exe", u"RecordingFailoverServiceCache.conf", 70, true},
      {797, 5, 401, 403, u"backupServiceKey.dat", u"BackupServiceConfig.conf", u"BackupService.exe",
       u"BackupServiceCache.conf", 50, false},
      {1441, 6, 201, 202, u"streamingServiceKey.dat", u"StreamingServiceConfig.conf", u"StreamingService.exe",
       u"StreamingServiceCache.conf", 60, false},
      {1121, 7, 301, 303, u"monitoringserviceKey.dat", u"MonitoringServiceConfig.conf", u"MonitoringService.exe",
       u"MonitoringServiceCache.conf", 40, false},
      {2702, 8, 311, 313, u"monitoringfailoverserviceKey.dat", u"MonitoringFailoverServiceConfig.conf",
       u"MonitoringFailoverService.exe", u"MonitoringFailoverServiceCache.conf", 40, true},
      {908, 9, 501, 502, u"transserviceKey.dat", u"TransServiceconfig.conf", u"TranscodingService.exe",
       u"TranscodingServiceCache.conf", 0, false},
      {2709, 10, 601, 602, u"webserviceKey.dat", u"WebServiceConfig.conf", u"WebService.exe",
       u"WebServiceCache.conf", 100, false},
      {2199, 11, 10, 11, u"federationServiceKey.dat", u"FederationServiceRegistry.dat", u"FederationService.exe",
       u"ServiceCommonConfig.conf", 20, false},
      {2515, 12, 121, 123, u"recordingRedundantServiceKey.dat", u"RecordingRedundantServiceConfig.conf",
       u"RecordingRedundantService.exe", u"RecordingRedundantServiceCache.conf", 80, false},
      {2666, 13, 701, 702, u"analyticsServiceKey.dat", u"AnalyticsServiceConfig.conf", u"VideoAnalyticsService.exe",
       u"VideoAnalyticsServiceCache.conf", 90, false},
      {2836, 14, 801, 802, u"streamingRelayServiceKey.dat", u"StreamingRelayServiceConfig.conf",
       u"StreamingRelayService.exe", u"StreamingRelayServiceCache.conf", 110, false},
      {2898, 15, 901, 902, u"videoWallServiceKey.dat", u"VideoWallServiceConfig.conf", u"VideoWallService.exe",
       u"VideoWallServiceCache.conf", 120, false},
      {3628, 17, 911, 912, u"videoWallFailoverServiceKey.dat", u"VideoWallFailoverServiceConfig.conf",
       u"VideoWallFailoverService.exe", u"VideoWallFailoverServiceCache.conf", 120, true},
  };
  return rows;
}

}  // namespace Orvo
