// Small helpers of the setup-file tests: files as bytes, the setupfile tool
// run as a child, and a binary archive in memory whose items can be listed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxSetup/VxCapsRecord.h"
#include "ZorlaTesting/Files.h"

namespace setup_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readBytes(const std::filesystem::path& p) {
  const std::string bytes = win32::testing::readFile(p.string());
  return Bytes(bytes.begin(), bytes.end());
}

inline void writeBytes(const std::filesystem::path& p, const Bytes& b) {
  win32::testing::writeFile(p.string(), std::string(b.begin(), b.end()));
}

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error
};

inline ToolRun runSetupfile(const std::string& args) {
  ToolRun r;
  FILE* p = popen((std::string(SETUPFILE_PATH) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A binary archive in memory; keys() lists the children of an object item
// after the writes.
struct Memory {
  Memory() {
    stream.init(512);
    archive.open(&stream, true);
  }
  std::vector<int> keys(const Orvo::VxArchive::Item& object) {
    std::vector<int> k;
    for (const auto& item : archive.childItems(object)) k.push_back(item.key);
    return k;
  }
  std::vector<int> topKeys() { return keys(archive.rootItem()); }
  Orvo::VxArchive::Item top(int key) {
    for (const auto& item : archive.childItems(archive.rootItem()))
      if (item.key == key) return item;
    ADD_FAILURE() << "no item " << key;
    return {};
  }
  // The scalar array under key inside the top-level object item.
  template <class T>
  std::vector<T> array(int object, std::uint8_t key) {
    archive.pathTo({static_cast<std::uint8_t>(object)});
    std::vector<T> values;
    Orvo::recordfields::readArray(archive, key, values);
    archive.pathTo({});
    return values;
  }
  Orvo::VxMemoryStream stream;
  Orvo::VxArchive archive;
};

}  // namespace setup_test
