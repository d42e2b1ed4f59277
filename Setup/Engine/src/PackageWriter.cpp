// Writing a package file: the source tree is listed and checked first, then
// the files are read in entry order on the calling thread, their chunks
// compressed on the worker threads, and the results written in order.
#include "SetupEngine/PackageWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Deflate.h"
#include "OrderedWork.h"
#include "PackageNames.h"
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "SetupEngine/PackageFile.h"

namespace setup {

namespace {

// The values the writer puts in the uninterpreted header fields: 1 in the
// first says "written by packFolder, first form"; everything else is 0, as is
// every entry's 32-bit value. Entries are written with kind 0.
constexpr std::uint32_t WriterVersion = 1;

// One file found by TreeLister: path goes into the entry header, native is the local path
// writePackage opens, and size is the length seen while listing, which writePackage requires the
// file still to have.
struct SourceFile {
  std::u16string path;  // the entry's path, backslashes between folders
  std::string native;
  std::uint64_t size = 0;
};

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Appends the C library's text for err in parentheses after what.
std::string systemReason(const std::string& what, int err) { return what + " (" + std::strerror(err) + ")"; }

std::string foldAscii(std::u16string_view name) {
  std::string key = win32::narrow(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return key;
}

// Lists the files below a folder in entry order and checks that the reader
// can recreate them.
class TreeLister {
 public:
  // list appends to files and sets error on the first problem, then stops; both references must
  // outlive the lister.
  TreeLister(std::vector<SourceFile>& files, std::string& error) : files_(files), error_(error) {}

  bool list(const std::string& native, const std::u16string& relative) {
    struct Item {
      std::u16string name;
      std::string native;
      std::uint64_t size = 0;
    };
    std::vector<Item> files;
    std::vector<Item> folders;
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) return fail(systemReason(quoted(native) + ": cannot read the folder", errno));
    bool ok = true;
    // Each failure in the loop breaks instead of returning, so closedir below still runs.
    while (const dirent* d = ::readdir(dir)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      Item item;
      item.native = native + "/" + name;
      if (win32::utf8ToUtf16(name.data(), name.size(), item.name) != win32::Utf8Result::Ok) {
        ok = fail(quoted(item.native) + ": the name is not valid UTF-8");
        break;
      }
      struct stat st {};
      // AT_SYMLINK_NOFOLLOW reports a link as a link, not as its target, so the S_ISLNK test can
      // see it.
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = fail(systemReason(quoted(item.native) + ": cannot read", errno));
        break;
      }
      if (S_ISLNK(st.st_mode)) {
        ok = fail(quoted(item.native) + ": a symbolic link; a package holds only files and folders");
        break;
      }
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(std::move(item));
      } else if (S_ISREG(st.st_mode)) {
        item.size = static_cast<std::uint64_t>(st.st_size);
        files.push_back(std::move(item));
      } else {
        ok = fail(quoted(item.native) + ": not a regular file or folder; a package holds only files and folders");
        break;
      }
    }
    ::closedir(dir);
    if (!ok) return false;

    // Only the root may be empty or hold folders alone.
    if (!relative.empty() && files.empty()) {
      return fail(quoted(native) +
                  ": the folder holds no file of its own; a package creates a folder only as the folder of a file, "
                  "so it cannot hold an empty folder or one that holds only folders");
    }
    // Files and folders are checked together, so a file and a folder whose names differ only in
    // case also clash.
    if (!checkCase(files, folders)) return false;
    // Compares UTF-16 code units, so upper-case ASCII sorts first: B.txt before a.txt.
    const auto byName = [](const Item& a, const Item& b) { return a.name < b.name; };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);

    // A folder's own files first: the reader creates the folder with the
    // first of them, before anything below it needs the folder.
    for (Item& f : files) {
      SourceFile source{relative.empty() ? f.name : relative + u"\\" + f.name, std::move(f.native), f.size};
      const std::string reason = detail::checkEntryPath(source.path);
      if (!reason.empty()) return fail(quoted(source.native) + ": " + reason);
      // The entry header stores the size in 32 bits and the package header stores the count in 32
      // bits, hence both limits.
      if (source.size > UINT32_MAX) return fail(quoted(source.native) + ": a package holds files below 4 GiB only");
      if (files_.size() == UINT32_MAX) return fail(quoted(native) + ": more files than a package can hold");
      files_.push_back(std::move(source));
    }
    for (const Item& f : folders) {
      if (!list(f.native, relative.empty() ? f.name : relative + u"\\" + f.name)) return false;
    }
    return true;
  }

 private:
  template <class Items>
  bool checkCase(const Items& files, const Items& folders) {
    // Each folded name is paired with the item's native path for the message; after sorting, names
    // that fold alike are neighbours, so one pass finds a clash and reports the first pair.
    std::vector<std::pair<std::string, const std::string*>> keys;
    for (const auto* group : {&files, &folders}) {
      for (const auto& item : *group) keys.emplace_back(foldAscii(item.name), &item.native);
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (keys[i].first == keys[i - 1].first) {
        return fail(quoted(*keys[i - 1].second) + " and " + quoted(*keys[i].second) +
                    " differ only in letter case; Windows keeps only one of them");
      }
    }
    return true;
  }

  // Always false, so a caller can return fail(...) directly.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::vector<SourceFile>& files_;
  std::string& error_;
};

