// Package files, against zlib in the same run:
// - unpacking a package (every file written to disk) against zlib's inflate
//   of the same chunks into memory alone;
// - packing (chunks compressed on every core) against zlib's compress2 of
//   the same chunks at the same level on one core.
// The payload, MIB MiB of log-like text with some incompressible blocks, is
// generated in a temporary folder and removed afterwards. Each side runs
// ROUNDS times; the best times and the throughput ratios (ours / zlib) are
// printed, and the peak memory of an unpack run as a separate process.
// The files go to the temporary folder (TMPDIR, else /tmp); on a busy or slow
// disk, TMPDIR=/dev/shm takes the disk out of the comparison.
//
//   package_bench [MIB] [ROUNDS]    (1024 MiB, 3 rounds; ZORLA_BENCH_MIB sets the size too)
//   package_bench --unpack PKG DEST (one unpack; used for the memory measurement)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "SetupEngine/PackageFile.h"
#include "SetupEngine/PackageReader.h"
#include "SetupEngine/PackageWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int Level = 6;
constexpr std::size_t ChunkSize = setup::PackageChunkSize;

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Lines as the services write them: time, level, component, message, ids.
std::string logText(std::size_t size, Random& random) {
  static const char* levels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
  static const char* sources[] = {"RecordingService", "MonitoringService", "StreamingService", "AdministrationService",
                                  "FederationService", "BackupService", "VxClient"};
  static const char* messages[] = {"camera connected", "stream started", "frame dropped", "session opened",
                                   "session closed", "retrying connection", "disk usage checked",
                                   "configuration saved", "user logged in", "timeout waiting for device"};
  std::string text;
  text.reserve(size + 200);
  char line[200];
  while (text.size() < size) {
    const int n = std::snprintf(line, sizeof line, "2024-%02u-%02u %02u:%02u:%02u.%03u [%s] %s: %s (camera %u, id %u)\n",
                                1 + random.below(12), 1 + random.below(28), random.below(24), random.below(60),
                                random.below(60), random.below(1000), levels[random.below(6)],
                                sources[random.below(7)], messages[random.below(10)], random.below(64),
                                random.below(1000000));
    text.append(line, static_cast<std::size_t>(n));
  }
  text.resize(size);
  return text;
}

std::string randomBytes(std::size_t size, Random& random) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t r = random.next();
    std::memcpy(&data[i], &r, 8);
  }
  return data;
}

// Writes the payload: log files, program files of random bytes and small
// files over six folders; returns the total size.
std::uint64_t makePayload(const fs::path& folder, std::uint64_t bytes) {
  static const char* folders[] = {"Server", "Server/log", "Server/bin", "Client", "Client/bin", "Client/lang"};
  for (const char* f : folders) fs::create_directories(folder / f);
  Random random{0x9E3779B97F4A7C15ull};
  const std::uint64_t large = std::max<std::uint64_t>(4096, std::min<std::uint64_t>(4u << 20, bytes / 24));
  std::uint64_t total = 0;
  for (unsigned i = 0; total < bytes; ++i) {
    const unsigned kind = i % 10;
    std::uint64_t size = kind == 8 ? 20000 : (kind == 9 ? large / 2 : large - random.below(static_cast<unsigned>(large / 4)));
    size = std::min(size, bytes - total);
    const std::string data = kind == 9 ? randomBytes(size, random) : logText(size, random);
    const fs::path file = folder / folders[i % 6] / ("file" + std::to_string(i) + (kind == 9 ? ".dll" : ".log"));
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    total += size;
  }
  return total;
}

// zlib's side of packing: every file in chunks, compress2 at the same level.
double zlibCompress(const fs::path& folder, std::uint64_t& compressed) {
  std::vector<Bytef> in(ChunkSize);
  std::vector<Bytef> out(compressBound(ChunkSize));
  compressed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream file(e.path(), std::ios::binary);
    for (;;) {
      file.read(reinterpret_cast<char*>(in.data()), ChunkSize);
      const auto n = static_cast<uLong>(file.gcount());
      if (n == 0) break;
      uLongf size = out.size();
      if (compress2(out.data(), &size, in.data(), n, Level) != Z_OK) std::abort();
      compressed += size;
    }
  }
  return seconds(start);
}

// zlib's side of unpacking: the package's chunks inflated into memory.
double zlibInflate(const std::string& package, std::uint64_t& inflated) {
  std::FILE* f = std::fopen(package.c_str(), "rb");
  if (f == nullptr) std::abort();
  const auto start = std::chrono::steady_clock::now();
  std::vector<Bytef> in(setup::PackageChunkLimit);
  std::vector<Bytef> out(ChunkSize);
  z_stream z{};
  inflateInit(&z);
  const auto u32 = [&] {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) std::abort();
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  };
  std::fseek(f, 28, SEEK_SET);
  const std::uint32_t count = u32();
  inflated = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char l[2];
    if (std::fread(l, 1, 2, f) != 2) std::abort();
    std::fseek(f, 2 * (l[0] | (l[1] << 8)) + 1, SEEK_CUR);  // name and kind (the writer's kind is 0)
    const std::uint32_t size = u32();
    u32();
    for (std::uint64_t done = 0; done < size;) {
      const std::uint32_t length = u32();
      if (std::fread(in.data(), 1, length, f) != length) std::abort();
      inflateReset(&z);
      z.next_in = in.data();
      z.avail_in = length;
      z.next_out = out.data();
      z.avail_out = ChunkSize;
      if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
      done += ChunkSize - z.avail_out;
    }
    inflated += size;
  }
  inflateEnd(&z);
  std::fclose(f);
  return seconds(start);
}

