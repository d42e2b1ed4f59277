// packFolder: writes a package file from a folder tree, in the form the
// installer's reader takes (docs/package-format.md).
#pragma once

#include <string>
#include <string_view>
#include <thread>

namespace setup {

struct PackOptions {
  // Compression level 0 (stored) to 12; 6 compresses about as zlib's default.
  int level = 6;
  // Threads compressing chunks; 0 compresses on the calling thread.
  unsigned threads = std::thread::hardware_concurrency();
};

// Packs every file below sourceFolder into outputFile (Windows paths of the
// machine, or native ones). The entries are ordered so that the folder of
// every file exists when the reader reaches it: each folder's files come
// before its subfolders. Refused, with a message naming the file or folder:
// a symbolic link or special file; a folder that holds no file of its own
// (the reader creates folders only as the folder of a file, so an empty
// folder or one holding only folders cannot be represented); a name the
// reader would refuse; a file of 4 GiB or more; an output inside the source
// tree. The package is written beside outputFile and renamed into place, so a
// failure leaves no partial package. On failure the message is stored in
// error when one is given.
bool packFolder(std::u16string_view sourceFolder, std::u16string_view outputFile, std::string* error = nullptr,
                const PackOptions& options = {});

}  // namespace setup
