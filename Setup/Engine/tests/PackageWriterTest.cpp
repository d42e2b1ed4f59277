// packFolder: the bytes it writes, read here by a parser of our own with
// zlib itself, and the trees it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZorlaTesting/MachineFixture.h"
#include "PackageBytes.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageWriter.h"

namespace {

using setup::testing::sampleText;

class PackageWriterTest : public win32::testing::MachineFixture {
 public:  // for the cases' set-up functions
  void SetUp() override {
    MachineFixture::SetUp();
    src_ = root_ + "/src";
    makeDirs(src_);
  }

  void file(const std::string& relative, const std::string& content) {
    makeDirs(std::filesystem::path(src_ + "/" + relative).parent_path().string());
    writeFile(src_ + "/" + relative, content);
  }

  bool pack(std::string& message, const setup::PackOptions& options = {}) {
    return setup::packFolder(win32::widen(src_), win32::widen(out_), &message, options);
  }

  std::string src_;
  std::string out_ = "";
};

struct ParsedEntry {
  std::string path;
  int kind = 0;
  std::uint32_t size = 0;
  std::uint32_t value = 0;
  std::vector<std::size_t> chunks;  // inflated sizes
  std::string data;
};

// Reads a package as the format defines it, inflating with zlib's
// uncompress() into a buffer of 262144 bytes.
std::vector<ParsedEntry> parse(const std::string& bytes, std::string& problem) {
  std::size_t at = 0;
  const auto take = [&](std::size_t n) {
    if (at + n > bytes.size()) throw std::runtime_error("truncated");
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  };
  const auto u32 = [&] {
    const std::string s = take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return v;
  };
  std::vector<ParsedEntry> entries;
  try {
    if (take(12) != "Vorn Package") throw std::runtime_error("magic");
    const std::uint32_t values[3] = {u32(), u32(), u32()};
    const std::uint32_t bytes4 = u32();
    if (values[0] != 1 || values[1] != 0 || values[2] != 0 || bytes4 != 0) throw std::runtime_error("header");
    const std::uint32_t count = u32();
    for (std::uint32_t i = 0; i < count; ++i) {
      ParsedEntry e;
      const std::string l = take(2);
      const std::size_t length = static_cast<unsigned char>(l[0]) | (static_cast<unsigned char>(l[1]) << 8);
      const std::string name = take(2 * length);
      std::u16string wide;
      for (std::size_t k = 0; k < length; ++k) {
        wide += static_cast<char16_t>(static_cast<unsigned char>(name[2 * k]) |
                                      (static_cast<unsigned char>(name[2 * k + 1]) << 8));
      }
      e.path = win32::narrow(wide);
      e.kind = static_cast<signed char>(take(1)[0]);
      e.size = u32();
      e.value = u32();
      while (e.data.size() < e.size) {
        const std::uint32_t c = u32();
        if (c > 524288) throw std::runtime_error("chunk length");
        const std::string compressed = take(c);
        std::vector<Bytef> out(262144);
        uLongf produced = out.size();
        if (uncompress(out.data(), &produced, reinterpret_cast<const Bytef*>(compressed.data()), c) != Z_OK) {
          throw std::runtime_error("zlib refuses a chunk");
        }
        e.chunks.push_back(produced);
        e.data.append(reinterpret_cast<const char*>(out.data()), produced);
      }
      entries.push_back(std::move(e));
    }
    if (at != bytes.size()) throw std::runtime_error("bytes after the last entry");
  } catch (const std::exception& ex) {
    problem = ex.what();
  }
  return entries;
}

TEST_F(PackageWriterTest, WritesEachFoldersFilesBeforeItsSubfoldersInZlibChunks) {
  const std::string big = sampleText(600000, 9);
  file("z.txt", "last by name, first as a file of the top folder");
  file("a/x.txt", "x");
  file("a/b/y.txt", big);
  file("a/b/empty", "");
  file("c/w.txt", "w");
  out_ = root_ + "/out.qpk";
  std::string message;
  ASSERT_TRUE(pack(message)) << message;

  std::string problem;
  const std::vector<ParsedEntry> entries = parse(readFile(out_), problem);
  ASSERT_EQ(problem, "");
  std::vector<std::string> order;
  for (const ParsedEntry& e : entries) {
    order.push_back(e.path);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.value, 0u);
    std::string native = e.path;
    for (char& ch : native) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(e.data, readFile(src_ + "/" + native)) << e.path;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"z.txt", "a\\x.txt", "a\\b\\empty", "a\\b\\y.txt", "c\\w.txt"}));
  EXPECT_EQ(entries[3].chunks, (std::vector<std::size_t>{262144, 262144, 600000 - 2 * 262144}));
  EXPECT_EQ(entries[3].data, big);
  EXPECT_TRUE(entries[2].chunks.empty());
}

