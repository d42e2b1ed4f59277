// The tool setupstatus against a machine with a previous installation.
#include "EngineTest.h"

namespace setup::testing {
namespace {

class SetupStatusToolTest : public EngineTest {};

TEST_F(SetupStatusToolTest, ShowsWhatTheSetupWouldFind) {
  setProductString(u"Path", u"C:\\Program Files\\Tavro");
  setProductString(u"TavroVersion", u"TVO_3.4.0(34000)");
  setProductString(u"ZorlaClientVersion", u"TVO_3.4.3(34315)");
  win32::testing::ToolRun r = run(SETUPSTATUS_TOOL, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Previous install path: C:\\Program Files\\Tavro\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nTavro                        TVO_3.4.0(34000)         1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nZorlaClient                  TVO_3.4.3(34315)         2\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nZorla                        -                        0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Status: 2 (all components present)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Present components: 0x10008 (ZorlaClient, Tavro)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Welcome operations: 0x80000000 (Upgrade) [older version installed]\n")) << r.out;

  r = run(SETUPSTATUS_TOOL, {"--program-type", "0x2"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_TRUE(has(r.out, "Program type: 0x2\nStatus: 1 (some components present)\n")) << r.out;

  EXPECT_EQ(run(SETUPSTATUS_TOOL, {"--program-type", "two"}).exitCode, 1);
  EXPECT_EQ(run(SETUPSTATUS_TOOL, {"--program-type"}).exitCode, 1);
}

TEST_F(SetupStatusToolTest, EmptyMachineOffersInstall) {
  const win32::testing::ToolRun r = run(SETUPSTATUS_TOOL, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Previous install path: none\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Status: 0 (none of its components present)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Welcome operations: 0x1 (Install)\n")) << r.out;
}

}  // namespace
}  // namespace setup::testing
