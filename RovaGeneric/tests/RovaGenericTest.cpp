// The generic part of the utility library: path roots and the plain buffer.
#include <gtest/gtest.h>

#include <algorithm>

#include "ZorlaTesting/AssertRecorder.h"
#include "RovaGeneric/RwPathFunctional.h"
#include "RovaGeneric/primitive_buf.h"

namespace {

struct RootCase {
  const char16_t* path;
  const char16_t* root;
};

class PathRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(PathRoot, IsTheDriveOrShareRoot) {
  rova::testing::AssertRecorder asserts;
  EXPECT_EQ(RwPathFunctional::pathRoot(GetParam().path), GetParam().root);
  EXPECT_TRUE(asserts.all().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PathRoot,
    ::testing::Values(RootCase{u"C:\\Tavro\\Server", u"C:\\"},  // two folders deep on drive C
                      RootCase{u"C:\\Tavro\\Server\\profile\\a.db", u"C:\\"},
                      RootCase{u"d:/x/y", u"d:\\"}, RootCase{u"C:", u"C:\\"}, RootCase{u"C:dir", u"C:\\"},
                      RootCase{u"\\\\srv\\share\\dir\\f.txt", u"\\\\srv\\share\\"},
                      RootCase{u"//srv/share", u"\\\\srv\\share\\"}, RootCase{u"\\\\srv", u"\\\\srv\\"},
                      RootCase{u"\\Tavro\\x", u"\\"}, RootCase{u"/usr/bin", u"\\"},
                      RootCase{u"Tavro\\x", u""}, RootCase{u"1:\\x", u""}));

TEST(PathRootMisuse, EmptyPathIsReportedAndGivesNothing) {
  rova::testing::AssertRecorder asserts;
  EXPECT_EQ(RwPathFunctional::pathRoot(u""), u"");
  ASSERT_EQ(asserts.all().size(), 1u);
  EXPECT_EQ(asserts.all()[0].condition, "path.empty() != true");
  EXPECT_EQ(asserts.all()[0].source, "RwPathFunctional.cpp");
  EXPECT_EQ(asserts.all()[0].line, 58);
}

TEST(PrimitiveBuf, StartsZeroedAndMovesItsStorage) {
  rova::primitive_buf<char16_t> buf(300);
  ASSERT_EQ(buf.size(), 300u);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char16_t c) { return c == 0; }));
  buf[299] = u'x';
  const char16_t* storage = buf.data();

  rova::primitive_buf<char16_t> moved(std::move(buf));
  EXPECT_EQ(moved.data(), storage);
  EXPECT_EQ(moved[299], u'x');
  EXPECT_TRUE(buf.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(buf.data(), nullptr);

  moved.reset(0);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.data(), nullptr);
}

}  // namespace
