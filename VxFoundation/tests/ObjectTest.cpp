/*
 * Tests the VxObject root: invokeGuarded runs a member function and sends each kind of failure to
 * its own handler, deliverInvocation reports progress and results to a VxInvocationReplier, and
 * the root has defaults for clone, hash and toString. It also checks the assertion text helpers
 * and the crash reports written on failure. Guarded overrides every handler to record rather than
 * end the process, Handler answers an invocation in three modes, and Replies records each reply
 * with its stream's position and length. The death tests check that an assertion, a processor
 * fault in a guarded call and the root's default handlers each end the process.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "CrashReports.h"
#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxCrashReport.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxInvocation.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxPath.h"

using namespace Orvo;
namespace fs = std::filesystem;

namespace {

// Records which handler saw which failure instead of ending the process.
class Guarded : public VxObject {
 public:
  // One entry per call or handler invocation, in order, so a test sees which handler ran and what
  // it received.
  std::vector<std::string> seen;
  void ok() { seen.push_back("ran"); }
  void throwsVx() { throw VxRangeException(u"r", 0, 1, 2); }
  void throwsObject() { throw VxString(u"thrown"); }
  void throwsStd() { throw std::out_of_range("oops"); }
  void throwsInt() { throw 42; }
  [[gnu::noinline]] void faults() {
    // A page with no access: a real processor fault, and not undefined
    // behaviour that a sanitizer would stop before it happens.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }
  // Each override prefixes its kind, so the expected list shows which handler got each throw.
  void onException(const VxException& e) override { seen.push_back("vx:" + e.toString().toUtf8()); }
  void onObjectThrown(const VxObject& o) override { seen.push_back("object:" + o.toString().toUtf8()); }
  void onStdException(const std::exception& e) override { seen.push_back(std::string("std:") + e.what()); }
  void onUnknownException() override { seen.push_back("unknown"); }
};

class Handler : public VxObject {
 public:
  enum Mode { Accept, Refuse, Throw } mode = Accept;
  // Accept and Refuse both write a four-byte result and differ only in the return value; Throw
  // leaves before writing anything.
  bool handleInvocation(const VxInvocation&, VxStream& result) override {
    if (mode == Throw) throw VxException(u"failed", 7);
    result.writeUint32(0xAB);
    return mode == Accept;
  }
};

class Replies : public VxObject, public VxInvocationReplier {
 public:
  struct Reply {
    std::string target;
    std::int32_t sequence;
    std::int32_t status;
    std::uint32_t position;
    std::uint32_t length;
  };
  std::vector<Reply> replies;
  VxException lastException;
  void replyInvocation(const VxString& target, std::int32_t sequence, std::int32_t status,
                       VxStream& result) override {
    // Position and length are captured at reply time, to show whether the stream was rewound for
    // the reader.
    replies.push_back({target.toUtf8(), sequence, status, result.position(), result.length()});
    // Status 5 carries a saved exception in the result stream, read back here.
    if (status == 5) lastException.loadFromStream(result);
  }
};

}  // namespace

TEST(Object, GuardedInvocationRoutesEachKindOfFailure) {
  Guarded g;
  // invokeGuarded returns true only when the call completes; each throw below is caught and gives
  // false.
  EXPECT_TRUE(g.invokeGuarded(&Guarded::ok));
  EXPECT_FALSE(g.invokeGuarded(&Guarded::throwsVx));
  EXPECT_FALSE(g.invokeGuarded(&Guarded::throwsObject));
  EXPECT_FALSE(g.invokeGuarded(&Guarded::throwsStd));
  EXPECT_FALSE(g.invokeGuarded(&Guarded::throwsInt));
  // A VxException goes to onException, another VxObject to onObjectThrown, a std::exception to
  // onStdException, and anything else, here an int, to onUnknownException.
  std::vector<std::string> expected = {"ran", "vx:\"r\", 2 in [0, 1]", "object:thrown", "std:oops", "unknown"};
  EXPECT_EQ(g.seen, expected);
}

TEST(Object, DefaultsOfTheRoot) {
  Guarded g;
  // The root's clone gives null, its hash 0 and its toString an empty string.
  EXPECT_EQ(g.clone(), nullptr);
  EXPECT_EQ(g.hash(), 0u);
  EXPECT_TRUE(g.toString().isEmpty());
}

TEST(Object, DeliveryReportsStartedThenDoneOrRefused) {
  Handler h;
  Replies r;
  VxInvocation inv(u"Server", u"start");
  h.deliverInvocation(7, inv, &r);
  h.mode = Handler::Refuse;
  h.deliverInvocation(8, inv, &r);
  // Each delivery sends two replies with the same sequence number: status 1 before handling, then
  // 2 when accepted or 4 when refused.
  ASSERT_EQ(r.replies.size(), 4u);
  EXPECT_EQ(r.replies[0].target, "Server");
  EXPECT_EQ(r.replies[0].sequence, 7);
  EXPECT_EQ(r.replies[0].status, 1);
  EXPECT_EQ(r.replies[1].status, 2);
  EXPECT_EQ(r.replies[1].position, 0u);  // rewound for the reader
  // The four bytes Handler wrote, with the position back at 0.
  EXPECT_EQ(r.replies[1].length, 4u);
  EXPECT_EQ(r.replies[3].sequence, 8);
  EXPECT_EQ(r.replies[3].status, 4);
  h.deliverInvocation(9, inv, nullptr);  // no one to reply to
}

TEST(Object, DeliveryStoresAnEscapingExceptionWithStatusFive) {
  Handler h;
  h.mode = Handler::Throw;
  Replies r;
  h.deliverInvocation(3, VxInvocation(u"T", u"s"), &r);
  ASSERT_EQ(r.replies.size(), 2u);
  EXPECT_EQ(r.replies[1].status, 5);
  // The exception escaping handleInvocation is written to the result stream, and its message and
  // code survive the round trip.
  EXPECT_EQ(r.lastException.message().toUtf8(), "failed");
  EXPECT_EQ(r.lastException.code(), 7);
}

TEST(Assert, TextNamesFunctionFileAndLine) {
  // The helper drops the return type, parameter list and trailing qualifiers, but keeps template
  // arguments and operator() whole.
  EXPECT_EQ(vxQualifiedFunctionName("void Orvo::VxTreedArchive::readArrayDataPosition(int) const").toUtf8(),
            "Orvo::VxTreedArchive::readArrayDataPosition");
  EXPECT_EQ(vxQualifiedFunctionName("int main()").toUtf8(), "main");
  EXPECT_EQ(vxQualifiedFunctionName("bool Orvo::X<std::pair<int, int> >::operator()(int)").toUtf8(),
            "Orvo::X<std::pair<int, int> >::operator()");
  // The file path is cut to its last name, then condition, message, function and line are joined.
  EXPECT_EQ(vxAssertText("t != 0", VxString(u"no time"), "void Orvo::VxTime::set(int)", "../../x/VxTime", 45).toUtf8(),
            "VXASSERT(t != 0, no time) - Orvo::VxTime::set (VxTime,45)");
}

TEST(CrashReport, FileNameReplacesForbiddenCharacters) {
  VxString base = crashReportBaseName(u"C:\\a*b");
  std::string name = fileNameOf(base).toUtf8();
  // The name starts with the program name, then the tag with ':', '\' and '*' each turned into
  // '_': "C:\a*b" becomes "C__a_b".
  ASSERT_EQ(name.rfind("foundation_tests.C__a_b.", 0), 0u) << name;
  // yyyymmddhhmmss_counter
  std::string rest = name.substr(std::string("foundation_tests.C__a_b.").size());
  // Fourteen digits of timestamp precede the underscore.
  EXPECT_EQ(rest.find('_'), 14u) << rest;
}

TEST(CrashReport, ReportIsUtf16WithItsTerminatingZero) {
  VxString path = writeCrashReport(nullptr, u"unit-test");
  ASSERT_FALSE(path.isEmpty());
  fs::path native = path.toUtf8();
  auto size = fs::file_size(native);
  // UTF-16 takes two bytes per unit, so the file size must be even.
  EXPECT_EQ(size % 2, 0u);
  std::ifstream in(native, std::ios::binary);
  std::u16string text(size / 2, u'\0');
  in.read(reinterpret_cast<char*>(text.data()), static_cast<std::streamsize>(size));
  EXPECT_EQ(text.back(), u'\0');
  // The tag names the file; the text starts with the system's line.
  EXPECT_NE(path.str().find(u".unit-test."), std::u16string::npos);
  EXPECT_EQ(text.rfind(u"Windows:  ", 0), 0u);
  removeCrashReports(".unit-test.");  // the report and its minidump
}

using ObjectDeathTest = testing::Test;

TEST(ObjectDeathTest, FailedAssertionWritesAReportAndAborts) {
  // The child's state is lost when it dies, so the report is looked for on disk; clearing it first
  // keeps a stale report from passing.
  removeCrashReports("VXASSERT(1 + 1 == 3, arithmetic)");
  EXPECT_DEATH(VXASSERT(1 + 1 == 3, u"arithmetic"), "");
  // The report lies beside the program, its name made safe for a file system.
  EXPECT_TRUE(countCrashReports("VXASSERT(1 + 1 == 3, arithmetic) - ObjectDeathTest_FailedAssertionWritesAReportAndAborts_Test"));
  removeCrashReports("VXASSERT(1 + 1 == 3, arithmetic)");
}

TEST(ObjectDeathTest, ProcessorFaultInAGuardedCallLeavesAReport) {
  removeCrashReports(".VxThread.");
  EXPECT_DEATH(
      {
        Guarded g;
        g.invokeGuarded(&Guarded::faults);
      },
      "");
  // The process still dies, but a report tagged .VxThread. is left behind.
  EXPECT_TRUE(countCrashReports(".VxThread."));
  removeCrashReports(".VxThread.");
}

TEST(ObjectDeathTest, DefaultHandlersEndTheProcess) {
  class Quiet : public VxObject {
   public:
    void fail() { throw VxException(u"x"); }
  };
  // Quiet overrides no handler, so the root's default handler ends the process.
  EXPECT_DEATH(
      {
        Quiet q;
        q.invokeGuarded(&Quiet::fail);
      },
      "");
}
