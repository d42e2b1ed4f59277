// Fault reports that tests cause on purpose lie beside the test program; these
// helpers find and remove them by a piece of their tag (written as in the
// tag: the characters a file name cannot hold are replaced here as well).
#pragma once

#include <filesystem>
#include <string>

#include "VxFoundation/VxPath.h"

inline std::string crashReportNamePart(std::string text) {
  for (char& c : text) {
    if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) c = '_';
  }
  return text;
}

inline int countCrashReports(const std::string& tagPart) {
  namespace fs = std::filesystem;
  const std::string containing = crashReportNamePart(tagPart);
  fs::path dir = fs::path(Orvo::modulePath().toUtf8()).parent_path();
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.find(containing) != std::string::npos && e.path().extension() == ".dmz") ++n;
  }
  return n;
}

inline void removeCrashReports(const std::string& tagPart) {
  namespace fs = std::filesystem;
  const std::string containing = crashReportNamePart(tagPart);
  fs::path dir = fs::path(Orvo::modulePath().toUtf8()).parent_path();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    auto ext = e.path().extension();
    if (name.find(containing) != std::string::npos && (ext == ".dmz" || ext == ".dmp")) fs::remove(e.path(), ec);
  }
}