bool unpackOnce(const std::string& package, const std::string& folder, unsigned threads) {
  setup::PackageReader reader;
  reader.setThreads(threads);
  if (!reader.open(win32::widen(package)) || !reader.unpack(win32::widen(folder))) {
    std::fprintf(stderr, "unpack: %s\n", reader.error().message(win32::widen(package)).c_str());
    return false;
  }
  return true;
}

// The peak resident memory of one unpack in a process of its own, in KiB.
long unpackPeakMemory(const std::string& package, const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string self = win32::modulePath();
    ::execl(self.c_str(), self.c_str(), "--unpack", package.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (argc == 4 && std::strcmp(argv[1], "--unpack") == 0) return unpackOnce(argv[2], argv[3], cores) ? 0 : 1;
  const char* sizeText = argc > 1 ? argv[1] : std::getenv("ZORLA_BENCH_MIB");
  const long long sizeMib = sizeText != nullptr ? std::atoll(sizeText) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (sizeMib <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: package_bench [MIB] [ROUNDS]\n");
    return 2;
  }
  std::string tmpl = (fs::temp_directory_path() / "package-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  ::setenv("ZORLA_MACHINE", (root / "machine").c_str(), 1);
  win32::resetMachine();

  auto start = std::chrono::steady_clock::now();
  const std::uint64_t total = makePayload(root / "src", static_cast<std::uint64_t>(sizeMib) << 20);
  std::printf("payload: %.0f MiB in %.1f s, in %s\n", mib(total), seconds(start), root.c_str());
  std::fflush(stdout);
  const std::string package = (root / "Bench.qpk").string();
  const std::string dest = (root / "dest").string();

  double bestPack = 1e9, bestPackOne = 1e9, bestCompress = 1e9, bestUnpack = 1e9, bestUnpackOne = 1e9,
         bestInflate = 1e9;
  std::uint64_t zlibCompressed = 0;
  std::uint64_t inflated = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string error;
    start = std::chrono::steady_clock::now();
    if (!setup::packFolder(win32::widen((root / "src").string()), win32::widen(package), &error, {Level, 0})) {
      std::fprintf(stderr, "pack: %s\n", error.c_str());
      return 1;
    }
    const double packOne = seconds(start);
    start = std::chrono::steady_clock::now();
    if (!setup::packFolder(win32::widen((root / "src").string()), win32::widen(package), &error, {Level})) {
      std::fprintf(stderr, "pack: %s\n", error.c_str());
      return 1;
    }
    const double pack = seconds(start);
    const double compress = zlibCompress(root / "src", zlibCompressed);

    double unpack = 0;
    double unpackOne = 0;
    for (const unsigned threads : {cores, 0u}) {
      fs::remove_all(dest);
      fs::create_directories(dest);
      start = std::chrono::steady_clock::now();
      if (!unpackOnce(package, dest + "/Bench", threads)) return 1;
      (threads == 0 ? unpackOne : unpack) = seconds(start);
    }
    const double inflate = zlibInflate(package, inflated);
    if (inflated != total) return 1;
    std::printf("round %d: pack %.3f s (one thread %.3f s), compress2 %.3f s; unpack %.3f s (one thread %.3f s), "
                "zlib inflate %.3f s\n",
                round + 1, pack, packOne, compress, unpack, unpackOne, inflate);
    std::fflush(stdout);
    bestPack = std::min(bestPack, pack);
    bestPackOne = std::min(bestPackOne, packOne);
    bestCompress = std::min(bestCompress, compress);
    bestUnpack = std::min(bestUnpack, unpack);
    bestUnpackOne = std::min(bestUnpackOne, unpackOne);
    bestInflate = std::min(bestInflate, inflate);
  }
  const std::uint64_t packageSize = fs::file_size(package);
  std::printf("package: %.1f MiB (%.1f%% of the payload; zlib level %d: %.1f MiB)\n", mib(packageSize),
              100.0 * static_cast<double>(packageSize) / static_cast<double>(total), Level, mib(zlibCompressed));
  std::printf("pack:   %.0f MiB/s on %u threads, %.0f MiB/s on one; compress2 %.0f MiB/s; ratio %.2f (one thread %.2f)\n",
              mib(total) / bestPack, cores, mib(total) / bestPackOne, mib(total) / bestCompress,
              bestCompress / bestPack, bestCompress / bestPackOne);
  std::printf("unpack: %.0f MiB/s with %u inflating threads, %.0f MiB/s on one, files written; "
              "zlib inflate into memory %.0f MiB/s; ratio %.2f (one thread %.2f)\n",
              mib(total) / bestUnpack, cores, mib(total) / bestUnpackOne, mib(total) / bestInflate,
              bestInflate / bestUnpack, bestInflate / bestUnpackOne);

  fs::remove_all(dest);
  fs::create_directories(dest);
  const long peak = unpackPeakMemory(package, dest + "/Bench");
  std::printf("unpack peak memory (separate process): %.1f MiB\n", peak < 0 ? -1.0 : peak / 1024.0);
  fs::remove_all(root);
  return peak < 0 ? 1 : 0;
}
