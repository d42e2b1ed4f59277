// The qpk tool as a program: its commands, outputs and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "PackageBytes.h"
#include "ZorlaTesting/ToolFixture.h"

namespace {

using setup::testing::PackageBytes;
using setup::testing::treeOf;
using Tree = std::map<std::string, std::string>;

class QpkToolTest : public win32::testing::ToolFixture {
 protected:
  win32::testing::ToolRun qpk(const std::vector<std::string>& args) { return run(QPK_TOOL, args); }
};

TEST_F(QpkToolTest, PacksListsVerifiesAndUnpacks) {
  makeDirs(root_ + "/src/sub");
  writeFile(root_ + "/src/top.txt", "top");
  writeFile(root_ + "/src/sub/a b.txt", std::string(300000, 'a'));
  const std::string pkg = root_ + "/Demo.qpk";

  auto r = qpk({"pack", "--level", "9", "--threads", "2", root_ + "/src", pkg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  r = qpk({"list", pkg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "KIND         SIZE   CHUNKS  PATH\n"
            "   0            3        1  top.txt\n"
            "   0       300000        2  sub\\a b.txt\n");

  r = qpk({"list", "--json", pkg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("\"entries\"")),
            "{\"package\":\"" + pkg + "\",\"header\":{\"values\":[1,0,0],\"byte\":0,\"bytes\":[0,0,0],"
            "\"entryCount\":2},");
  EXPECT_NE(r.out.find("{\"path\":\"sub\\\\a b.txt\",\"kind\":0,\"size\":300000,\"value\":0,\"chunks\":2,"
                       "\"compressedSize\":"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.back(), '\n');

  r = qpk({"verify", pkg});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  makeDirs(root_ + "/dest");
  r = qpk({"unpack", "--progress", pkg, root_ + "/dest"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no bar when standard error is not a terminal
  EXPECT_EQ(treeOf(root_ + "/dest"), (Tree{{"Demo", "<dir>"},
                                           {"Demo/top.txt", "top"},
                                           {"Demo/sub", "<dir>"},
                                           {"Demo/sub/a b.txt", std::string(300000, 'a')}}));
}

TEST_F(QpkToolTest, FailuresNameThePackageTheEntryAndTheReason) {
  PackageBytes p(2);
  p.file(u"good.txt", "good").entry(u"sub\\bad.txt", 0, 3).rawChunk("not zlib");
  const std::string pkg = root_ + "/Bad.qpk";
  p.writeTo(pkg);
  makeDirs(root_ + "/dest");
  const std::string expected = "qpk: " + pkg + ": sub\\bad.txt: a chunk does not inflate (damaged data)\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"verify", pkg}, {"list", pkg}, {"unpack", pkg, root_ + "/dest"}}) {
    SCOPED_TRACE(args[0]);
    const auto r = qpk(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, expected);
  }

  auto r = qpk({"verify", root_ + "/none.qpk"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qpk: " + root_ + "/none.qpk: cannot open the package file: it does not exist\n");

  makeDirs(root_ + "/src/empty");
  r = qpk({"pack", root_ + "/src", root_ + "/out.qpk"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("\"" + root_ + "/src/empty\": the folder holds no file of its own"), std::string::npos)
      << r.err;
}

TEST_F(QpkToolTest, HelpAndBadCommandLines) {
  for (const char* option : {"--help", "-h", "/?"}) {
    const auto help = qpk({option});
    EXPECT_EQ(help.exitCode, 0) << option;
    EXPECT_EQ(help.out.rfind("usage: qpk pack", 0), 0u) << option << ": " << help.out;
  }
  auto r = qpk({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "qpk " ZORLA_VERSION "\n");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"list"}, {"list", "a", "b"}, {"list", "--progress", "a"},
           {"pack", "--level", "13", "a", "b"}, {"pack", "--level"}, {"unpack", "a.qpk"}}) {
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    r = qpk(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: qpk"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

// Bad input of every kind: each ends with the documented status and a
// message naming the input and what is wrong with it, and nothing unpacked.
TEST_F(QpkToolTest, BadInputIsNamedWithItsReason) {
  const std::string dest = root_ + "/dest";
  makeDirs(dest);
  auto package = [&](const std::string& name, const PackageBytes& bytes) {
    bytes.writeTo(root_ + "/" + name);
    return root_ + "/" + name;
  };
  auto file = [&](const std::string& name, const std::string& bytes) {
    writeFile(root_ + "/" + name, bytes);
    return root_ + "/" + name;
  };
  auto named = [&](const std::string& name, std::u16string_view entry) {
    return package(name, PackageBytes(1).file(entry, "data"));
  };
  const std::string sound = PackageBytes(2).file(u"a.txt", "hello").file(u"sub\\b.txt", std::string(1000, 'x')).bytes();
  writeFile(root_ + "/empty.qpk", "");
  writeFile(root_ + "/garbage.qpk", "\x7f" "ELF\x02\x01\x01 this is no package at all");
  writeFile(root_ + "/a-file", "x");
  const std::string odd = root_ + "/my \"odd\" 'package'.qpk";
  writeFile(odd, sound.substr(0, 45));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // a piece of standard error
  };
  const Case cases[] = {
      {{}, 2, "qpk: no command given\nusage: qpk"},
      {{"--bogus"}, 2, "qpk: unknown command --bogus\n"},
      {{"list", "--bogus", "x.qpk"}, 2, "qpk: unknown option --bogus for list\n"},
      {{"unpack", "--level", "3", "x.qpk", dest}, 2, "qpk: unknown option --level for unpack\n"},
      {{"verify", root_ + "/none.qpk"}, 1,
       "qpk: " + root_ + "/none.qpk: cannot open the package file: it does not exist\n"},
      {{"verify", root_ + "/empty.qpk"}, 1, "qpk: " + root_ + "/empty.qpk: the package ends early (truncated)\n"},
      {{"verify", root_ + "/garbage.qpk"}, 1,
       "qpk: " + root_ + "/garbage.qpk: not a package file: it does not begin with \"Vorn Package\"\n"},
      {{"list", package("magic.qpk", PackageBytes(1, "Vorn Packagf").file(u"a.txt", "hello"))}, 1,
       "magic.qpk: not a package file: it does not begin with \"Vorn Package\"\n"},
      {{"verify", file("cut.qpk", sound.substr(0, 45))}, 1,
       "cut.qpk: a.txt: the package ends inside this entry (truncated)\n"},
      {{"verify", odd}, 1, "qpk: " + odd + ": a.txt: the package ends inside this entry (truncated)\n"},
      {{"verify", root_}, 1, "qpk: " + root_ + ": cannot open the package file: it is a folder\n"},
      {{"unpack", package("count.qpk", PackageBytes(0xFFFFFFFF).file(u"a.txt", "hello")), dest}, 1,
       "count.qpk: the package ends before entry 2 of 4294967295 (truncated)\n"},
      {{"unpack", package("size.qpk", PackageBytes(1).entry(u"big.bin", 0, 0xFFFFFFFF).chunk("hello")), dest}, 1,
       "size.qpk: big.bin: the package ends inside this entry (truncated)\n"},
      {{"unpack", package("chunk.qpk", PackageBytes(1).entry(u"a.txt", 0, 5).u32(0xFFFFFFF0).raw("xx")), dest}, 1,
       "chunk.qpk: a.txt: a chunk of 4294967280 compressed bytes (at most 524288 are allowed)\n"},
      {{"unpack", package("name.qpk", PackageBytes(1).u16(0xFFFF).raw("ab")), dest}, 1,
       "name.qpk: the package ends early (truncated)\n"},
      {{"unpack", package("kind.qpk", PackageBytes(1).entry(u"a.txt", 5, 1).chunk("x")), dest}, 1,
       "kind.qpk: a.txt: entry kind 5 is not -1, 0 or 1\n"},
      {{"unpack", named("up.qpk", u"..\\evil.txt"), dest}, 1,
       "up.qpk: ..\\evil.txt: invalid name: \".\" and \"..\" are not allowed in a path\n"},
      {{"unpack", named("inner.qpk", u"x\\..\\..\\y.txt"), dest}, 1,
       "inner.qpk: x\\..\\..\\y.txt: invalid name: \".\" and \"..\" are not allowed in a path\n"},
      {{"unpack", named("less.qpk", u"a<b.txt"), dest}, 1,
       "less.qpk: a<b.txt: invalid name: character '<' is not allowed in a name\n"},
      {{"unpack", named("quote.qpk", u"\"quoted\".txt"), dest}, 1,
       "quote.qpk: \"quoted\".txt: invalid name: character '\"' is not allowed in a name\n"},
      {{"unpack", named("slash.qpk", u"a/b.txt"), dest}, 1,
       "slash.qpk: a/b.txt: invalid name: character '/' is not allowed in a name\n"},
      {{"unpack", named("blank.qpk", u"sub \\x.txt"), dest}, 1,
       "blank.qpk: sub \\x.txt: invalid name: a name in the path ends with a dot or blank\n"},
      {{"unpack", named("drive.qpk", u"C:\\x.txt"), dest}, 1,
       "drive.qpk: C:\\x.txt: invalid name: drive letter or colon in the name\n"},
      {{"unpack", named("root.qpk", u"\\abs.txt"), dest}, 1, "root.qpk: \\abs.txt: invalid name: absolute path\n"},
      {{"unpack", named("device.qpk", u"NUL.txt"), dest}, 1, "device.qpk: NUL.txt: invalid name: reserved device name\n"},
      {{"unpack", file("good.qpk", sound), root_ + "/no such folder"}, 1,
       "qpk: " + root_ + "/no such folder: the destination folder does not exist\n"},
      {{"unpack", root_ + "/good.qpk", root_ + "/a-file"}, 1, "qpk: " + root_ + "/a-file: not a folder\n"},
      {{"unpack", root_ + "/good.qpk", "Q:\\Elsewhere"}, 1, "qpk: Q:\\Elsewhere: the destination folder does not exist\n"},
      {{"pack", root_ + "/no-source", root_ + "/out.qpk"}, 1, "\"" + root_ + "/no-source\": not a folder\n"},
      {{"pack", dest, root_ + "/missing/out.qpk"}, 1,
       "\"" + root_ + "/missing/out.qpk\": cannot create the package (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0] + " " + c.args.back());
    const auto r = qpk(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(treeOf(dest), Tree{}) << "a refused package leaves nothing behind";
  EXPECT_EQ(treeOf(root_ + "/no such folder"), Tree{});
}

TEST_F(QpkToolTest, UnreadablePackagesAndReadOnlyFoldersAreNamedWithTheReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: unreadable packages and read-only folders cannot be made";
  const std::string sound = PackageBytes(2).file(u"a.txt", "hello").file(u"sub\\b.txt", std::string(1000, 'x')).bytes();
  auto file = [&](const std::string& name, const std::string& bytes) {
    writeFile(root_ + "/" + name, bytes);
    return root_ + "/" + name;
  };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  file("good.qpk", sound);
  const std::string locked = file("locked.qpk", sound);
  ::chmod(locked.c_str(), 0);
  makeDirs(root_ + "/closed");
  const std::string inClosed = file("closed/inside.qpk", sound);
  ::chmod((root_ + "/closed").c_str(), 0);
  makeDirs(root_ + "/readonly");
  ::chmod((root_ + "/readonly").c_str(), 0555);
  const Case denied[] = {
      {{"verify", locked}, "qpk: " + locked + ": cannot open the package file: access is denied\n"},
      {{"verify", inClosed}, "qpk: " + inClosed + ": cannot open the package file: access is denied\n"},
      {{"unpack", root_ + "/good.qpk", root_ + "/readonly"},
       "qpk: " + root_ + "/good.qpk: cannot create the folder \"" + root_ + "/readonly/good\" (Permission denied)\n"},
  };
  for (const Case& c : denied) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto r = qpk(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(treeOf(root_ + "/readonly"), Tree{});
  ::chmod((root_ + "/closed").c_str(), 0700);
  ::chmod((root_ + "/readonly").c_str(), 0700);
}

}  // namespace
