// Package files written byte by byte in the tests, independent of the
// writer, with chunks compressed by zlib itself; and a listing of a folder
// tree for comparing what an unpack left behind.
#pragma once

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ZorlaTesting/Files.h"

namespace setup::testing {

class PackageBytes {
 public:
  // The magic, the header values and the entry count.
  explicit PackageBytes(std::uint32_t entryCount, std::string_view magic = "Vorn Package") {
    bytes_.append(magic);
    u32(7);
    u32(8);
    u32(9);
    bytes_.append("\x01\x02\x03\x04", 4);
    u32(entryCount);
  }

  PackageBytes& u16(std::uint16_t v) {
    bytes_ += static_cast<char>(v & 0xFF);
    bytes_ += static_cast<char>(v >> 8);
    return *this;
  }
  PackageBytes& u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    return u16(static_cast<std::uint16_t>(v >> 16));
  }
  // Keeps only the first size bytes.
  PackageBytes& cut(std::size_t size) {
    bytes_.resize(size);
    return *this;
  }
  PackageBytes& raw(std::string_view data) {
    bytes_.append(data);
    return *this;
  }

  // The name length, the UTF-16LE name and the kind; then, unless the kind
  // is -1, the size and the uninterpreted value.
  PackageBytes& entry(std::u16string_view name, int kind, std::uint32_t size = 0) {
    u16(static_cast<std::uint16_t>(name.size()));
    for (const char16_t c : name) u16(c);
    bytes_ += static_cast<char>(static_cast<std::int8_t>(kind));
    if (kind != -1) {
      u32(size);
      u32(0xDEADBEEF);
    }
    return *this;
  }

  // One chunk: its length, then data compressed by zlib.
  PackageBytes& chunk(std::string_view data) { return rawChunk(compress(data)); }
  // One chunk holding the given bytes as they are.
  PackageBytes& rawChunk(std::string_view compressed) {
    u32(static_cast<std::uint32_t>(compressed.size()));
    return raw(compressed);
  }

  // A file entry with its data in chunks of the given inflated sizes.
  PackageBytes& file(std::u16string_view name, std::string_view data, std::vector<std::size_t> pieces = {}) {
    entry(name, 0, static_cast<std::uint32_t>(data.size()));
    if (pieces.empty() && !data.empty()) pieces = {data.size()};
    std::size_t at = 0;
    for (const std::size_t n : pieces) {
      chunk(data.substr(at, n));
      at += n;
    }
    return *this;
  }

  static std::string compress(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
  }

  const std::string& bytes() const { return bytes_; }
  void writeTo(const std::string& path) const { win32::testing::writeFile(path, bytes_); }

 private:
  std::string bytes_;
};

// Every entry below root: relative path -> contents, "<dir>" for a folder,
// "<link>" for a symbolic link.
inline std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    if (it->is_symlink()) {
      tree[relative] = "<link>";
    } else if (it->is_directory()) {
      tree[relative] = "<dir>";
    } else {
      tree[relative] = win32::testing::readFile(it->path().string());
    }
  }
  return tree;
}

// Text of the given size that compresses well, different for each seed.
inline std::string sampleText(std::size_t size, unsigned seed) {
  std::string text;
  text.reserve(size + 64);
  unsigned n = seed;
  while (text.size() < size) {
    n = n * 1103515245u + 12345u;
    text += "line " + std::to_string(n % 1000) + " of seed " + std::to_string(seed) + "\n";
  }
  text.resize(size);
  return text;
}

}  // namespace setup::testing
