// Writes the payload of a product of real size into a folder: FILES files
// holding MIB MiB in all, for scripts/large-sample and bench/setup_bench.
//
//   large_payload OUT_DIR [MIB] [FILES] [SEED]     (1024 MiB, 10,000 files, seed 1)
//
// The mix is that of an installed suite: the sizes are spread log-normally
// (most files a few kilobytes, a handful of tens of megabytes, none below a
// few hundred bytes), and about half of the bytes compress the way programs
// and data files do (words of a small vocabulary, skewed toward the common
// ones, with stretches of noise), the rest not at all (media, archives).
// Files lie in two trees, Server and Client, with a few dozen folders each
// and two levels deep. The same arguments always give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MinSize = 300;
constexpr std::int64_t MaxSize = 48ll << 20;
constexpr std::size_t PoolSize = 8u << 20;

// Text that deflates to about a third of its size, like program code and
// data files: words from a vocabulary of 4096, the common ones far more
// often, and now and then a run of random bytes.
std::vector<char> compressiblePool(std::mt19937_64& random) {
  std::vector<std::string> words(4096);
  for (auto& w : words) {
    const std::size_t length = 2 + random() % 11;
    for (std::size_t i = 0; i < length; ++i) w += static_cast<char>(random() % 256);
  }
  std::vector<char> pool;
  pool.reserve(PoolSize + 64);
  std::geometric_distribution<int> pick(0.004);
  while (pool.size() < PoolSize) {
    if (random() % 16 == 0) {
      for (int i = 0; i < 8; ++i) pool.push_back(static_cast<char>(random()));
    } else {
      const std::string& w = words[static_cast<std::size_t>(pick(random)) % words.size()];
      pool.insert(pool.end(), w.begin(), w.end());
    }
  }
  pool.resize(PoolSize);
  return pool;
}

// File sizes adding up to exactly total bytes.
std::vector<std::int64_t> fileSizes(std::mt19937_64& random, int files, std::int64_t total) {
  const double mean = static_cast<double>(total) / files;
  const double sigma = 2.2;
  std::normal_distribution<double> logSize(std::log(mean) - sigma * sigma / 2, sigma);
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(files));
  for (auto& s : sizes) s = std::clamp<std::int64_t>(std::llround(std::exp(logSize(random))), MinSize, MaxSize);
  // Scaled to the total, then what rounding left over goes to the largest.
  for (int pass = 0; pass < 4; ++pass) {
    std::int64_t sum = 0;
    for (auto s : sizes) sum += s;
    const double factor = static_cast<double>(total) / static_cast<double>(sum);
    for (auto& s : sizes) s = std::clamp<std::int64_t>(std::llround(static_cast<double>(s) * factor), MinSize, MaxSize);
  }
  std::int64_t sum = 0;
  for (auto s : sizes) sum += s;
  auto largest = std::max_element(sizes.begin(), sizes.end());
  *largest = std::max<std::int64_t>(MinSize, *largest + (total - sum));
  return sizes;
}

const char* const Extensions[2][4] = {{".dll", ".exe", ".dat", ".xml"}, {".jpg", ".pak", ".mp4", ".cab"}};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: large_payload OUT_DIR [MIB] [FILES] [SEED]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::int64_t mib = argc > 2 ? std::atoll(argv[2]) : 1024;
  const int files = argc > 3 ? std::atoi(argv[3]) : 10000;
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
  if (mib <= 0 || files <= 0 || mib * (1 << 20) < files * MinSize) {
    std::fprintf(stderr, "large_payload: %lld MiB cannot hold %d files of at least %lld bytes\n",
                 static_cast<long long>(mib), files, static_cast<long long>(MinSize));
    return 2;
  }
  std::mt19937_64 random(seed);
  const std::vector<char> pool = compressiblePool(random);
  std::vector<std::int64_t> sizes = fileSizes(random, files, mib << 20);

  // Half of the bytes compressible: the largest files first, each to the
  // side that has fewer bytes so far.
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<bool> compressible(sizes.size());
  std::int64_t bytes[2] = {0, 0};
  for (std::size_t i : order) {
    const bool c = bytes[1] <= bytes[0];
    compressible[i] = c;
    bytes[c ? 1 : 0] += sizes[i];
  }

  std::vector<char> buffer(1 << 20);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const char* tree = i % 3 == 0 ? "Client" : "Server";
    const fs::path folder = out / tree / ("module" + std::to_string(i % 37)) / ("part" + std::to_string(i % 5));
    fs::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "file%05zu%s", i, Extensions[compressible[i] ? 0 : 1][random() % 4]);
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    for (std::int64_t left = sizes[i]; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, buffer.size()));
      if (compressible[i]) {
        std::size_t at = random() % (pool.size() - n + 1);
        std::memcpy(buffer.data(), pool.data() + at, n);
      } else {
        for (std::size_t j = 0; j < n; j += 8) {
          const std::uint64_t r = random();
          std::memcpy(buffer.data() + j, &r, std::min<std::size_t>(8, n - j));
        }
      }
      file.write(buffer.data(), static_cast<std::streamsize>(n));
      left -= static_cast<std::int64_t>(n);
    }
    if (!file) {
      std::fprintf(stderr, "large_payload: cannot write %s\n", (folder / name).c_str());
      return 1;
    }
  }
  std::printf("large_payload: %d files, %lld MiB (%lld bytes compressible, %lld not) in %s\n", files,
              static_cast<long long>(mib), static_cast<long long>(bytes[1]), static_cast<long long>(bytes[0]),
              out.c_str());
  return 0;
}
