// The base of the services' old-generation configuration files: a plain
// binary archive whose top-level item 1 is the configuration object.
#pragma once

#include "VxFoundation/VxMutex.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class ConfigFile {
 public:
  // The path is the folder and the name joined with a backslash. A folder
  // that is not absolute ("X:\..." or "\\...") lies in the running program's
  // folder. The folder is created when missing (one level).
  ConfigFile(const VxString& fileName, const VxString& folder);
  virtual ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  const VxString& fileName() const { return fileName_; }
  const VxString& path() const { return path_; }

 protected:
  // Reads item 1 of the file into config, under the mutex. A file that cannot
  // be opened leaves config as it is and returns false; a file that is not a
  // valid archive throws the archive's VxException.
  bool load(VxObject& config);

 private:
  VxString fileName_;
  VxString path_;
  VxMutex mutex_;
};

}  // namespace Orvo
