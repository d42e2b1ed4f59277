// The qpk tool as a program: its commands, outputs and exit codes.
#include <gtest/gtest.h>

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
  auto r = qpk({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("usage: qpk pack", 0), 0u) << r.out;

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

}  // namespace
