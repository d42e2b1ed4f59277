// Package files (".qpk"): the files of one component of the suite, each
// stored in zlib-compressed chunks behind the magic "Vorn Package". The
// installer unpacks each package into a folder named after it; the layout and
// what the reader accepts are described in docs/package-format.md.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace setup {

// The first 12 bytes of every package file, without a terminator.
inline constexpr std::string_view PackageMagic = "Vorn Package";
// The most bytes one chunk inflates to, and the most compressed bytes it holds.
inline constexpr std::uint32_t PackageChunkSize = 262144;
inline constexpr std::uint32_t PackageChunkLimit = 524288;
// The longest Windows path of an unpacked file (MAX_PATH without the
// terminating zero) and the longest name of one folder or file.
inline constexpr std::size_t PackagePathLimit = 259;
inline constexpr std::size_t PackageNameLimit = 255;

// Entry kinds: -1 has no data; 0 and 1 carry data and are read alike.
inline constexpr int PackageKindNoData = -1;

// The fixed header after the magic. The installer does not interpret the
// values; the writer's choices are documented in docs/package-format.md.
struct PackageHeader {
  std::array<std::uint32_t, 3> values{};
  std::uint8_t byte = 0;
  std::array<std::uint8_t, 3> bytes{};
  std::uint32_t entryCount = 0;
};

// One entry as the package lists it.
struct PackageEntry {
  std::u16string path;   // relative path, folders separated by backslashes
  int kind = 0;          // -1, 0 or 1
  std::uint32_t size = 0;    // uncompressed size (0 for kind -1)
  std::uint32_t value = 0;   // the uninterpreted 32-bit value (0 for kind -1)
  std::uint32_t chunks = 0;
  std::uint64_t compressedSize = 0;  // bytes of the chunks, their length fields included
};

// Why reading a package failed: the entry concerned (empty when the failure
// lies outside every entry) and the reason in words.
struct PackageError {
  std::u16string entry;
  std::string reason;

  // "<package>: <entry>: <reason>", or "<package>: <reason>" without an
  // entry; control characters of names are shown as \xNN.
  std::string message(std::u16string_view package) const;
};

// Unpacks "<sourceFolder>\<name>.qpk" into "<destinationFolder>\<name>",
// creating that folder when it is missing. Both folders must exist. Every
// entry's name and chunk layout is checked before the first file is written;
// a damaged chunk, an entry that inflates beyond its size or a package that
// ends early fails the unpack, and the file being written then is removed
// (files completed before it stay, whole). Files are written beside their
// final name and renamed into place, so a symbolic link already in the
// destination is replaced, never written through. On failure the reason is
// stored in error when one is given, and written to the debug output.
// progress, when given, is called on the calling thread with the bytes
// written so far and the package's total, chunk by chunk.
using UnpackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
bool unpackPackage(std::u16string_view sourceFolder, std::u16string_view destinationFolder, std::u16string_view name,
                   PackageError* error = nullptr, const UnpackProgress& progress = {});

// What a failed unpackPackage tells the user: the package file as found in
// sourceFolder, the entry and the reason ("<bin>/Tavro.qpk: Server\x.dll: a
// chunk does not inflate (damaged data)"), and, when a write found no space,
// which drive of destinationFolder is full.
std::string unpackFailure(std::u16string_view sourceFolder, std::u16string_view name, const PackageError& error,
                          std::u16string_view destinationFolder);

}  // namespace setup
