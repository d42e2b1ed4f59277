// Reading a package file. Entry i+1 starts where entry i's chunks end, and
// how many chunks an entry has depends on what each inflates to, so the
// layout is known exactly only by inflating everything. The reader therefore
// takes two passes:
//
// 1. A walk that inflates nothing: it reads every entry's header and checks
//    its name, and skips each chunk by its length, counting the chunk as
//    PackageChunkSize bytes, or the rest of the entry for the last one. That
//    is how every writer cuts its data, and if this walk reaches the end
//    cleanly the layout is, in practice, known. If it does not, the package
//    is either damaged or cut differently, and a second walk that inflates
//    every chunk (writing nothing) decides which.
// 2. The unpack, which inflates on worker threads ahead of the writing and
//    checks that each chunk inflates to what the first walk counted. If one
//    inflates to less (a package cut differently whose first walk happened
//    to end cleanly), what follows is walked again by inflating, writing
//    nothing, before the unpack goes on one chunk at a time.
//
// So every name is checked before a file is written; damaged data found
// during the unpack fails it with the files completed before it left whole.
#include "SetupEngine/PackageReader.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "Deflate.h"
#include "OrderedWork.h"
#include "PackageInput.h"
#include "PackageNames.h"
#include "PackageOutput.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Win32Error.h"

namespace setup {

using detail::InflateResult;

namespace {

constexpr std::uint64_t HeaderSize = 32;

struct EntryHeader {
  std::u16string path;
  int kind = 0;
  std::uint32_t size = 0;
  std::uint32_t value = 0;
};

// One chunk on its way from the package to the file, or an empty file.
struct ChunkJob {
  bool begins = false;    // the entry's first job: its file is started
  bool ends = false;      // the entry's last job as the first walk counted: the file is put in place
  bool hasChunk = false;  // false for an empty file
  std::uint32_t entryIndex = 0;
  EntryHeader entry;      // set on the first job of an entry
  std::vector<std::uint8_t> in;
  std::size_t inSize = 0;
  std::vector<std::uint8_t> out;
  std::size_t produced = 0;
  InflateResult result = InflateResult::Ok;
  std::uint32_t expected = 0;    // what the first walk counted for this chunk
  std::uint64_t endOffset = 0;   // where the chunk ends in the package
};

std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

struct PackageReader::Impl {
  detail::PackageInput input;
  std::u16string path;
  bool opened = false;
  PackageHeader header;
  PackageError error;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  Progress progress;
  // Length of the package folder's Windows path and a separator, when
  // unpacking: every file's full path must fit the Windows limit.
  std::size_t pathPrefix = 0;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  bool checking = false;  // a walk that only checks before writing: no progress
  detail::Inflater inflater;
  std::vector<std::uint8_t> nameBytes;
  std::vector<std::uint8_t> inBuffer;
  std::vector<std::uint8_t> outBuffer;

  bool fail(std::u16string_view entry, std::string reason) {
    error.entry.assign(entry);
    error.reason = std::move(reason);
    return false;
  }

  bool truncated(std::u16string_view entry) {
    if (input.readError() != 0) return fail(entry, "read error " + number(input.readError()));
    return fail(entry, entry.empty() ? "the package ends early (truncated)"
                                     : "the package ends inside this entry (truncated)");
  }