TEST_F(PackageWriterTest, ThreadsDoNotChangeTheBytes) {
  for (int i = 0; i < 12; ++i) file("d" + std::to_string(i % 3) + "/f" + std::to_string(i), sampleText(100000 * i, i));
  file("top", "t");
  std::string message;
  out_ = root_ + "/one.qpk";
  ASSERT_TRUE(pack(message, {6, 0})) << message;
  out_ = root_ + "/many.qpk";
  ASSERT_TRUE(pack(message, {6, 3})) << message;
  EXPECT_EQ(readFile(root_ + "/one.qpk"), readFile(root_ + "/many.qpk"));
}

TEST_F(PackageWriterTest, RefusesTreesThePackageCannotHold) {
  struct Case {
    const char* what;
    std::function<void(PackageWriterTest&)> make;
    std::string named;  // the path the message names, below src_
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"symbolic link",
       [](PackageWriterTest& t) {
         t.file("a.txt", "a");
         ASSERT_EQ(::symlink("a.txt", (t.src_ + "/link").c_str()), 0);
       },
       "/link", "a symbolic link"},
      {"special file",
       [](PackageWriterTest& t) {
         t.file("a.txt", "a");
         ASSERT_EQ(::mkfifo((t.src_ + "/pipe").c_str(), 0600), 0);
       },
       "/pipe", "not a regular file or folder"},
      {"folder holding only folders", [](PackageWriterTest& t) { t.file("only/deeper/f.txt", "f"); }, "/only",
       "holds no file of its own"},
      {"empty folder",
       [](PackageWriterTest& t) {
         t.file("a.txt", "a");
         makeDirs(t.src_ + "/empty");
       },
       "/empty", "holds no file of its own"},
      {"colon in a name", [](PackageWriterTest& t) { t.file("bad:name.txt", "b"); }, "/bad:name.txt",
       "drive letter or colon"},
      {"trailing dot", [](PackageWriterTest& t) { t.file("sub./f.txt", "f"); }, "/sub./f.txt",
       "ends with a dot or blank"},
      {"names differing in case",
       [](PackageWriterTest& t) {
         t.file("Read.me", "1");
         t.file("read.ME", "2");
       },
       "/Read.me", "differ only in letter case"},
      {"output inside the source",
       [](PackageWriterTest& t) {
         t.file("a.txt", "a");
         t.out_ = t.src_ + "/sub/../self.qpk";
         makeDirs(t.src_ + "/sub");
         t.file("sub/s.txt", "s");
       },
       "/sub/../self.qpk", "inside the folder it packs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(src_);
    makeDirs(src_);
    out_ = root_ + "/out.qpk";
    c.make(*this);
    std::string message;
    EXPECT_FALSE(pack(message));
    EXPECT_NE(message.find("\"" + src_ + c.named + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // No package and no temporary beside it.
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      EXPECT_EQ(e.path().extension().string().find(".qpk"), std::string::npos) << e.path();
      EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }
  std::string message;
  EXPECT_FALSE(pack(message, {13, 1}));
  EXPECT_EQ(message, "the compression level must be 0 to 12");
}

}  // namespace
