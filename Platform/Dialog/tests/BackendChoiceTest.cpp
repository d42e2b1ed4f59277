// Which backend a program runs with.
#include <gtest/gtest.h>

#include "PlatformDialog/DialogBackend.h"

namespace win32 {
namespace {

TEST(BackendChoiceTest, ExplicitChoiceThenDisplayThenTerminalThenRefusal) {
  struct Case {
    std::optional<std::string_view> ui;
    bool display, guiBuilt, terminal;
    std::string name;
  };
  const Case cases[] = {
      {"silent", true, true, true, "silent"},
      {"console", true, true, false, "console"},
      {"gui", false, true, false, "gui"},
      {"gui", true, false, true, ""},  // asked for, but not built
      {"fancy", true, true, true, ""},
      {std::nullopt, true, true, true, "gui"},
      {std::nullopt, true, false, true, "console"},  // a display, but no GUI built
      {std::nullopt, false, true, true, "console"},
      {"", false, true, true, "console"},            // empty counts as unset
      {std::nullopt, false, true, false, ""},
  };
  for (const Case& c : cases) {
    const BackendChoice choice = chooseDialogBackend(c.ui, c.display, c.guiBuilt, c.terminal);
    EXPECT_EQ(choice.name, c.name) << (c.ui ? std::string(*c.ui) : "(unset)");
    EXPECT_EQ(choice.refusal.empty(), !c.name.empty());
  }
  // The refusal without display and terminal tells how to run anyway.
  EXPECT_NE(chooseDialogBackend(std::nullopt, false, true, false).refusal.find("ZORLA_UI=silent"), std::string::npos);
}

}  // namespace
}  // namespace win32