  bool readHeader();
  bool readEntry(std::uint32_t index, EntryHeader& e);
  bool readChunkLength(const EntryHeader& e, std::uint32_t& length);
  bool checkChunk(const EntryHeader& e, InflateResult result, std::size_t produced, std::uint64_t remaining);
  bool emit(detail::PackageOutput* out, const EntryHeader& e, const std::uint8_t* data, std::size_t size);
  bool walkWithoutInflating();
  bool readChunks(const EntryHeader& e, std::uint64_t remaining, detail::PackageOutput* out, PackageEntry* listed);
  bool readEntries(std::uint32_t first, detail::PackageOutput* out, std::vector<PackageEntry>* listed);
  struct AheadWriter;
  struct AheadReader;
  bool unpackAhead(detail::PackageOutput* out);
  bool goOnExactly(const EntryHeader& e, std::uint32_t index, std::uint64_t remaining, std::uint64_t offset,
                   detail::PackageOutput* out);
  bool run(std::u16string_view packageFolder, bool write);
};

bool PackageReader::Impl::readHeader() {
  char magic[12];
  if (!input.seek(0) || !input.read(magic, sizeof magic)) return truncated(u"");
  if (std::memcmp(magic, PackageMagic.data(), sizeof magic) != 0) {
    return fail(u"", "not a package file: it does not begin with \"Vorn Package\"");
  }
  for (std::uint32_t& v : header.values) {
    if (!input.readU32(v)) return truncated(u"");
  }
  if (!input.readU8(header.byte) || !input.read(header.bytes.data(), header.bytes.size()) ||
      !input.readU32(header.entryCount)) {
    return truncated(u"");
  }
  return true;
}

bool PackageReader::Impl::readEntry(std::uint32_t index, EntryHeader& e) {
  e = EntryHeader{};
  std::uint16_t length = 0;
  if (!input.readU16(length)) {
    if (input.readError() != 0) return truncated(u"");
    return fail(u"", "the package ends before entry " + number(index + 1) + " of " + number(header.entryCount) +
                         " (truncated)");
  }
  nameBytes.resize(2u * length);
  if (!input.read(nameBytes.data(), nameBytes.size())) return truncated(u"");
  e.path.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    e.path[i] = static_cast<char16_t>(nameBytes[2 * i] | (nameBytes[2 * i + 1] << 8));
  }
  std::uint8_t kind = 0;
  if (!input.readU8(kind)) return truncated(e.path);
  e.kind = static_cast<std::int8_t>(kind);
  if (e.kind == PackageKindNoData) return true;  // its name is never used
  if (e.kind != 0 && e.kind != 1) return fail(e.path, "entry kind " + std::to_string(e.kind) + " is not -1, 0 or 1");
  if (!input.readU32(e.size) || !input.readU32(e.value)) return truncated(e.path);
  const std::string reason = detail::checkEntryPath(e.path);
  if (!reason.empty()) return fail(e.path, "invalid name: " + reason);
  if (pathPrefix > 0 && pathPrefix + e.path.size() > PackagePathLimit) {
    return fail(e.path, "the unpacked file's path would be longer than 259 characters");
  }
  return true;
}

bool PackageReader::Impl::readChunkLength(const EntryHeader& e, std::uint32_t& length) {
  if (!input.readU32(length)) return truncated(e.path);
  if (length > PackageChunkLimit) {
    return fail(e.path, "a chunk of " + number(length) + " compressed bytes (at most 524288 are allowed)");
  }
  if (length > input.left()) return truncated(e.path);
  return true;
}

bool PackageReader::Impl::checkChunk(const EntryHeader& e, InflateResult result, std::size_t produced,
                                     std::uint64_t remaining) {
  if (result == InflateResult::Damaged) return fail(e.path, "a chunk does not inflate (damaged data)");
  if (result == InflateResult::TooLarge) return fail(e.path, "a chunk inflates to more than 262144 bytes");
  if (produced > remaining) {
    return fail(e.path, "the chunks inflate to more than the entry's size of " + number(e.size) + " bytes");
  }
  return true;
}

bool PackageReader::Impl::emit(detail::PackageOutput* out, const EntryHeader& e, const std::uint8_t* data,
                               std::size_t size) {
  std::string reason;
  if (out != nullptr && !out->write(data, size, reason)) return fail(e.path, reason);
  if (checking) return true;
  done += size;
  if (progress) progress(done, total);
  return true;
}

bool PackageReader::Impl::walkWithoutInflating() {
  if (!input.seek(HeaderSize)) return truncated(u"");
  total = 0;
  EntryHeader e;
  for (std::uint32_t i = 0; i < header.entryCount; ++i) {
    if (!readEntry(i, e)) return false;
    if (e.kind == PackageKindNoData) continue;
    for (std::uint64_t remaining = e.size; remaining > 0;) {
      std::uint32_t length = 0;
      if (!readChunkLength(e, length)) return false;
      if (!input.skip(length)) return truncated(e.path);
      remaining -= std::min<std::uint64_t>(PackageChunkSize, remaining);
    }
    total += e.size;
  }
  return true;
}

bool PackageReader::Impl::readChunks(const EntryHeader& e, std::uint64_t remaining, detail::PackageOutput* out,
                                     PackageEntry* listed) {
  outBuffer.resize(PackageChunkSize);
  while (remaining > 0) {
    std::uint32_t length = 0;
    if (!readChunkLength(e, length)) return false;
    if (inBuffer.size() < length || inBuffer.empty()) inBuffer.resize(std::max<std::size_t>(length, PackageChunkSize));
    if (!input.read(inBuffer.data(), length)) return truncated(e.path);
    std::size_t produced = 0;
    const InflateResult result = inflater.inflate(inBuffer.data(), length, outBuffer.data(), PackageChunkSize, produced);
    if (!checkChunk(e, result, produced, remaining)) return false;
    if (!emit(out, e, outBuffer.data(), produced)) return false;
    remaining -= produced;
    if (listed != nullptr) {
      ++listed->chunks;
      listed->compressedSize += 4u + length;
    }
  }
  return true;
}

bool PackageReader::Impl::readEntries(std::uint32_t first, detail::PackageOutput* out,
                                      std::vector<PackageEntry>* listed) {
  EntryHeader e;
  std::string reason;
  for (std::uint32_t i = first; i < header.entryCount; ++i) {
    if (!readEntry(i, e)) return false;
    PackageEntry* item = nullptr;
    if (listed != nullptr) {
      listed->push_back(PackageEntry{e.path, e.kind, e.size, e.value, 0, 0});
      item = &listed->back();
    }
    if (e.kind == PackageKindNoData) continue;
    if (out != nullptr && !out->begin(e.path, reason)) return fail(e.path, reason);
    if (!readChunks(e, e.size, out, item)) return false;
    if (out != nullptr && !out->commit(reason)) return fail(e.path, reason);
    if (out == nullptr) total += e.size;
  }
  return true;
}

bool PackageReader::Impl::goOnExactly(const EntryHeader& e, std::uint32_t index, std::uint64_t remaining,
                                      std::uint64_t offset, detail::PackageOutput* out) {
  // The rest of the package is checked before anything more is written.
  const std::uint64_t totalBefore = total;
  checking = out != nullptr;
  const bool checked = input.seek(offset) && readChunks(e, remaining, nullptr, nullptr) &&
                       readEntries(index + 1, nullptr, nullptr);
  checking = false;
  total = totalBefore;
  if (!checked) {
    if (error.reason.empty()) truncated(e.path);
    return false;
  }
  if (out == nullptr) return true;
  std::string reason;
  if (!input.seek(offset)) return truncated(e.path);
  if (!readChunks(e, remaining, out, nullptr)) return false;
  if (!out->commit(reason)) return fail(e.path, reason);
  return readEntries(index + 1, out, nullptr);
}

// The writing side of unpackAhead: takes the inflated chunks in the order
// they were read, checks each against what the first walk counted and
// writes it. A chunk that inflates to another size than counted stops the
// fast path where it lies (deviated), so that goOnExactly takes over there.
struct PackageReader::Impl::AheadWriter {
  AheadWriter(Impl& r, detail::OrderedWork<ChunkJob>& w, detail::PackageOutput* o) : reader(r), work(w), out(o) {}