// The package being written, under a temporary name until it is complete.
class OutputFile {
 public:
  // temp_ is empty once finish has renamed the file or create has failed, so only an unfinished
  // package is removed.
  ~OutputFile() {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  // Opens package.tmp-<pid>-<n> beside the package. O_EXCL makes an existing name fail with
  // EEXIST, which tries the next number, up to 100 times; any other error stops at once, and
  // O_NOFOLLOW refuses a link there. The counter is shared by all OutputFile objects in the
  // process.
  bool create(const std::string& native, std::string& error) {
    static std::atomic<unsigned> counter{0};
    native_ = native;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = native + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
      fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd_) return true;
      if (errno != EEXIST) break;
    }
    const int err = errno;
    temp_.clear();
    error = systemReason(quoted(native) + ": cannot create the package", err);
    return false;
  }

  void append(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
  }
  // Little-endian: 0x01020304 goes out as 04 03 02 01.
  void appendU32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    append(b, 4);
  }

  // Writes what has gathered once enough has.
  bool flushIfFull(std::string& error) { return buffer_.size() < (1u << 20) || flush(error); }

  // The buffer is emptied only after a full write; on failure it keeps its bytes.
  bool flush(std::string& error) {
    if (!win32::writeAll(fd_.get(), std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size()))) {
      error = systemReason(quoted(native_) + ": cannot write the package", errno);
      return false;
    }
    buffer_.clear();
    return true;
  }

  // The package appears under its final name only through the rename, after every byte is written
  // and close succeeded; a failed close or rename leaves temp_ set, so the destructor removes the
  // temporary file.
  bool finish(std::string& error) {
    if (!flush(error)) return false;
    if (!fd_.close() || ::rename(temp_.c_str(), native_.c_str()) != 0) {
      error = systemReason(quoted(native_) + ": cannot write the package", errno);
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  std::string native_;
  std::string temp_;
  win32::FileDescriptor fd_;
  std::vector<std::uint8_t> buffer_;
};

// Little-endian layout: path length in UTF-16 units (16 bits), the units, a kind byte, the size
// and a zero, 11 + 2n bytes. Example: path a\b (3 units) gives 2 + 6 + 1 + 4 + 4 = 17 bytes.
std::vector<std::uint8_t> entryHeader(const SourceFile& file) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(11 + 2 * file.path.size());
  const auto u16 = [&](std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  };
  u16(static_cast<std::uint16_t>(file.path.size()));
  for (const char16_t c : file.path) u16(c);
  bytes.push_back(0);  // kind
  u32(static_cast<std::uint32_t>(file.size));
  u32(0);  // the uninterpreted value
  return bytes;
}

