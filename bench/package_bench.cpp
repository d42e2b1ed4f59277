// Package files, against zlib in the same run:
// - unpacking a package (every file written to disk) against zlib's inflate
//   of the same chunks into memory alone;
// - packing (chunks compressed on every core) against zlib's compress2 of
//   the same chunks at the same level on one core.
// The payload, MIB MiB of log-like text with some incompressible blocks, is
// generated in a temporary folder and removed afterwards. Each side runs
// ROUNDS times; the best times and the throughput ratios (ours / zlib) are
// printed, by elapsed time and, for one thread against one, by processor time
// (which a busy machine disturbs less), and the peak memory of an unpack run
// as a separate process.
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

// Processor time of the whole process so far (all threads, user and system).
double processorSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto add = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return add(usage.ru_utime) + add(usage.ru_stime);
}

// Elapsed and processor time of one run. On a busy machine the processor
// time says more about the work done than the elapsed time does.
struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
  void keepBest(const Timing& t) {
    wall = std::min(wall, t.wall);
    cpu = std::min(cpu, t.cpu);
  }
};

template <class F>
Timing timed(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = processorSeconds();
  run();
  return {seconds(start), processorSeconds() - cpu};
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
void zlibCompress(const fs::path& folder, std::uint64_t& compressed) {
  std::vector<Bytef> in(ChunkSize);
  std::vector<Bytef> out(compressBound(ChunkSize));
  compressed = 0;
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
}

// zlib's side of unpacking: the package's chunks inflated into memory.
void zlibInflate(const std::string& package, std::uint64_t& inflated) {
  std::FILE* f = std::fopen(package.c_str(), "rb");
  if (f == nullptr) std::abort();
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

  Timing pack, packOne, compress, unpack, unpackOne, inflate;
  std::uint64_t zlibCompressed = 0;
  std::uint64_t inflated = 0;
  bool ok = true;
  const auto packWith = [&](unsigned threads) {
    std::string error;
    if (!setup::packFolder(win32::widen((root / "src").string()), win32::widen(package), &error, {Level, threads})) {
      std::fprintf(stderr, "pack: %s\n", error.c_str());
      ok = false;
    }
  };
  const auto unpackWith = [&](unsigned threads) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    return timed([&] { ok = ok && unpackOnce(package, dest + "/Bench", threads); });
  };
  for (int round = 0; round < rounds && ok; ++round) {
    const Timing p1 = timed([&] { packWith(0); });
    const Timing p = timed([&] { packWith(cores); });
    const Timing c = timed([&] { zlibCompress(root / "src", zlibCompressed); });
    const Timing u = unpackWith(cores);
    const Timing u1 = unpackWith(0);
    const Timing i = timed([&] { zlibInflate(package, inflated); });
    if (!ok || inflated != total) return 1;
    std::printf("round %d: pack %.2f s (cpu %.2f s), one thread %.2f s, compress2 %.2f s; "
                "unpack %.2f s (cpu %.2f s), one thread %.2f s (cpu %.2f s), zlib inflate %.2f s (cpu %.2f s)\n",
                round + 1, p.wall, p.cpu, p1.wall, c.wall, u.wall, u.cpu, u1.wall, u1.cpu, i.wall, i.cpu);
    std::fflush(stdout);
    pack.keepBest(p);
    packOne.keepBest(p1);
    compress.keepBest(c);
    unpack.keepBest(u);
    unpackOne.keepBest(u1);
    inflate.keepBest(i);
  }
  const std::uint64_t packageSize = fs::file_size(package);
  const double m = mib(total);
  std::printf("package: %.1f MiB (%.1f%% of the payload; zlib level %d: %.1f MiB)\n", mib(packageSize),
              100.0 * static_cast<double>(packageSize) / static_cast<double>(total), Level, mib(zlibCompressed));
  std::printf("pack:   %.0f MiB/s on %u threads, %.0f MiB/s on one; compress2 on one %.0f MiB/s; "
              "ratio %.2f (one thread %.2f; processor time %.2f)\n",
              m / pack.wall, cores, m / packOne.wall, m / compress.wall, compress.wall / pack.wall,
              compress.wall / packOne.wall, compress.cpu / packOne.cpu);
  std::printf("unpack: %.0f MiB/s with %u inflating threads, %.0f MiB/s on one, files written; "
              "zlib inflate into memory %.0f MiB/s; ratio %.2f (one thread %.2f; processor time %.2f)\n",
              m / unpack.wall, cores, m / unpackOne.wall, m / inflate.wall, inflate.wall / unpack.wall,
              inflate.wall / unpackOne.wall, inflate.cpu / unpackOne.cpu);

  fs::remove_all(dest);
  fs::create_directories(dest);
  const long peak = unpackPeakMemory(package, dest + "/Bench");
  std::printf("unpack peak memory (separate process): %.1f MiB\n", peak < 0 ? -1.0 : peak / 1024.0);
  fs::remove_all(root);
  return peak < 0 ? 1 : 0;
}