  Impl& reader;
  detail::OrderedWork<ChunkJob>& work;
  detail::PackageOutput* out;
  EntryHeader current;  // the entry being written
  std::uint32_t currentIndex = 0;
  std::uint64_t written = 0;  // of current
  bool deviated = false;
  std::uint64_t deviationOffset = 0;
  std::string reason;

  // Writes the oldest job; false on a failure (reported) or a deviation.
  bool consume() {
    ChunkJob& job = work.front();
    if (job.begins && !beginEntry(job)) return false;
    if (job.hasChunk) {
      if (!reader.checkChunk(current, job.result, job.produced, current.size - written)) return false;
      if (!reader.emit(out, current, job.out.data(), job.produced)) return false;
      written += job.produced;
      if (job.produced != job.expected) {
        deviated = true;
        deviationOffset = job.endOffset;
        work.pop();
        return false;
      }
    }
    if (job.ends && out != nullptr && !out->commit(reason)) return reader.fail(current.path, reason);
    work.pop();
    return true;
  }

  bool beginEntry(ChunkJob& job) {
    current = std::move(job.entry);
    currentIndex = job.entryIndex;
    written = 0;
    if (out != nullptr && !out->begin(current.path, reason)) return reader.fail(current.path, reason);
    return true;
  }
};

// The reading side of unpackAhead, ahead of the writing by up to the ring's
// size: each call queues the next chunk (or an empty entry) for inflating.
struct PackageReader::Impl::AheadReader {
  AheadReader(Impl& r, detail::OrderedWork<ChunkJob>& w) : reader(r), work(w) {}