// Reads exactly size bytes; false when the file ends sooner.
bool readFully(int fd, std::uint8_t* out, std::size_t size) {
  // A short read continues the loop; EINTR retries, while 0 (end of file) or another error fails.
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One slot of ordered work: in holds inSize raw bytes, out has room for the worst case and outSize
// is what deflate returned; consume writes head and chunk in submit order.
struct PackJob {
  std::vector<std::uint8_t> head;  // written before the chunk: an entry's header, or nothing
  bool hasChunk = false;
  std::vector<std::uint8_t> in;
  std::size_t inSize = 0;
  std::vector<std::uint8_t> out;
  std::size_t outSize = 0;
};

// True when the output's parent, resolved by realpath, is the source folder or below it. The added
// slash keeps /data/abc from counting as inside /data/ab. If either path cannot be resolved, such
// as a parent that does not exist, the result is false.
bool isInside(const std::string& folder, const std::string& path) {
  char* realFolder = ::realpath(folder.c_str(), nullptr);
  // No slash gives the current folder; /p.pkg has an empty prefix and gets /.
  std::string parent = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  if (parent.empty()) parent = path.starts_with('/') ? "/" : ".";
  char* realParent = ::realpath(parent.c_str(), nullptr);
  bool inside = false;
  if (realFolder != nullptr && realParent != nullptr) {
    const std::string f = realFolder;
    const std::string p = realParent;
    inside = p == f || p.starts_with(f == "/" ? f : f + "/");
  }
  std::free(realFolder);
  std::free(realParent);
  return inside;
}

bool writePackage(const std::vector<SourceFile>& files, OutputFile& output, const PackOptions& options,
                  std::string& error) {
  output.append(PackageMagic.data(), PackageMagic.size());
  output.appendU32(WriterVersion);
  output.appendU32(0);
  output.appendU32(0);
  output.appendU32(0);  // the header byte and the three after it
  output.appendU32(static_cast<std::uint32_t>(files.size()));

  std::vector<detail::Deflater> deflaters;
  // At least one deflater even when threads is 0; the callback uses only deflaters[worker], so no
  // two workers share one.
  for (unsigned i = 0; i < std::max(1u, options.threads); ++i) deflaters.emplace_back(options.level);
  const std::size_t bound = deflaters.front().bound(PackageChunkSize);
  // Up to 2 × threads + 2 jobs in flight, e.g. 10 for 4 threads, and 1 for 0 threads.
  detail::OrderedWork<PackJob> work(options.threads, options.threads == 0 ? 1 : 2 * options.threads + 2,
                                    [&deflaters](PackJob& job, unsigned worker) {
                                      job.outSize = deflaters[worker].deflate(job.in.data(), job.inSize,
                                                                              job.out.data(), job.out.size());
                                    });
  // Writes the oldest job's head, then its compressed length and bytes; a length of 0 or above
  // PackageChunkLimit is a failure. The job is popped either way.
  const auto consume = [&]() {
    PackJob& job = work.front();
    output.append(job.head.data(), job.head.size());
    bool ok = true;
    if (job.hasChunk) {
      if (job.outSize == 0 || job.outSize > PackageChunkLimit) {
        error = "a chunk could not be compressed";
        ok = false;
      } else {
        output.appendU32(static_cast<std::uint32_t>(job.outSize));
        output.append(job.out.data(), job.outSize);
      }
    }
    work.pop();
    return ok && output.flushIfFull(error);
  };

  for (const SourceFile& file : files) {
    // Reopened by path: O_NOFOLLOW refuses a link put in the file's place, and fstat then checks
    // it is still a regular file of the listed size.
    const win32::FileDescriptor in(::open(file.native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) {
      error = systemReason(quoted(file.native) + ": cannot open", errno);
      return false;
    }
    struct stat st {};
    bool ok = ::fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == file.size;
    std::uint64_t offset = 0;
    // do-while so an empty file still gets one job carrying its header and no chunk. Example: a
    // file of 2.5 chunks gives three jobs, the header on the first and half a chunk on the last.
    do {
      if (!ok) break;
      // With every slot taken, the oldest result is written first to free one.
      if (work.full() && !consume()) return false;
      PackJob& job = work.next();
      job.head = offset == 0 ? entryHeader(file) : std::vector<std::uint8_t>{};
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(PackageChunkSize, file.size - offset));
      job.hasChunk = piece > 0;
      if (job.hasChunk) {
        job.in.resize(PackageChunkSize);
        job.out.resize(bound);
        job.inSize = piece;
        ok = readFully(in.get(), job.in.data(), piece);
      }
      work.submit(job.hasChunk);
      offset += piece;
    } while (offset < file.size);
    // A byte left after size bytes means the file grew; a failed read counts the same.
    std::uint8_t extra = 0;
    if (ok && ::read(in.get(), &extra, 1) != 0) ok = false;
    if (!ok) {
      error = quoted(file.native) + ": the file changed while it was packed";
      return false;
    }
  }
  // Writes the jobs still in flight after the last file was read.
  while (!work.empty()) {
    if (!consume()) return false;
  }
  return output.finish(error);
}

}  // namespace

// With a null error, messages go to a local string. The temporary package is created only after
// the tree is listed and accepted, so a rejected tree leaves no file behind.
bool packFolder(std::u16string_view sourceFolder, std::u16string_view outputFile, std::string* error,
                const PackOptions& options) {
  std::string local;
  std::string& message = error != nullptr ? *error : local;
  message.clear();
  if (options.level < 0 || options.level > 12) {
    message = "the compression level must be 0 to 12";
    return false;
  }
  std::string source;
  std::string output;
  if (!win32::toNativePath(sourceFolder, source) || !win32::toNativePath(outputFile, output)) {
    message = "the path has no place on this machine";
    return false;
  }
  struct stat st {};
  // stat follows links, so the source folder itself may be reached through one, unlike anything
  // below it.
  if (::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    message = quoted(source) + ": not a folder";
    return false;
  }
  // Otherwise an earlier package at that path would be listed and packed as an entry.
  if (isInside(source, output)) {
    message = quoted(output) + ": the package would lie inside the folder it packs";
    return false;
  }
  std::vector<SourceFile> files;
  TreeLister lister(files, message);
  if (!lister.list(source, u"")) return false;
  OutputFile out;
  return out.create(output, message) && writePackage(files, out, options, message);
}

}  // namespace setup