  Impl& reader;
  detail::OrderedWork<ChunkJob>& work;
  EntryHeader entry;
  std::uint32_t index = 0;  // of the entry being read
  bool inEntry = false;
  bool begins = false;      // the next chunk is the entry's first
  std::uint64_t remaining = 0;

  bool done() const { return index >= reader.header.entryCount; }

  // False when the package cannot be read on (the error is set).
  bool queueNext() {
    if (!inEntry) return startEntry();
    return queueChunk();
  }

  bool startEntry() {
    if (!reader.readEntry(index, entry)) return false;
    if (entry.kind == PackageKindNoData) {
      ++index;
      return true;
    }
    if (entry.size == 0) {
      ChunkJob& job = work.next();
      job.begins = job.ends = true;
      job.hasChunk = false;
      job.entry = entry;
      job.entryIndex = index++;
      work.submit(false);
      return true;
    }
    inEntry = begins = true;
    remaining = entry.size;
    return queueChunk();
  }

  bool queueChunk() {
    std::uint32_t length = 0;
    if (!reader.readChunkLength(entry, length)) return false;
    ChunkJob& job = work.next();
    if (job.in.size() < length || job.in.empty()) job.in.resize(std::max<std::size_t>(length, PackageChunkSize));
    if (job.out.size() < PackageChunkSize) job.out.resize(PackageChunkSize);
    if (!reader.input.read(job.in.data(), length)) {
      reader.truncated(entry.path);
      return false;
    }
    job.inSize = length;
    job.hasChunk = true;
    job.begins = begins;
    begins = false;
    if (job.begins) {
      job.entry = entry;
      job.entryIndex = index;
    }
    job.expected = static_cast<std::uint32_t>(std::min<std::uint64_t>(PackageChunkSize, remaining));
    remaining -= job.expected;
    job.ends = remaining == 0;
    job.endOffset = reader.input.position();
    work.submit(true);
    if (remaining == 0) {
      inEntry = false;
      ++index;
    }
    return true;
  }
};

// Unpacks with the inflating on worker threads: the reading side queues
// chunks ahead, the writing side takes them back in order. Used when the
// first walk found the package whole, so every chunk's size is known.
bool PackageReader::Impl::unpackAhead(detail::PackageOutput* out) {
  if (!input.seek(HeaderSize)) return truncated(u"");
  std::vector<detail::Inflater> inflaters(std::max(1u, threads));
  detail::OrderedWork<ChunkJob> work(threads, threads == 0 ? 1 : 2 * threads + 2,
                                     [&inflaters](ChunkJob& job, unsigned worker) {
                                       job.result = inflaters[worker].inflate(job.in.data(), job.inSize,
                                                                              job.out.data(), PackageChunkSize,
                                                                              job.produced);
                                     });
  AheadWriter writer(*this, work, out);
  AheadReader reading(*this, work);
  bool readFailed = false;
  while (!reading.done()) {
    if (work.full() && !writer.consume()) break;
    if (!reading.queueNext()) {
      readFailed = true;
      break;
    }
  }
  // A read failure here means the file changed since the first walk; what
  // was read before it is still written, so that the failure is reported
  // where it lies.
  PackageError readError;
  if (readFailed) {
    readError = error;
    error = PackageError{};
  }
  if (!writer.deviated && error.reason.empty()) {
    while (!work.empty()) {
      if (!writer.consume()) break;
    }
  }
  work.drain();
  if (writer.deviated)
    return goOnExactly(writer.current, writer.currentIndex, writer.current.size - writer.written,
                       writer.deviationOffset, out);
  if (!error.reason.empty()) return false;
  if (readFailed) {
    error = readError;
    return false;
  }
  return true;
}

bool PackageReader::Impl::run(std::u16string_view packageFolder, bool write) {
  if (!opened) return fail(u"", "no package is open");
  error = PackageError{};
  pathPrefix = write ? packageFolder.size() + 1 : 0;
  done = 0;
  bool ahead = walkWithoutInflating();
  if (!ahead) {
    // Damaged, or cut differently from the way the first walk counts:
    // inflating tells which.
    error = PackageError{};
    total = 0;
    if (!input.seek(HeaderSize)) return truncated(u"");
    checking = write;
    const bool checked = readEntries(0, nullptr, nullptr);
    checking = false;
    if (!checked) return false;
    if (!write) return true;
  }
  detail::PackageOutput output;
  detail::PackageOutput* out = nullptr;
  if (write) {
    std::string reason;
    if (!output.open(packageFolder, reason)) return fail(u"", reason);
    out = &output;
  }
  bool ok = false;
  if (ahead) {
    ok = unpackAhead(out);
  } else {
    ok = input.seek(HeaderSize) && readEntries(0, out, nullptr);
  }
  if (!ok) {
    output.discard();
    if (error.reason.empty()) truncated(u"");
  }
  return ok;
}

PackageReader::PackageReader() : impl_(std::make_unique<Impl>()) {}
PackageReader::~PackageReader() = default;

bool PackageReader::open(std::u16string_view packagePath) {
  Impl& d = *impl_;
  d.error = PackageError{};
  d.path.assign(packagePath);
  d.opened = false;
  d.header = PackageHeader{};
  if (!d.input.open(packagePath)) {
    const win32::DWORD code = win32::getLastError();
    if (code == win32::ERROR_FILE_NOT_FOUND || code == win32::ERROR_PATH_NOT_FOUND) {
      return d.fail(u"", "cannot open the package file: it does not exist");
    }
    if (code == win32::ERROR_SHARING_VIOLATION) return d.fail(u"", "cannot open the package file: it is in use");
    if (code == win32::ERROR_ACCESS_DENIED) {
      // Windows answers a folder with the same code as a file we may not read.
      return d.fail(u"", win32::isFolder(packagePath) ? "cannot open the package file: it is a folder"
                                                      : "cannot open the package file: access is denied");
    }
    return d.fail(u"", "cannot open the package file (error " + number(code) + ")");
  }
  if (!d.readHeader()) return false;
  d.opened = true;
  return true;
}

const PackageHeader& PackageReader::header() const { return impl_->header; }
void PackageReader::setThreads(unsigned threads) { impl_->threads = threads; }
void PackageReader::setProgress(Progress progress) { impl_->progress = std::move(progress); }
bool PackageReader::verify() { return impl_->run(u"", false); }
bool PackageReader::unpack(std::u16string_view packageFolder) { return impl_->run(packageFolder, true); }
const PackageError& PackageReader::error() const { return impl_->error; }

bool PackageReader::list(std::vector<PackageEntry>& entries) {
  Impl& d = *impl_;
  entries.clear();
  if (!d.opened) return d.fail(u"", "no package is open");
  d.error = PackageError{};
  d.pathPrefix = 0;
  d.total = d.done = 0;
  if (!d.input.seek(HeaderSize)) return d.truncated(u"");
  return d.readEntries(0, nullptr, &entries);
}

}  // namespace setup
